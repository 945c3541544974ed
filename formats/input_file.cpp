// Reading an input file: opened without blocking (a FIFO would wait for a writer), looked
// at before anything is read (a folder, a device or a FIFO is refused, as is a file too
// large to be an input of ours), then read whole at its size.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "formats/input_file.h"
#include "formats/input_text.h"

namespace formats {

namespace {

// The path as the system resolves it, for messages: absolute, links followed as far as
// they exist.
std::string resolved(const std::string& path) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(path, ec);
  if (ec) return path;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(full, ec);
  return (ec ? full.lexically_normal() : canonical).string();
}

[[noreturn]] void cant_read(const std::string& path, const std::string& why) {
  throw InputError(path + ": can't be read: " + why + " (" + resolved(path) + ")");
}

const char* what_it_is(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a folder, not a file";
  if (S_ISFIFO(mode)) return "it is a FIFO, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a regular file";
#ifdef S_ISSOCK
  if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
#endif
  return "it is not a regular file";
}

struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Windows opens no FIFO, terminal or socket as a file and passes no descriptor on to a
// program it starts; its files are opened in binary mode, so that CR LF stays as it is.
#ifdef _WIN32
constexpr int open_flags = O_RDONLY | O_BINARY;
#else
constexpr int open_flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
#endif

}  // namespace

int open_input_file(const std::string& path, std::size_t* size) {
  int fd = ::open(path.c_str(), open_flags);
  if (fd < 0) cant_read(path, std::generic_category().message(errno));
  Descriptor file{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) cant_read(path, std::generic_category().message(errno));
  if (!S_ISREG(info.st_mode)) cant_read(path, what_it_is(info.st_mode));
  *size = static_cast<std::size_t>(info.st_size);
  file.fd = -1;
  return fd;
}

[[noreturn]] void too_large(const std::string& path) {
  cant_read(path, "it is larger than " + std::to_string(max_input_file_bytes >> 20) + " MiB");
}

InputText read_input_file(const std::string& path) {
  std::size_t file_size = 0;
  Descriptor file{open_input_file(path, &file_size)};
  int fd = file.fd;
  if (file_size > max_input_file_bytes) too_large(path);
  // Read at its size, and on while it grows, up to the bound.
  std::string text(file_size + 1, '\0');  // the 1: room to see the end
  std::size_t size = 0;
  for (;;) {
    if (size == text.size()) {
      if (text.size() >= max_input_file_bytes) too_large(path);
      text.resize(std::min(max_input_file_bytes, text.size() + 65536));
    }
    ssize_t n = ::read(fd, text.data() + size, text.size() - size);
    if (n < 0) {
      if (errno == EINTR) continue;
      cant_read(path, std::generic_category().message(errno));
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  text.resize(size);
  return {path, std::move(text)};
}

}  // namespace formats
