// plot: the routes drawn as an SVG picture, from the points held compactly (drawing.h).
#include "tools/zema-fpdf/command_line.h"
#include "tools/zema-fpdf/commands.h"
#include "tools/zema-fpdf/drawing.h"

namespace zema_fpdf {

// Registers the plot subcommand and returns the function that runs it. That function opens the
// input, then hands plot_file a callback, which receives the counts of findings and blocks,
// settles the exit status and supplies the stream to draw on.
Run add_plot_command(CLI::App& app) {
  auto* plot = app.add_subcommand(
      "plot",
      "Draw the routes in two views on one scale, as SVG (reads the file three times and holds one block's points at "
      "a time, not the file: some 30 MiB at any size). "
      "It draws what can be seen: a line's points closer than a quarter pixel merged, and in a crowded view a "
      "fastener marked only where no other is drawn within 6 pixels, so that any file gives at most some 13 MiB");
  struct Options {
    std::string path, out, title, route;
  };
  // Shared because CLI11 keeps references to these fields and fills them while parsing, after this
  // function has returned; the returned lambda's copy keeps them alive until the run.
  auto options = std::make_shared<Options>();
  plot->add_option("FILE", options->path, "FPDF file")->required();
  plot->add_option("-o,--output", options->out, "The SVG file to write (- for standard output)")->required();
  plot->add_option("--title", options->title, "The picture's title (default: the file's name)");
  plot->add_option("--route", options->route, "Draw only the blocks of this route (path zone and route name)");
  return [options] {
    fpdf::InputFile file;
    if (!opened(options->path, file)) return static_cast<int>(UNREADABLE);
    Output output;
    int status = CLEAN;
    auto open = [&](std::size_t findings, std::size_t blocks,
                    const std::vector<std::string>& other_routes) -> std::ostream* {
      status = findings_told(options->path, findings);
      // Checked before the output is opened, so a mistyped route does not touch the output file.
      if (!options->route.empty() && blocks == 0) {
        no_such_route(options->route, other_routes);
        return nullptr;
      }
      if (!output.open(options->out, options->path)) return nullptr;
      return &output.stream();
    };
    if (!plot_file(file, options->route, options->title.empty() ? base_name(options->path) : options->title, open))
      return static_cast<int>(UNREADABLE);
    // By now the callback has replaced CLEAN with the status from findings_told.
    return output.finished(status);
  };
}

}  // namespace zema_fpdf
