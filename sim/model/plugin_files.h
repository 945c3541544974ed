// The plug-in's files on the simulated host: text files on the session's drives, each
// line break written as CR LF.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

struct zema_file {
  std::FILE* out = nullptr;  // the real file; null for a file on a full drive
  bool full = false;         // on a full drive: writes are taken, flush and close fail
  bool is_stdout = false;
  std::string host_path;
  std::unique_ptr<char[]> buffer;  // the stream's buffer, which outlives it
};

namespace sim {

const std::string& file_host_path(const zema_file* file);

// Closes a file the plug-in left open (after the contract check reported it).
void close_file(zema_file* file);

}  // namespace sim
