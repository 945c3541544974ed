// How a person's typing is matched to what the host shows: list entries by their text
// first and by position with #N, ids, button labels and names without regard to letter
// case (Cyrillic too), picks separated by spaces or commas, and for a miss the closest
// choice ("did you mean"). Texts of the host are Windows-1251; what the person types and
// every message here are UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim::matching {

// A host text (Windows-1251) as UTF-8 for the terminal, control characters escaped
// (\n, \t, \e, \xNN) so that no text can move the cursor or change the terminal.
std::string shown(std::string_view cp1251_text);

// A host text (Windows-1251) with its tabs laid out as the host's windows lay them out:
// each goes to the next stop of eight characters. The rest is as it was.
std::string tabs_laid_out(std::string_view cp1251_text);

// The words of a line, split at spaces, tabs and commas; empty words dropped.
std::vector<std::string> words(std::string_view line);

// The choice closest to what was typed (Windows-1251), when one is close enough to be
// what was meant: a few letters wrong, or the same text in another case.
std::optional<std::string> closest(std::string_view typed, const std::vector<std::string>& choices);

// The choices to offer for what was typed: the closest one, else the two or three that
// are as close as each other (none is guessed: they are offered all), else none.
std::vector<std::string> nearest(std::string_view typed, const std::vector<std::string>& choices);

// " (did you mean A?)", " (did you mean A or B?)", " (did you mean A, B or C?)" with the
// nearest choices, shown for the terminal; "" when there are none.
std::string did_you_mean(std::string_view typed, const std::vector<std::string>& choices);

// What a typed text picks among choices, or what is wrong (UTF-8).
struct Match {
  std::optional<std::size_t> index;
  std::string wrong;
};

// A list entry: the entry with exactly that text, else the one entry with that text in
// another case, else "#N" for the N-th entry as listed (from 1).
Match list_entry(const std::vector<std::string>& entries, std::string_view typed_utf8);

// One of several names (item ids, button labels, instance names): the exact name, else
// the one name that differs only in letter case. `what` names the kind for messages.
Match name(const std::vector<std::string>& names, std::string_view typed_utf8, std::string_view what);

// The choices as the person reads them: "#1 01, #2 02" or "A, B".
std::string numbered(const std::vector<std::string>& choices);
std::string listed(const std::vector<std::string>& choices);

}  // namespace sim::matching
