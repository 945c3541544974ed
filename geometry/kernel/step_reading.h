// A STEP file's bytes read into a shape, in the process that does nothing else (the
// reader program, geometry/kernel/step_reader_main.cpp), and the shape's binary form that
// crosses from that process to the program that asked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <TopoDS_Shape.hxx>

namespace geometry {

// How much of the kernel's healing of a transferred shape runs.
enum class Healing {
  chosen,          // the project's: what the corpus test shows changes no real file
  kernel_default,  // the kernel's resource file as it is
  // The project's with the wires' orientation fixed in every shape, also where it is seen
  // to be so already: for the test that the seeing changes no shape.
  chosen_orienting_everywhere,
};

// What the reading of one file gives.
struct StepShape {
  TopoDS_Shape shape;  // in millimetres
  std::string unit;    // the file's length unit as a reader would say it ("millimetre")
  // The kernel's reading the shape came from (its model of the file's entities and what
  // it transferred): freeing it takes a twentieth of a large file's reading, which a
  // program that ends after the reading leaves to its end.
  std::shared_ptr<void> reading;
};

// Reads a STEP file's bytes; throws ReadError naming the reason: no STEP, no faces, a
// length unit that is no length or whose factor is not a finite number above 0, a point,
// a direction or a spline's knot or weight that is not a finite number.
StepShape read_step_shape(const std::string& name, const std::string& bytes, Healing healing = Healing::chosen);

// The reader's settings and version as a text, for the key of a part kept in the cache:
// a change to either reads every part again.
std::string reader_settings();

// The shape in the kernel's binary form and back; from_binary throws ReadError.
std::string to_binary(const TopoDS_Shape& shape);
TopoDS_Shape from_binary(std::string_view bytes);

}  // namespace geometry
