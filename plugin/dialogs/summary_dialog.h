// The input summary: the accepted input of a route, shown before its fasteners are
// picked and written to the log.
#pragma once

// 0 when the dialog was shown and closed, -1 when it failed.
int PrintVvodDanScreen();
