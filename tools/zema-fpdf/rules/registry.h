// The one list of the check's rules (registry.cpp), and what is judged by it.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "tools/zema-fpdf/rules/rule.h"

namespace zema_fpdf {

// Every rule, in the order their findings at one line are told.
std::span<const Rule* const> all_rules();

// The rules that need no part, judged point by point as a file is read (with a part or
// without): what each finds is told once a block.
class WithoutPart {
 public:
  void see(std::size_t block, const fpdf::Point& point);
  Findings findings;

 private:
  std::size_t block_ = static_cast<std::size_t>(-1);
  std::vector<const Rule*> told_;  // in this block
};

// The smooth angle edge-distance judges by: where the surface goes on, there is no edge
// (the page's edge outline draws the same edges).
double smooth_angle(const PartRules& rules);

// A finding's place among those at its line: its rule's place in the list.
bool told_before(const PartFinding& a, const PartFinding& b);

}  // namespace zema_fpdf
