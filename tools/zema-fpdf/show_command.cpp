// show: the header and every block as an aligned table, the file read twice as a stream
// (the widths, then the rows) and no point kept.
#include <iostream>

#include "tools/zema-fpdf/command_line.h"
#include "tools/zema-fpdf/commands.h"

namespace zema_fpdf {

Run add_show_command(CLI::App& app) {
  auto* show = app.add_subcommand("show", "The header and every block as an aligned table (UTF-8), read as a stream");
  auto path = std::make_shared<std::string>();
  show->add_option("FILE", *path, "FPDF file")->required();
  return [path] {
    fpdf::InputFile file;
    if (!opened(*path, file)) return static_cast<int>(UNREADABLE);
    // Its texts are the file's, each shown with terminal_text: no path is written here.
    fpdf::Totals totals = show_file(file, std::cout);
    return written_out(findings_told(*path, totals.findings));
  };
}

}  // namespace zema_fpdf
