// csv: one row per point, read as a stream, row after row as the points are read.
#include "tools/zema-fpdf/command_line.h"
#include "tools/zema-fpdf/commands.h"

namespace zema_fpdf {

Run add_csv_command(CLI::App& app) {
  auto* csv = app.add_subcommand("csv", "One row per point, with a header row (RFC 4180, UTF-8), read as a stream");
  struct Options {
    std::string path, out;
  };
  auto options = std::make_shared<Options>();
  csv->add_option("FILE", options->path, "FPDF file")->required();
  csv->add_option("-o,--output", options->out, "Write to this file instead of standard output");
  return [options] {
    fpdf::InputFile file;
    if (!opened(options->path, file)) return static_cast<int>(UNREADABLE);
    Output output;
    if (!output.open(options->out, options->path)) return static_cast<int>(UNREADABLE);
    return output.finished(findings_told(options->path, csv_file(file, output.stream()).findings));
  };
}

}  // namespace zema_fpdf
