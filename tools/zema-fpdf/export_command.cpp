// export: the recording handed on as a STEP assembly, glTF or a drilling table.
#include <iostream>

#include "tools/zema-fpdf/command_line.h"
#include "tools/zema-fpdf/commands.h"
#include "tools/zema-fpdf/export.h"

namespace zema_fpdf {

// Registers the subcommand and returns the closure that carries it out after parsing. Exactly one
// subcommand may be added here, because main pairs the returned Run with the newest subcommand on
// the app.
Run add_export_command(CLI::App& app) {
  auto* exporting = app.add_subcommand(
      "export",
      "Hand the recording on: its fasteners on the part as a STEP assembly (AP242) or glTF 2.0 (binary, or JSON "
      "with its buffer inside where -o names a .gltf), or a drilling table (CSV, with a JSON note beside it naming "
      "the frame, the unit and the sources). Exit status: 0 written, 1 written and some fastener has findings, 2 "
      "nothing written");
  struct Options {
    std::string path, to;
    ExportOptions export_options;
  };
  // CLI11 keeps references to these fields and fills them during parsing, after this function has
  // returned. The struct therefore lives on the heap, kept alive by the closure's copy of the
  // pointer.
  auto options = std::make_shared<Options>();
  exporting->add_option("FILE", options->path, "FPDF file")->required();
  exporting->add_option("--to", options->to, "step, gltf or csv")
      ->required()
      ->check(CLI::IsMember({"step", "gltf", "csv"}));
  exporting
      ->add_option(
          "-o,--output", options->export_options.output,
          "The file to write; for glTF, a name ending in .gltf gets JSON with its buffer inside as a base64 data "
          "URI, any other name (x.glb) one binary file")
      ->required();
  // PositiveNumber refuses an explicit 0, so 0 remains only when the option is left out and
  // selects the format's own limit.
  exporting
      ->add_option("--most", options->export_options.most,
                   "The most fasteners a STEP or glTF file takes (default 100,000 for STEP, 1,000,000 for glTF)")
      ->check(CLI::PositiveNumber);
  add_part_options(*exporting, options->export_options.part,
                   "The part (a STEP file) the fasteners are placed on and checked against");
  return [options] {
    ExportOptions& o = options->export_options;
    // The word is filled in by parsing, so the format can't be chosen earlier; IsMember leaves
    // only csv for the last branch.
    o.format = options->to == "step"   ? ExportFormat::STEP
               : options->to == "gltf" ? ExportFormat::GLTF
                                       : ExportFormat::CSV;
    return export_command(options->path, o, std::cerr);
  };
}

}  // namespace zema_fpdf
