// The words of the rules' findings: numbers as they write them, and the file's texts.
#pragma once

#include <string>

namespace zema_fpdf::rule_words {

// "%.3f" (or as many decimals as asked) of a value.
std::string fixed(double value, int decimals = 3);
// A text of the file (Windows-1251) as UTF-8.
std::string utf8_of(const std::string& bytes);

}  // namespace zema_fpdf::rule_words
