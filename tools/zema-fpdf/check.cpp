// check: every finding of every file, or that a file is well-formed.
#include <algorithm>

#include "commands.h"
#include "plugin/text/cp1251.h"

namespace zema_fpdf {

std::string utf8(const std::string& bytes) { return cp1251::to_utf8(bytes); }

namespace {

// Writes each finding as it is read: nothing of the file is kept.
class FindingWriter : public fpdf::Visitor {
 public:
  FindingWriter(const std::string& path, std::ostream& out) : path_(path), out_(out) {}
  void finding(const fpdf::Finding& f) override {
    out_ << path_ << ":" << f.line << ":" << f.column << ": " << f.message << "\n";
  }

 private:
  const std::string& path_;
  std::ostream& out_;
};

}  // namespace

int check_files(const std::vector<std::string>& paths, bool quiet, std::ostream& out, std::ostream& err) {
  int status = CLEAN;
  for (const std::string& path : paths) {
    FindingWriter writer(path, out);
    fpdf::Totals totals;
    std::string error;
    if (!fpdf::read_stream(path, writer, totals, error)) {
      err << path << ": cannot read: " << error << "\n";
      status = std::max(status, static_cast<int>(UNREADABLE));
      continue;
    }
    if (totals.findings > 0) {
      status = std::max(status, static_cast<int>(FINDINGS));
    } else if (!quiet) {
      out << path << ": well-formed, " << totals.blocks << (totals.blocks == 1 ? " block, " : " blocks, ")
          << totals.points << (totals.points == 1 ? " point" : " points") << "\n";
    }
  }
  return status;
}

}  // namespace zema_fpdf
