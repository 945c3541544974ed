// The options of a command that reads parts: --no-cache and --step-limits, as zema-fpdf's
// check and view and zema-host's run and serve take them. They set the reading's options
// for the whole program (geometry::set_read_options) as they are parsed.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "geometry/part.h"

namespace geometry {

inline void add_read_options(CLI::App& command) {
  command.add_flag_callback(
      "--no-cache",
      [] {
        ReadOptions options = read_options();
        options.cache = false;
        set_read_options(options);
      },
      "Read each part from its STEP file, not from the cache of parts read before (nor into it)");
  const ReadLimits defaults;
  command
      .add_option_function<std::string>(
          "--step-limits",
          [](const std::string& text) {
            ReadOptions options = read_options();
            std::string error;
            if (!parse_read_limits(text, options.limits, error)) throw CLI::ValidationError("--step-limits", error);
            set_read_options(options);
          },
          "What reading one STEP file may take: processor time and time from start to end in seconds, memory and "
          "the shape's size in bytes (K, M, G after the number); default cpu=" +
              std::to_string(static_cast<int>(defaults.cpu_seconds)) +
              ",wall=" + std::to_string(static_cast<int>(defaults.wall_seconds)) + ",memory=4G,output=1G")
      ->type_name("cpu=S,wall=S,memory=B,output=B");
}

}  // namespace geometry
