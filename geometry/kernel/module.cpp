// The module's entry: a STEP file read through the cache and, when it is not there, by the
// reader program in a process of its own; the part made of the shape that comes back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>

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

// A file opened as the part's: a link is followed where the path was given, not once more
// if it is swapped while the file is opened, and nothing waits on a FIFO or a device. Its
// bytes are read from this one descriptor, which was looked at.
class PartFile {
 public:
  PartFile(const std::string& path, const ReadLimits& limits) {
    std::error_code ec;
    std::filesystem::path resolved = std::filesystem::canonical(path, ec);
    if (ec)
      throw ReadError(ec == std::errc::no_such_file_or_directory ? "no such file" : "can't be opened: " + ec.message());
    fd_ = ::open(resolved.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) {
      if (errno == ELOOP) throw ReadError("was changed into a link while it was opened");
      throw ReadError(std::string("can't be opened: ") + std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0) fail("can't be opened: ");
    if (!S_ISREG(info.st_mode)) throw ReadError(what_it_is(info.st_mode));
    if (static_cast<std::uint64_t>(info.st_size) > limits.memory_bytes)
      throw ReadError("is larger than the reader's memory limit of " + size_text(limits.memory_bytes));
    size_ = static_cast<std::size_t>(info.st_size);
  }
  ~PartFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  // Its key in the cache, its bytes read a block at a time into none held.
  PartCache::Key key() const {
    PartCache::KeyMaker key(reader_settings());
    std::string block(std::size_t{1} << 18, '\0');
    for (std::size_t at = 0;;) {
      std::size_t n = read_at(block.data(), block.size(), at);
      if (n == 0) return key.key();
      key.add(std::string_view(block.data(), n));
      at += n;
    }
  }

  // Its bytes; a file that shrank since it was opened gives what there is.
  std::string bytes() const {
    std::string bytes(size_, '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
      std::size_t n = read_at(bytes.data() + done, bytes.size() - done, done);
      if (n == 0) break;
      done += n;
    }
    bytes.resize(done);
    return bytes;
  }

 private:
  [[noreturn]] static void fail(const char* what) { throw ReadError(what + std::string(std::strerror(errno))); }
  std::size_t read_at(char* into, std::size_t most, std::size_t at) const {
    for (;;) {
      ssize_t n = ::pread(fd_, into, most, static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail("can't be read: ");
      return static_cast<std::size_t>(n);
    }
  }

  int fd_ = -1;
  std::size_t size_ = 0;
};

// The part of the reader's shape, as many faces and solids as the reader counted.
Part checked(Part part, std::uint64_t faces, std::uint64_t solids) {
  if (part.face_count() != faces || part.solid_count() != solids)
    throw ReadError("its binary form does not match what the reader read");
  return part;
}

// The part kept under the key, if it is there and checks.
std::optional<Part> kept_part(const PartCache& cache, const PartCache::Key& key) {
  std::optional<PartCache::Entry> kept = cache.find(key);
  if (!kept) return std::nullopt;
  try {
    return checked(part_of_index(from_binary(kept->binary()), kept->unit, kept->index()), kept->faces, kept->solids);
  } catch (const ReadError&) {
    return std::nullopt;  // read again from the file, and kept again
  }
}

Part read_step_bytes(const std::string& name, const std::string& bytes, const ReadOptions& options) {
  if (bytes.size() > options.limits.memory_bytes)
    throw ReadError("is larger than the reader's memory limit of " + size_text(options.limits.memory_bytes));
  std::optional<PartCache> cache;
  PartCache::Key key{};
  if (options.cache) {
    cache = PartCache::user();
    key = PartCache::key_of(bytes, reader_settings());
    if (std::optional<Part> kept = kept_part(*cache, key)) return *kept;
  }
  ReadShape read = read_contained(name, bytes, options.limits);
  Part part = checked(part_of_shape(from_binary(read.binary), read.unit), read.faces, read.solids);
  if (cache) cache->keep(key, read, index_of(part));
  return part;
}

Part read_step(const std::string& path, const ReadOptions& options) {
  PartFile file(path, options.limits);
  // A part found in the cache is found by its file's key alone; one that is not is read
  // from its bytes as they are then (their key taken again of them).
  if (options.cache)
    if (PartCache cache = PartCache::user(); !cache.folder().empty())
      if (std::optional<Part> kept = kept_part(cache, file.key())) return *kept;
  return read_step_bytes(path, file.bytes(), options);
}

}  // namespace

}  // namespace geometry

extern "C" const geometry::Kernel* zema_geometry_kernel_v1() {
  static const geometry::Kernel kernel{&geometry::read_step, &geometry::read_step_bytes};
  return &kernel;
}
