// Opening an input file the one way for every format: without blocking, and only a
// regular file; the problems named as read_input_file names them.
#pragma once

#include <cstddef>
#include <string>

namespace formats {

// The open descriptor of a regular file and its size; throws InputError naming the file,
// its resolved path and what is wrong (missing, unreadable, a folder, a FIFO, a device).
int open_input_file(const std::string& path, std::size_t* size);

// Throws the InputError of a file larger than max_input_file_bytes.
[[noreturn]] void too_large(const std::string& path);

}  // namespace formats
