// make-recording: writes a well-formed FPDF file of about a given size, with the
// plug-in's own record formats, for the memory tests and the benchmark of zema-fpdf.
// Blocks of a few points each, spread over a grid so that a picture of them has extent;
// every route name differs, so that a diff of two such files matches by label. SHIFT (mm,
// default 0) is added to every point's z: a revision of the same size where every
// fastener moved.
//
//   make-recording OUT BYTES [POINTS_PER_BLOCK [SHIFT]]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "plugin/fpdf/fpdf_records.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make-recording OUT BYTES [POINTS_PER_BLOCK [SHIFT]]\n");
    return 2;
  }
  unsigned long long wanted = std::strtoull(argv[2], nullptr, 10);
  int per_block = argc > 3 ? std::atoi(argv[3]) : 10;
  if (per_block < 1 || per_block > 99) per_block = 10;
  double shift = argc > 4 ? std::strtod(argv[4], nullptr) : 0;
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::perror(argv[1]);
    return 2;
  }
  static char buffer[1 << 20];
  std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
  unsigned long long written = 0;
  char line[512];
  auto put = [&](int n) {
    std::fwrite(line, 1, static_cast<std::size_t>(n), out);
    written += static_cast<unsigned long long>(n);
  };
  // The formats end in LF; the file's lines end in CR LF.
  auto crlf = [&](int n) {
    line[n - 1] = '\r';
    line[n] = '\n';
    return n + 1;
  };
  put(std::snprintf(line, sizeof line, fpdf::HEAD_FORMAT, "KL27.010", "02", fpdf::SYSTEM_WORD));
  put(crlf(std::snprintf(line, sizeof line, fpdf::HEAD_DATE_FORMAT, 7, 3, 2005)));
  for (unsigned long long block = 0; written < wanted; ++block) {
    char route[32];
    std::snprintf(route, sizeof route, "R%llu", block);
    put(crlf(std::snprintf(line, sizeof line, fpdf::PATH_FORMAT, "03", route, per_block)));
    double x0 = static_cast<double>(block % 200) * 40.0, y0 = static_cast<double>(block / 200 % 200) * 40.0;
    for (int k = 1; k <= per_block; ++k) {
      double a = 0.1 * static_cast<double>((block + static_cast<unsigned long long>(k)) % 7);
      put(crlf(std::snprintf(line, sizeof line, fpdf::POINT_FORMAT, "S", "A", "3404579D35", "095", "03", route, k,
                             x0 + 3.25 * k, y0 - 1.125 * k, 59.8697 + 0.5 * k + shift, a, 0.0, 1.0)));
    }
  }
  return std::fclose(out) == 0 ? 0 : 2;
}
