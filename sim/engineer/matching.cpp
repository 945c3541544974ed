// The person's typing against the host's choices (see matching.h).
#include "sim/engineer/matching.h"

#include <algorithm>
#include <cstdio>

#include "plugin/text/cp1251.h"

namespace sim::matching {

namespace {

// Letters to add, drop or change to turn one text into the other (case folded).
std::size_t distance(const std::string& a, const std::string& b) {
  // Only one row of the edit-distance table is kept: after i letters of `a`, row[j] is the number
  // of edits that turn them into the first j letters of `b`. Before any letter of `a` that is j
  // additions. Bytes are compared, so both texts must be Windows-1251 and already folded.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // The old row[j] is saved before it is overwritten, because it is the diagonal for the next
      // j. For "cat" and "cut" the diagonal costs 0, then 1 for a/u, then 0, so the distance is 1.
      std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The edits a key (case folded) may be away from a choice to be taken for it: one in a key
// of up to three letters, two up to six, three beyond.
std::size_t edit_limit(const std::string& key) { return key.size() <= 3 ? 1 : key.size() <= 6 ? 2 : 3; }

}  // namespace

std::vector<std::string> nearest(std::string_view typed, const std::vector<std::string>& choices) {
  // A single clear answer from closest() is offered alone; the rest deals with its ties and
  // misses.
  if (auto near = closest(typed, choices)) return {*near};
  std::string key = cp1251::folded(typed);
  if (key.empty()) return {};
  const std::size_t limit = edit_limit(key);
  std::size_t least = limit + 1;
  std::vector<std::string> tied, folded_tied;
  for (const std::string& choice : choices) {
    std::string folded_choice = cp1251::folded(choice);
    std::size_t d = distance(key, folded_choice);
    if (d < least) {
      least = d;
      tied.clear();
      folded_tied.clear();
    }
    // Choices that differ only in case count once, the first standing for them, so copies don't
    // use up the three places.
    if (d == least && std::find(folded_tied.begin(), folded_tied.end(), folded_choice) == folded_tied.end()) {
      tied.push_back(choice);
      folded_tied.push_back(folded_choice);
    }
  }
  // `least` starts at limit + 1, so choices just out of reach are collected too and have to be
  // dropped here.
  if (least > limit || tied.size() > 3) return {};
  return tied;
}

std::string did_you_mean(std::string_view typed, const std::vector<std::string>& choices) {
  std::vector<std::string> near = nearest(typed, choices);
  if (near.empty()) return "";
  std::string text = " (did you mean ";
  for (std::size_t i = 0; i < near.size(); ++i) {
    // Three choices join as "A", ", B", " or C"; with two, only the " or " is used.
    if (i > 0) text += i + 1 == near.size() ? " or " : ", ";
    text += shown(near[i]);
  }
  return text + "?)";
}

std::string tabs_laid_out(std::string_view text) {
  constexpr std::size_t stop = 8;
  std::string out;
  std::size_t column = 0;  // Windows-1251: a byte is a character
  for (char c : text) {
    if (c == '\t') {
      // At least one space goes out, even on a stop: a tab at column 3 gives 5 spaces, one at
      // column 8 gives 8.
      do out += ' ';
      while (++column % stop != 0);
    } else {
      out += c;
      column = c == '\n' ? 0 : column + 1;
    }
  }
  return out;
}

std::string shown(std::string_view text) {
  std::string utf8 = cp1251::to_utf8(text);
  std::string out;
  for (char ch : utf8) {
    // Made unsigned because a plain char may be signed: the bytes of a multi-byte UTF-8 character
    // are 0x80 and up and must pass the test below unchanged, not count as control characters.
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != 0x7F) {
      out += ch;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == 0x1B) {
      out += "\\e";
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02X", c);
      out += code;
    }
  }
  return out;
}

std::vector<std::string> words(std::string_view line) {
  std::vector<std::string> out;
  std::string word;
  for (char c : line) {
    if (c == ' ' || c == '\t' || c == ',' || c == '\r' || c == '\n') {
      if (!word.empty()) out.push_back(std::move(word));
      // A moved-from string has no specified content, so it is cleared before the next word is
      // gathered.
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) out.push_back(std::move(word));
  return out;
}

std::optional<std::string> closest(std::string_view typed, const std::vector<std::string>& choices) {
  std::string key = cp1251::folded(typed);
  // An empty key would be a prefix of every choice, so it matches nothing.
  if (key.empty()) return std::nullopt;
  const std::size_t limit = edit_limit(key);
  const std::string* best = nullptr;
  std::size_t best_distance = limit + 1;
  bool tie = false;
  const std::string* prefixed = nullptr;
  int prefix_count = 0;
  for (const std::string& choice : choices) {
    std::string folded_choice = cp1251::folded(choice);
    // A choice shorter than the key compares unequal here, so it never counts as starting with it.
    if (folded_choice.compare(0, key.size(), key) == 0) {
      prefixed = &choice;
      ++prefix_count;
    }
    std::size_t d = distance(key, folded_choice);
    if (d < best_distance) {
      best = &choice;
      best_distance = d;
      // A closer choice ends a tie among farther ones. An equally close one makes a tie only if
      // its folded text differs from that of the best, so the first of several case variants stays
      // the answer.
      tie = false;
    } else if (d == best_distance && best && cp1251::folded(*best) != folded_choice) {
      tie = true;
    }
  }
  // Edits go before prefixes: "par" picks "part" (one edit) although "partname" starts with it
  // too. The prefix serves texts too far off by edits: "work" is five edits from "work_zone", over
  // its limit of two, yet is taken if no other choice starts so.
  if (best && !tie) return *best;
  if (prefix_count == 1) return *prefixed;
  return std::nullopt;
}

Match list_entry(const std::vector<std::string>& entries, std::string_view typed_utf8) {
  Match match;
  std::optional<std::string> typed = cp1251::from_utf8(typed_utf8);
  if (!typed) {
    match.wrong = "\"" + std::string(typed_utf8) + "\" has a character that Windows-1251 can't hold";
    return match;
  }
  // Exact text comes before everything else, so an entry whose own text is "#2" is picked by it,
  // wherever it stands in the list.
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i] == *typed) return {i, ""};
  std::optional<std::size_t> other_case;
  int other_cases = 0;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (cp1251::same_ignoring_case(entries[i], *typed)) {
      other_case = i;
      ++other_cases;
    }
  // With several entries differing only in case none is picked, and the typed text goes on to the
  // #N test and the message.
  if (other_cases == 1) return {other_case, ""};
  if (typed->size() > 1 && (*typed)[0] == '#') {
    std::string digits = typed->substr(1);
    // At most nine digits, so that std::stoul can't overflow even where unsigned long has 32 bits.
    // A longer number is reported as an unknown entry instead.
    if (!digits.empty() && digits.size() <= 9 && digits.find_first_not_of("0123456789") == std::string::npos) {
      std::size_t n = std::stoul(digits);
      if (n >= 1 && n <= entries.size()) return {n - 1, ""};
      match.wrong = "there is no entry " + *typed + ": the list has " + std::to_string(entries.size()) + " entries";
      return match;
    }
  }
  match.wrong = "no entry is \"" + shown(*typed) + "\"" + did_you_mean(*typed, entries) +
                "; entries: " + numbered(entries) + " (an entry's text, or #N for the N-th)";
  return match;
}

