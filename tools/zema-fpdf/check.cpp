// check: every finding of every file, or that a file is well-formed.
#include <algorithm>

#include "commands.h"
#include "plugin/text/cp1251.h"

namespace zema_fpdf {

std::string utf8(const std::string& bytes) { return cp1251::to_utf8(bytes); }

int check_files(const std::vector<std::string>& paths, bool quiet, std::ostream& out, std::ostream& err) {
  int status = CLEAN;
  for (const std::string& path : paths) {
    std::string bytes, error;
    if (!fpdf::read_file(path, bytes, error)) {
      err << path << ": cannot read: " << error << "\n";
      status = std::max(status, static_cast<int>(UNREADABLE));
      continue;
    }
    // The points are not kept: check holds the file's bytes and its findings only.
    fpdf::Recording recording = fpdf::read_recording(bytes, [](std::size_t, const fpdf::Block&, const fpdf::Point&) {});
    for (const fpdf::Finding& f : recording.findings)
      out << path << ":" << f.line << ":" << f.column << ": " << f.message << "\n";
    if (!recording.findings.empty()) {
      status = std::max(status, static_cast<int>(FINDINGS));
    } else if (!quiet) {
      std::size_t points = 0;
      for (const fpdf::Block& b : recording.blocks) points += b.points_read;
      out << path << ": well-formed, " << recording.blocks.size()
          << (recording.blocks.size() == 1 ? " block, " : " blocks, ") << points << (points == 1 ? " point" : " points")
          << "\n";
    }
  }
  return status;
}

}  // namespace zema_fpdf
