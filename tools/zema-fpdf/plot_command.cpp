// plot: the routes drawn as an SVG picture, from the points held compactly (drawing.h).
#include "tools/zema-fpdf/command_line.h"
#include "tools/zema-fpdf/commands.h"
#include "tools/zema-fpdf/drawing.h"

namespace zema_fpdf {

Run add_plot_command(CLI::App& app) {
  auto* plot = app.add_subcommand(
      "plot",
      "Draw the routes in two views on one scale, as SVG (holds the points it draws, 64 bytes each, not the file). "
      "It draws what can be seen: a line's points closer than a quarter pixel merged, and in a crowded view a "
      "fastener marked only where no other is drawn within 6 pixels, so that any file gives at most some 13 MiB");
  struct Options {
    std::string path, out, title, route;
  };
  auto options = std::make_shared<Options>();
  plot->add_option("FILE", options->path, "FPDF file")->required();
  plot->add_option("-o,--output", options->out, "The SVG file to write (- for standard output)")->required();
  plot->add_option("--title", options->title, "The picture's title (default: the file's name)");
  plot->add_option("--route", options->route, "Draw only the blocks of this route (path zone and route name)");
  return [options] {
    fpdf::InputFile file;
    if (!opened(options->path, file)) return static_cast<int>(UNREADABLE);
    Drawing drawing;
    DrawingBuilder builder(drawing, false, options->route);
    fpdf::read_stream(file, builder);
    int status = findings_told(options->path, drawing.finding_count);
    if (!options->route.empty() && drawing.blocks.empty()) {
      no_such_route(options->route, builder.other_routes);
      return static_cast<int>(UNREADABLE);
    }
    Output output;
    if (!output.open(options->out, options->path)) return static_cast<int>(UNREADABLE);
    write_svg(drawing, options->title.empty() ? base_name(options->path) : options->title, output.stream());
    return output.finished(status);
  };
}

}  // namespace zema_fpdf
