// The grip lengths the grip-length dialog offers for each fastener, as data: the dialog
// lists them, and the benchmark's scripts pick from them. Nothing but the data, so that
// whatever takes it takes nothing else of the plug-in.
#pragma once

#include <cstddef>

// The grip lengths of one fastener, in the order listed.
struct GripLengthList {
  const char* fastener;  // the list's designation
  // Taken from the array's extent by list(). The arrays carry no end marker, so a reader must stop
  // at this count.
  int count;
  // Points at one of the constant arrays below, whose strings are literals: nothing here is owned
  // or freed, and the pointers hold for the whole run.
  const char* const* lengths;
};

namespace grip_length_entries {

// The lengths are texts with one decimal, not the two-decimal keys of fpdf::GRIP_CODES. A picked
// "9.5" becomes the number 9.5 in obr_fast, and OK_cb later prints it as "9.50", which is the form
// the table matches.
inline constexpr const char* const str3404579D35[] = {"8.0", "9.5", "11.0", "12.5", "14.0"};
// An index means something only together with its fastener: entry 0 is "11.0" here but "9.5" in
// str3404680D40.
inline constexpr const char* const str3404579D40[] = {"11.0", "12.5", "14.0", "15.5"};
inline constexpr const char* const str3404579D50[] = {"14.0", "15.5", "18.5", "21.5", "23.0"};
inline constexpr const char* const str3404680D35[] = {"8.0", "9.5", "11.0", "12.5", "14.0"};
inline constexpr const char* const str3404680D40[] = {"9.5", "11.0", "12.5", "14.0", "15.5"};
inline constexpr const char* const str3404680D50[] = {"11.0", "12.5", "14.0", "15.5", "18.5"};
inline constexpr const char* const str3404480D40[] = {"9.5", "11.0"};
inline constexpr const char* const str3404480D50[] = {"9.5", "11.0", "12.5", "14.0", "15.5", "17.0", "18.5", "20.0"};
inline constexpr const char* const str3404480D60[] = {"11.0", "12.5", "14.0", "15.5", "17.0",
                                                      "18.5", "20.0", "21.5", "23.0"};
// The steps are uneven (37.0, 40.0, 42.0), so an entry can't be computed from its index and the
// first length.
inline constexpr const char* const str3004787D50[] = {"37.0", "40.0", "42.0"};
inline constexpr const char* const str3004787D60[] = {"37.0", "40.0", "43.0", "45.0", "46.0", "48.0"};
inline constexpr const char* const str3004887D50[] = {"36.0", "37.0", "39.0", "40.0", "42.0"};
inline constexpr const char* const str3004887D60[] = {"39.0", "40.0", "42.0", "43.0", "45.0", "46.0", "48.0", "49.0"};
// The longest list, with ten entries. The grip-length dialog's constructor has room for exactly
// that many, and its static_assert stops the build if an eleventh is added without raising
// MAX_GRIP_LENGTHS.
inline constexpr const char* const str3004887D80[] = {"51.0", "52.0", "54.0", "55.0", "57.0",
                                                      "58.0", "60.0", "61.0", "63.0", "64.0"};
// Equal to the lists of 3404579D35 and 3404680D35 but kept apart, so that a change for one
// fastener leaves the others alone.
inline constexpr const char* const str163768D35[] = {"8.0", "9.5", "11.0", "12.5", "14.0"};
inline constexpr const char* const str163768D40[] = {"9.5", "11.0", "12.5", "14.0", "15.5"};

// Taking the array by reference keeps its extent, which a plain pointer would lose: N is deduced
// as 2 for str3404480D40, and count can't drift from the entries.
template <std::size_t N>
constexpr GripLengthList list(const char* fastener, const char* const (&lengths)[N]) {
  return {fastener, static_cast<int>(N), lengths};
}

}  // namespace grip_length_entries

// The grip lengths of every fastener, indexed by fastener_code (the main dialog's FAST_CODE
// entry picked).
constexpr int GRIP_LENGTH_LIST_COUNT = 16;
// The position is the key, and fastener is not consulted for the lookup: code 6 gives 3404480D40
// with "9.5" and "11.0". A row inserted or moved shifts the meaning of the codes after it, so the
// order must stay that of the FAST_CODE entries. A row too many fails to compile, but a missing
// one leaves a last row with null pointers and count 0.
inline constexpr GripLengthList grip_length_lists[GRIP_LENGTH_LIST_COUNT] = {
    grip_length_entries::list("3404579D35", grip_length_entries::str3404579D35),
    grip_length_entries::list("3404579D40", grip_length_entries::str3404579D40),
    grip_length_entries::list("3404579D50", grip_length_entries::str3404579D50),
    grip_length_entries::list("3404680D35", grip_length_entries::str3404680D35),
    grip_length_entries::list("3404680D40", grip_length_entries::str3404680D40),
    grip_length_entries::list("3404680D50", grip_length_entries::str3404680D50),
    grip_length_entries::list("3404480D40", grip_length_entries::str3404480D40),
    grip_length_entries::list("3404480D50", grip_length_entries::str3404480D50),
    grip_length_entries::list("3404480D60", grip_length_entries::str3404480D60),
    grip_length_entries::list("3004787D50", grip_length_entries::str3004787D50),
    grip_length_entries::list("3004787D60", grip_length_entries::str3004787D60),
    grip_length_entries::list("3004887D50", grip_length_entries::str3004887D50),
    grip_length_entries::list("3004887D60", grip_length_entries::str3004887D60),
    grip_length_entries::list("3004887D80", grip_length_entries::str3004887D80),
    grip_length_entries::list("163768D35", grip_length_entries::str163768D35),
    grip_length_entries::list("163768D40", grip_length_entries::str163768D40),
};
