// The output file written whole (output_file.h): a temporary file beside the target, its
// own descriptor written through a buffer, synced and renamed over the target.
#include "tools/zema-fpdf/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <vector>

namespace zema_fpdf {

namespace {

// A stream buffer over a descriptor that keeps the first error of its writes.
class DescriptorBuffer : public std::streambuf {
 public:
  // The whole vector is the put area, so overflow() runs once 65536 bytes are waiting.
  explicit DescriptorBuffer(int fd) : fd_(fd), buffer_(1 << 16) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
  }
  int error() const { return error_; }

 protected:
  // Empties the full buffer, then stores c at its start. With eof for c it only drains, and
  // not_eof() turns that into a value that doesn't read as failure.
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return drain() ? 0 : -1; }
  std::streamsize xsputn(const char* data, std::streamsize n) override {
    // A block as large as the buffer or larger skips it, but what is already buffered must go
    // first to keep the order: with 100 bytes waiting and 70000 coming, 100 are written, then the
    // 70000 without a copy.
    if (n >= static_cast<std::streamsize>(buffer_.size())) {
      if (!drain() || !write_all(data, static_cast<std::size_t>(n))) return 0;
      return n;
    }
    return std::streambuf::xsputn(data, n);
  }

 private:
  int fd_;
  std::vector<char> buffer_;
  // Stays set once a write fails: write_all() then writes nothing more, so no later bytes can land
  // after a gap.
  int error_ = 0;

  bool write_all(const char* data, std::size_t size) {
    while (size > 0 && error_ == 0) {
      // write() may take fewer bytes than asked, so the loop goes on from where it stopped.
      ssize_t n = ::write(fd_, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A write that returns 0 sets no errno, so it is given one here; otherwise the failure
        // would go unrecorded.
        error_ = n < 0 ? errno : ENOSPC;
        break;
      }
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return error_ == 0;
  }
  bool drain() {
    bool written = write_all(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    // The area is emptied even when the write failed; error_ is what remembers the loss.
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return written;
  }
};

// What a path's last component is, in words, when it is no place for an output file.
const char* refused_kind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISREG(mode) || S_ISLNK(mode)) return nullptr;
  return "not a regular file";
}

// The mode a new file would get, the process's umask taken off.
mode_t new_file_mode() {
  // The umask can only be read by setting it, so it is set and put straight back. With 022 the
  // result is 0666 & ~022 = 0644.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

struct OutputFile::File {
  std::string target, temporary;
  int fd = -1;
  std::unique_ptr<DescriptorBuffer> buffer;
  std::unique_ptr<std::ostream> stream;
  bool synced = false, committed = false;

  // May run twice, as when sync() fails and the destructor follows: fd at -1 and an empty name
  // mark what is already released.
  void discard() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (!temporary.empty()) ::unlink(temporary.c_str());
    temporary.clear();
  }
};

OutputFile::OutputFile() = default;

OutputFile::~OutputFile() {
  // An output that was synced but never committed is removed here too.
  if (file_ && !file_->committed) file_->discard();
}

bool OutputFile::to_standard_output() const { return !file_; }

std::ostream& OutputFile::stream() { return file_ ? *file_->stream : std::cout; }

bool OutputFile::open(const std::string& path, std::string& error) {
  // file_ stays null, which is what the other methods take for standard output.
  if (path.empty() || path == "-") return true;
  struct stat st {};
  // mkostemp() makes its file with mode 0600, so the mode wanted is worked out here and set by
  // fchmod() below.
  mode_t mode = new_file_mode();
  if (::lstat(path.c_str(), &st) == 0) {
    if (const char* kind = refused_kind(st.st_mode)) {
      error = std::string("is ") + kind + "; an output is written as a file (or - for standard output)";
      return false;
    }
    // A replaced file hands on its permission bits; a link doesn't, and gets the mode of a new
    // file.
    if (S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    error = std::strerror(errno);
    return false;
  }
  // An existing folder was refused above; this catches a missing one, such as "new/", which would
  // leave an empty name.
  if (!path.empty() && path.back() == '/') {
    error = "names a folder; an output is written as a file";
    return false;
  }
  std::size_t slash = path.find_last_of('/');
  // The same folder keeps both names on one file system, which rename() needs. "out/a.csv" gives
  // "out/.a.csv.XXXXXX", and "a.csv" gives "./.a.csv.XXXXXX".
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string pattern = folder + "/." + name + ".XXXXXX";
  // mkostemp() writes the chosen name over the X's, so it needs a writable, null-terminated copy.
  std::vector<char> temporary(pattern.begin(), pattern.end());
  temporary.push_back('\0');
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    error = std::string("its folder takes no new file: ") + std::strerror(errno);
    return false;
  }
  // Past a file size limit a write fails (EFBIG), told as any failed write, rather than
  // the signal ending the program with the temporary file left behind.
  std::signal(SIGXFSZ, SIG_IGN);
  auto file = std::make_unique<File>();
  file->target = path;
  file->temporary = temporary.data();
  file->fd = fd;
  ::fchmod(fd, mode);
  file->buffer = std::make_unique<DescriptorBuffer>(fd);
  file->stream = std::make_unique<std::ostream>(file->buffer.get());
  file_ = std::move(file);
  return true;
}

const std::string& OutputFile::temporary_path() const {
  static const std::string none;
  return file_ ? file_->temporary : none;
}

namespace {

bool failed_with(int failed, std::string& error) {
  error = std::string("cannot write: ") + std::strerror(failed) + "; the file is left as it was";
  return false;
}

}  // namespace

bool OutputFile::sync(std::string& error) {
  if (!file_) {
    std::cout.flush();
    if (std::cout) return true;
    error = "cannot write";
    return false;
  }
  File& f = *file_;
  // commit() calls sync() again after a caller's own; the descriptor is closed by then, so nothing
  // may be repeated.
  if (f.synced) return true;
  if (f.fd < 0) return failed_with(EIO, error);  // a sync that failed before
  f.stream->flush();
  // The first failure is the one reported: the buffer's errno, then the stream's state, then
  // fsync(), then close().
  int failed = f.buffer->error();
  if (failed == 0 && !*f.stream) failed = EIO;
  // fsync() works on the file, not on the descriptor's own writes, so it also covers bytes written
  // over the same file through temporary_path().
  if (failed == 0 && ::fsync(f.fd) != 0) failed = errno;
  if (::close(f.fd) != 0 && failed == 0) failed = errno;
  // Cleared before discard() can run, which would otherwise close the same number twice.
  f.fd = -1;
  if (failed != 0) {
    f.discard();
    return failed_with(failed, error);
  }
  f.synced = true;
  return true;
}

bool OutputFile::commit(std::string& error) {
  if (!sync(error)) return false;
  if (!file_ || file_->committed) return true;
  File& f = *file_;
  if (::rename(f.temporary.c_str(), f.target.c_str()) != 0) {
    // Saved first, since the calls in discard() can change errno.
    int failed = errno;
    f.discard();
    return failed_with(failed, error);
  }
  f.committed = true;
  // The temporary name is gone after the rename, so temporary_path() is empty from here on.
  f.temporary.clear();
  return true;
}

}  // namespace zema_fpdf
