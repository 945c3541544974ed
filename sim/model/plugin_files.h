// The plug-in's files on the simulated host: text files on the session's drives, each
// line break written as CR LF, and the host's standard output for the plug-in's prints.
// The ledger of which are open is the Host's; sim/serve/platform_calls.cpp gates each
// call (its count and its fault) and calls one of these.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>

struct zema_file {
  std::FILE* out = nullptr;  // the real file, unbuffered; null for a file on a full drive
  bool full = false;         // on a full drive: writes are taken, flush and close fail
  bool is_stdout = false;
  std::string host_path;
  std::unique_ptr<char[]> buffer;  // what is written, CR LF already in, until it goes out whole
  std::size_t used = 0;            // bytes of the buffer in use
  bool write_failed = false;       // a write of the buffer fell short: flush and close fail
  int error = 0;                   // why the first real write failed (errno); nothing is written after it
};

namespace sim {

class Host;

// A file emptied or created for writing at a host path; null when the drive, the folder
// or the file refuses it.
zema_file* open_plugin_file(Host& host, const char* host_path);
// Formatted writing (a text alone, "%s", goes as it is); the count written, or negative.
int write_plugin_file(Host* host, zema_file* file, const char* format, va_list args);
int flush_plugin_file(Host* host, zema_file* file);  // 0, or EOF
int close_plugin_file(Host* host, zema_file* file);  // 0, or EOF; closed either way
zema_file* plugin_stdout();

const std::string& file_host_path(const zema_file* file);

// Closes a file the plug-in left open (after the contract check reported it).
void close_file(zema_file* file);

}  // namespace sim
