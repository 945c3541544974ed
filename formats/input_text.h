// The text of one input file (a session, a script, a dialog definition) and the error that tells why it can't be used:
// its message names the file and, where the problem has a place in the text, its line, column and JSON pointer.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace formats {

struct InputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The text of one input file, with the name its messages use.
struct InputText {
  std::string name;
  std::string text;
};

// Reads a whole input file. It must be a regular file (a folder, a device or a FIFO is
// refused without reading or blocking) of at most max_input_file_bytes; throws
// InputError naming the file, its resolved path and the system's reason otherwise.
InputText read_input_file(const std::string& path);

inline constexpr std::size_t max_input_file_bytes = std::size_t{1} << 30;

// Reads the files a session names (dialogs, script) relative to it.
using RelativeReader = std::function<InputText(const std::string& relative)>;

}  // namespace formats