Match name(const std::vector<std::string>& names, std::string_view typed_utf8, std::string_view what) {
  Match match;
  std::optional<std::string> typed = cp1251::from_utf8(typed_utf8);
  if (!typed) {
    match.wrong = "\"" + std::string(typed_utf8) + "\" has a character that Windows-1251 can't hold";
    return match;
  }
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == *typed) return {i, ""};
  std::optional<std::size_t> other_case;
  int other_cases = 0;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (cp1251::same_ignoring_case(names[i], *typed)) {
      other_case = i;
      ++other_cases;
    }
  if (other_cases == 1) return {other_case, ""};
  // When several names differ only in case, did_you_mean() would offer just the first of them, so
  // the person is asked for the exact one instead.
  match.wrong = "there is no " + std::string(what) + " \"" + shown(*typed) + "\"" +
                (other_cases > 1 ? " (several differ only in case: type one exactly)" : did_you_mean(*typed, names));
  return match;
}

std::string numbered(const std::vector<std::string>& choices) {
  std::string out;
  for (std::size_t i = 0; i < choices.size(); ++i)
    out += (i ? ", #" : "#") + std::to_string(i + 1) + " " + shown(choices[i]);
  return out;
}

std::string listed(const std::vector<std::string>& choices) {
  std::string out;
  for (std::size_t i = 0; i < choices.size(); ++i) out += (i ? ", " : "") + shown(choices[i]);
  return out;
}

}  // namespace sim::matching
