// zema-fpdf: checks an FPDF file, shows it as a table, converts it to CSV, draws its
// routes as an SVG picture and shows them in 3D in an HTML page.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <fstream>
#include <iostream>

#include "commands.h"

namespace {

// The note on standard error of a file read with findings, and the exit status it gives.
int findings_told(const std::string& path, const fpdf::Recording& recording) {
  if (recording.findings.empty()) return zema_fpdf::CLEAN;
  std::size_t n = recording.findings.size();
  std::cerr << path << ": " << n << (n == 1 ? " finding" : " findings")
            << " (zema-fpdf check lists them); lines that can't be read are left out\n";
  return zema_fpdf::FINDINGS;
}

// Standard output flushed: a status, or 2 when what was written could not all be (a
// full device, a closed pipe).
int written_out(int status) {
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "standard output: cannot write\n";
    return zema_fpdf::UNREADABLE;
  }
  return status;
}

// Reads a file for csv, plot and view: its findings are told on standard error (the
// output still comes from what could be read), and the exit status says whether any.
bool load(const std::string& path, fpdf::Recording& recording, int& status) {
  std::string bytes, error;
  if (!fpdf::read_file(path, bytes, error)) {
    std::cerr << path << ": cannot read: " << error << "\n";
    status = zema_fpdf::UNREADABLE;
    return false;
  }
  recording = fpdf::read_recording(bytes);
  status = findings_told(path, recording);
  return true;
}

// Keeps the blocks of one route (its name as UTF-8); false, with the routes there are,
// when the file has none of it.
bool only_route(fpdf::Recording& recording, const std::string& route) {
  std::vector<fpdf::Block> kept;
  std::vector<std::string> names;
  for (fpdf::Block& b : recording.blocks) {
    std::string name = zema_fpdf::utf8(b.route);
    if (name == route)
      kept.push_back(std::move(b));
    else if (std::find(names.begin(), names.end(), name) == names.end())
      names.push_back(name);
  }
  if (kept.empty()) {
    std::cerr << "--route " << route << ": the file has no block of that route";
    for (std::size_t i = 0; i < names.size() && i < 20; ++i) std::cerr << (i ? ", " : "; its routes: ") << names[i];
    if (names.size() > 20) std::cerr << ", …";
    std::cerr << "\n";
    return false;
  }
  recording.blocks = std::move(kept);
  return true;
}

std::string base_name(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Checks, shows, converts and draws an FPDF file (Windows-1251, CR LF)", "zema-fpdf"};
  app.set_version_flag("--version", "zema-fpdf 1.0.0");
  app.require_subcommand(1);
  app.footer(
      "Exit status: 0 the file is well-formed, 1 it has findings (show, csv and plot still write what could be "
      "read), 2 a file can't be read or the command line is wrong.");

  std::vector<std::string> check_paths;
  bool quiet = false;
  auto* check = app.add_subcommand("check", "Report every place where a file departs from what the plug-in writes");
  check->add_option("FILE", check_paths, "FPDF files")->required();
  check->add_flag("-q,--quiet", quiet, "Say nothing of a well-formed file");

  std::string show_path;
  auto* show = app.add_subcommand("show", "The header and every block as an aligned table (UTF-8)");
  show->add_option("FILE", show_path, "FPDF file")->required();

  std::string csv_path, csv_out;
  auto* csv = app.add_subcommand("csv", "One row per point, with a header row (RFC 4180, UTF-8)");
  csv->add_option("FILE", csv_path, "FPDF file")->required();
  csv->add_option("-o,--output", csv_out, "Write to this file instead of standard output");

  std::string plot_path, plot_out, plot_title;
  auto* plot = app.add_subcommand("plot", "Draw the routes: a plan view (X-Y) and a side view (X-Z), as SVG");
  plot->add_option("FILE", plot_path, "FPDF file")->required();
  plot->add_option("-o,--output", plot_out, "The SVG file to write (- for standard output)")->required();
  plot->add_option("--title", plot_title, "The picture's title (default: the file's name)");
  std::string plot_route;
  plot->add_option("--route", plot_route, "Draw only the blocks of this route (path zone and route name)");

  std::string view_path, view_out, view_title;
  auto* view = app.add_subcommand("view", "One self-contained HTML page: the routes in 3D beside the linked table");
  view->add_option("FILE", view_path, "FPDF file")->required();
  view->add_option("-o,--output", view_out, "The HTML file to write (default, or -: standard output)");
  view->add_option("--title", view_title, "The page's title (default: the file's name)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int code = app.exit(e);
    return code == 0 ? 0 : zema_fpdf::UNREADABLE;
  }

  if (*check) {
    int status = zema_fpdf::check_files(check_paths, quiet, std::cout, std::cerr);
    return written_out(status);
  }

  if (*show) {
    // Read twice over the bytes, no point kept: memory of about the file's size.
    std::string bytes, error;
    if (!fpdf::read_file(show_path, bytes, error)) {
      std::cerr << show_path << ": cannot read: " << error << "\n";
      return zema_fpdf::UNREADABLE;
    }
    fpdf::Recording read = zema_fpdf::show_file(bytes, std::cout);
    return written_out(findings_told(show_path, read));
  }

  fpdf::Recording recording;
  int status = zema_fpdf::CLEAN;
  const std::string& path = *csv ? csv_path : *plot ? plot_path : view_path;
  if (!load(path, recording, status)) return status;

  if (*plot && !plot_route.empty() && !only_route(recording, plot_route)) return zema_fpdf::UNREADABLE;
  std::string out_path = *csv ? csv_out : *plot ? plot_out : view_out;
  if (out_path == "-") out_path.clear();
  if (!out_path.empty() && fpdf::same_file(path, out_path)) {
    std::cerr << out_path << ": is the input file itself; it is not overwritten\n";
    return zema_fpdf::UNREADABLE;
  }
  std::ofstream file;
  if (!out_path.empty()) {
    file.open(out_path, std::ios::binary);
    if (!file) {
      std::cerr << out_path << ": cannot write\n";
      return zema_fpdf::UNREADABLE;
    }
  }
  std::ostream& out = out_path.empty() ? std::cout : file;
  if (*csv)
    zema_fpdf::write_csv(recording, out);
  else if (*plot)
    zema_fpdf::write_svg(recording, plot_title.empty() ? base_name(plot_path) : plot_title, out);
  else
    zema_fpdf::write_view(recording, view_title.empty() ? base_name(view_path) : view_title, out);
  out.flush();
  if (!out) {
    std::cerr << (out_path.empty() ? "standard output" : out_path) << ": cannot write\n";
    return zema_fpdf::UNREADABLE;
  }
  return status;
}
