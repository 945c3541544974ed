// A STEP file read by the reader program in a child process under limits, the parent
// watching a deadline: what comes back is the shape's binary form and its facts, or a
// ReadError that says truly what happened ("the STEP reader ended on signal 11 …", "took
// more than 60 s of processor time to read", …).
#pragma once

#include <cstdint>
#include <string>

#include "geometry/part.h"

namespace geometry {

struct ReadShape {
  std::string unit;
  std::uint64_t faces = 0, solids = 0;
  std::string binary;  // the shape, BinTools' form
};

// Reads a STEP file's bytes (`name` for the reader's messages); throws ReadError.
ReadShape read_contained(const std::string& name, const std::string& bytes, const ReadLimits& limits);

// The reader program: beside the kernel's module (the build's top folder, or lib/zema).
std::string reader_program();

// "4 GiB", "512 MiB", "1.5 GiB": a number of bytes as the limits' messages write it.
std::string size_text(std::uint64_t bytes);

}  // namespace geometry
