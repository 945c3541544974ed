// zema-fpdf: checks an FPDF file, shows it as a table, converts it to CSV, draws its
// routes as an SVG picture and shows them in 3D in an HTML page. Each subcommand is in a
// file of its own (command_line.h); here they are put on one command line and the one
// parsed is run.
#include <algorithm>
#include <exception>
#include <iostream>
#include <new>

#include "formats/suggest.h"
#include "tools/zema-fpdf/command_line.h"
#include "tools/zema-fpdf/commands.h"

namespace {

struct Subcommand {
  CLI::App* command;
  zema_fpdf::Run run;
};

// A word of the command line for a message: in quotes, as the reader quotes a text.
std::string in_quotes(const std::string& word) { return "\"" + zema_fpdf::terminal_text(word) + "\""; }

// What the command line holds that no subcommand takes: the first such word, said with
// the name nearest to it and where the words that are known are.
void tell_unexpected(const CLI::App& app, const CLI::App& command, int argc, char** argv) {
  std::vector<std::string> extras = command.remaining(false);
  auto place = [&](const std::string& word) {
    for (int i = 1; i < argc; ++i)
      if (argv[i] == word) return i;
    return argc;
  };
  std::string first = *std::min_element(
      extras.begin(), extras.end(), [&](const std::string& a, const std::string& b) { return place(a) < place(b); });
  std::string name = &command == &app ? "zema-fpdf" : "zema-fpdf " + command.get_name();
  std::cerr << name << ": ";
  if (first.size() > 1 && first[0] == '-') {
    std::string option = first.substr(0, first.find('='));
    std::vector<std::string> names;
    for (const CLI::Option* o : command.get_options()) {
      for (const std::string& n : o->get_lnames()) names.push_back("--" + n);
      for (const std::string& n : o->get_snames()) names.push_back("-" + n);
    }
    std::vector<std::string_view> known(names.begin(), names.end());
    std::cerr << "unknown option " << in_quotes(option) << formats::did_you_mean(option, known);
  } else {
    std::cerr << "unexpected argument " << in_quotes(first);
  }
  std::cerr << " (" << name << " --help)\n";
}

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

  // A first word that names no subcommand: which there are, and the one it is nearest to.
  if (argc > 1 && argv[1][0] != '-') {
    std::string word = argv[1];
    std::vector<std::string_view> names;
    for (const Subcommand& s : subcommands) names.push_back(s.command->get_name());
    if (std::find(names.begin(), names.end(), word) == names.end()) {
      std::cerr << "zema-fpdf: unknown command " << in_quotes(word) << formats::did_you_mean(word, names)
                << "; the commands are";
      for (std::size_t i = 0; i < names.size(); ++i) std::cerr << (i ? ", " : " ") << names[i];
      std::cerr << " (zema-fpdf --help)\n";
      return zema_fpdf::UNREADABLE;
    }
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ExtrasError&) {
    const CLI::App* command = &app;
    for (const Subcommand& s : subcommands)
      if (s.command->parsed()) command = s.command;
    tell_unexpected(app, *command, argc, argv);
    return zema_fpdf::UNREADABLE;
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
  // What a person reads on standard error names paths and texts of files: shown safe.
  zema_fpdf::TerminalSafe safe_errors(std::cerr);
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
