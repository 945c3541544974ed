// The rules file of check --part.
#pragma once

#include <string>

#include "tools/zema-fpdf/rules/rule.h"

namespace zema_fpdf {

// Reads a rules file; false with `error` naming the file, the place and the reason.
bool read_part_rules(const std::string& path, PartRules& rules, std::string& error);

}  // namespace zema_fpdf
