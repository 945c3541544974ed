// The FPDF file's record formats, the one statement of them: the plug-in writes with
// them, and the tools that read an FPDF file parse by them.
//
// D:\zema.fpdf is text, each line ended by CR LF: one $$HEAD record first, then path
// blocks, each a $$PATH record followed by one point line per fastener. Text fields are
// written byte for byte, without quoting; reals in "%12.5f".
#pragma once

namespace fpdf {

inline constexpr const char* FILE_PATH = "D:\\zema.fpdf";
inline constexpr const char* SYSTEM_WORD = "ZEMA";

// $$HEAD, part number, work zone, system word, then one more blank and the UTC date
// day-month-year; the two formats together make one line.
inline constexpr char HEAD_FORMAT[] = "$$HEAD, %s, %s, %s, ";
inline constexpr char HEAD_DATE_FORMAT[] = " %d-%d-%d\n";

// $$PATH, path zone immediately followed by the route name, number of points.
inline constexpr char PATH_FORMAT[] = "$$PATH, %s%s, %2d\n";

// process and additional code, fastener code, grip code, label (path zone, route name,
// "_", point number), 0, position x y z, axis x y z, 1, 0, 0.
inline constexpr char POINT_FORMAT[] =
    "%s%s %s, %s, %s%s_%02d, 0, %12.5f, %12.5f, %12.5f, %12.5f, %12.5f, %12.5f, 1, 0, 0\n";

// The grip code of a grip length without a row in the grip-code table.
inline constexpr const char* NO_GRIP_CODE = "000";

}  // namespace fpdf
