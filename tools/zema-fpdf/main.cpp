// zema-fpdf: checks an FPDF file, shows it as a table, converts it to CSV, draws its
// routes as an SVG picture and shows them in 3D in an HTML page. Each subcommand is in a
// file of its own (command_line.h); here they are put on one command line and the one
// parsed is run.
#include <exception>
#include <iostream>
#include <new>

#include "tools/zema-fpdf/command_line.h"
#include "tools/zema-fpdf/commands.h"

namespace {

struct Subcommand {
  CLI::App* command;
  zema_fpdf::Run run;
};

int run(int argc, char** argv) {
  CLI::App app{"Checks, shows, converts and draws an FPDF file (Windows-1251, CR LF)", "zema-fpdf"};
  app.set_version_flag("--version", "zema-fpdf 1.0.0");
  app.require_subcommand(1);
  app.footer(
      "Exit status: 0 the file is well-formed, 1 it has findings (show, csv and plot still write what could be "
      "read), 2 a file can't be read or the command line is wrong.");

  using Adder = zema_fpdf::Run (*)(CLI::App&);
  const Adder adders[] = {zema_fpdf::add_check_command, zema_fpdf::add_show_command, zema_fpdf::add_csv_command,
                          zema_fpdf::add_plot_command,  zema_fpdf::add_view_command, zema_fpdf::add_diff_command,
                          zema_fpdf::add_export_command};
  std::vector<Subcommand> subcommands;
  for (Adder add : adders) {
    zema_fpdf::Run run = add(app);
    subcommands.push_back({app.get_subcommands([](CLI::App*) { return true; }).back(), std::move(run)});
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int code = app.exit(e);
    return code == 0 ? 0 : zema_fpdf::UNREADABLE;
  }
  for (const Subcommand& s : subcommands)
    if (s.command->parsed()) return s.run();
  return zema_fpdf::UNREADABLE;
}

}  // namespace

// Whatever a command did not answer itself ends the program with exit status 2 and a
// word on what it was, never with an abort.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::cerr << "zema-fpdf: out of memory\n";
  } catch (const std::exception& e) {
    std::cerr << "zema-fpdf: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "zema-fpdf: an unexpected fault\n";
  }
  return zema_fpdf::UNREADABLE;
}
