// The analysis result dialog: tells the engineer what the main dialog's check found and
// turns the engineer's choice into the run driver's decision.
#pragma once

// 1 correct the input, 2 go on (consistent input only), 3 stop, 0 any other response,
// -1 when the dialog fails.
int Deside_after_analiz();
