// The analysis result dialog: tells the engineer what the main dialog's check found and
// turns the engineer's choice into the run driver's decision.
#pragma once

// The decisions, as the run driver keeps and logs them: its Deside.
namespace decision {
constexpr int dialog_failed = -1;
constexpr int none = 0;  // a response of no button: the driver goes on
constexpr int correct_input = 1;
constexpr int go_on = 2;  // consistent input only
constexpr int stop = 3;
}  // namespace decision

// The decision the engineer's button makes.
int Deside_after_analiz();
