// The module's entry: a STEP file read through the cache and, when it is not there, by the
// reader program in a process of its own; the part made of the shape that comes back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "geometry/kernel.h"
#include "geometry/kernel/contained_reading.h"
#include "geometry/kernel/kernel_part.h"
#include "geometry/kernel/part_cache.h"
#include "geometry/kernel/shape.h"
#include "geometry/kernel/step_reading.h"

namespace geometry {

namespace {

const char* what_it_is(mode_t mode) {
  if (S_ISDIR(mode)) return "is a folder, not a file";
  if (S_ISFIFO(mode)) return "is a FIFO, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a regular file";
  if (S_ISSOCK(mode)) return "is a socket, not a regular file";
  return "is no regular file";
}

// The file's bytes, from the one descriptor that was looked at: a link is followed where
// the path was given, not once more if it is swapped while the file is opened, and
// nothing waits on a FIFO or a device.
std::string read_file(const std::string& path, const ReadLimits& limits) {
  std::error_code ec;
  std::filesystem::path resolved = std::filesystem::canonical(path, ec);
  if (ec)
    throw ReadError(ec == std::errc::no_such_file_or_directory ? "no such file" : "can't be opened: " + ec.message());
  int fd = ::open(resolved.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP) throw ReadError("was changed into a link while it was opened");
    throw ReadError(std::string("can't be opened: ") + std::strerror(errno));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) throw ReadError(std::string("can't be opened: ") + std::strerror(errno));
  if (!S_ISREG(info.st_mode)) throw ReadError(what_it_is(info.st_mode));
  if (static_cast<std::uint64_t>(info.st_size) > limits.memory_bytes)
    throw ReadError("is larger than the reader's memory limit of " + size_text(limits.memory_bytes));
  std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw ReadError(std::string("can't be read: ") + std::strerror(errno));
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);  // a file that shrank while it was read: what there was
  return bytes;
}

// The part of the reader's shape, as many faces and solids as the reader counted.
Part checked(Part part, const ReadShape& read) {
  if (part.face_count() != read.faces || part.solid_count() != read.solids)
    throw ReadError("its binary form does not match what the reader read");
  return part;
}

Part read_step_bytes(const std::string& name, const std::string& bytes, const ReadOptions& options) {
  if (bytes.size() > options.limits.memory_bytes)
    throw ReadError("is larger than the reader's memory limit of " + size_text(options.limits.memory_bytes));
  std::optional<PartCache> cache;
  PartCache::Key key{};
  if (options.cache) {
    cache = PartCache::user();
    key = PartCache::key_of(bytes, reader_settings());
    if (std::optional<PartCache::Entry> kept = cache->find(key)) {
      try {
        return checked(part_of_index(from_binary(kept->shape.binary), kept->shape.unit, kept->index), kept->shape);
      } catch (const ReadError&) {
        // Read again from the file, and kept again.
      }
    }
  }
  ReadShape read = read_contained(name, bytes, options.limits);
  Part part = checked(part_of_shape(from_binary(read.binary), read.unit), read);
  if (cache) cache->keep(key, read, index_of(part));
  return part;
}

Part read_step(const std::string& path, const ReadOptions& options) {
  return read_step_bytes(path, read_file(path, options.limits), options);
}

}  // namespace

}  // namespace geometry

extern "C" const geometry::Kernel* zema_geometry_kernel_v1() {
  static const geometry::Kernel kernel{&geometry::read_step, &geometry::read_step_bytes};
  return &kernel;
}
