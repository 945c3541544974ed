// The session's drives inside the output folder (sim/model/drives.h): host paths split
// into segments, each resolved beneath the one before without following links.
#include "sim/model/drives.h"

#include <cctype>
#include <cstring>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#endif
#include <cerrno>
#else
#include <fstream>
#endif

#include "plugin/text/cp1251.h"

namespace sim {

namespace fs = std::filesystem;

namespace {

struct Split {
  char drive;
  std::vector<std::string> segments;  // UTF-8, as the output folder's names are
};

// "X:\a\b" into X and its segments in UTF-8; nullopt for anything that could leave the drive.
std::optional<Split> split(std::string_view host_path) {
  std::optional<HostPath> path = split_host_path(host_path);
  if (!path) return std::nullopt;
  Split s{path->drive, {}};
  for (const std::string& segment : path->segments) s.segments.push_back(cp1251::to_utf8(segment));
  return s;
}

bool same_name(const std::string& a_utf8, const std::string& b_utf8) {
  auto a = cp1251::from_utf8(a_utf8), b = cp1251::from_utf8(b_utf8);
  if (!a || !b) return a_utf8 == b_utf8;
  return cp1251::same_ignoring_case(*a, *b);
}

#ifndef _WIN32

// A descriptor, closed when it goes.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = other.release();
    }
    return *this;
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Opens one name (never a path: no slash, no "." or "..") beneath a folder, following no
// link. openat2 also refuses, by the kernel's own check, anything that would resolve
// outside the folder; where the kernel lacks it (or a sandbox forbids it), openat with
// O_NOFOLLOW does for a single name.
int open_beneath(int folder, const std::string& name, int flags, mode_t mode = 0) {
  flags |= O_NOFOLLOW | O_CLOEXEC;
#if defined(SYS_openat2) && defined(RESOLVE_BENEATH)
  static bool openat2_missing = false;
  if (!openat2_missing) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd = ::syscall(SYS_openat2, folder, name.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno != ENOSYS && errno != EPERM) return -1;
    if (errno == ENOSYS) openat2_missing = true;
  }
#endif
  return ::openat(folder, name.c_str(), flags, mode);
}

Fd open_folder(int parent, const std::string& name) { return Fd(open_beneath(parent, name, O_RDONLY | O_DIRECTORY)); }

// The entry of a folder named `name` in any letter case (the exact name first).
std::optional<std::string> find_entry(int folder, const std::string& name) {
  struct stat st;
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return name;
  Fd listing(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing.ok()) return std::nullopt;
  DIR* dir = ::fdopendir(listing.get());
  if (!dir) return std::nullopt;
  listing.release();  // the listing owns it now
  std::optional<std::string> found;
  while (dirent* entry = ::readdir(dir)) {
    std::string entry_name = entry->d_name;
    if (entry_name != "." && entry_name != ".." && same_name(entry_name, name)) {
      found = entry_name;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// The folder a split path's file lies in, resolved from the output folder; `create`
// makes the folders on the way that are not there. `shown` gets the path as found.
Fd folder_of(const fs::path& out_dir, const Split& s, std::size_t folder_segments, bool create, fs::path* shown) {
  Fd at(::open(out_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));  // the output folder is the user's own
  if (!at.ok()) return Fd();
  std::string drive(1, s.drive);
  if (create) ::mkdirat(at.get(), drive.c_str(), 0777);
  at = open_folder(at.get(), drive);
  *shown = out_dir / drive;
  for (std::size_t i = 0; at.ok() && i < folder_segments; ++i) {
    std::optional<std::string> name = find_entry(at.get(), s.segments[i]);
    if (!name) {
      if (!create) return Fd();
      name = s.segments[i];
      ::mkdirat(at.get(), name->c_str(), 0777);
    }
    at = open_folder(at.get(), *name);
    *shown /= *name;
  }
  return at;
}

bool is_regular(int fd, struct stat* st) { return ::fstat(fd, st) == 0 && S_ISREG(st->st_mode); }

// A regular file that a split path names, found as the drives find it and never through a
// link: its folder open, its name as the folder holds it, the path as found, its status.
struct RegularEntry {
  Fd folder;
  std::string name;
  fs::path shown;
  struct stat st;
};
std::optional<RegularEntry> regular_entry(const fs::path& out_dir, const Split& s) {
  RegularEntry entry;
  entry.folder = folder_of(out_dir, s, s.segments.size() - 1, false, &entry.shown);
  if (!entry.folder.ok()) return std::nullopt;
  std::optional<std::string> name = find_entry(entry.folder.get(), s.segments.back());
  if (!name) return std::nullopt;
  entry.name = *name;
  if (::fstatat(entry.folder.get(), entry.name.c_str(), &entry.st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(entry.st.st_mode))
    return std::nullopt;
  return entry;
}

// A regular file in a folder, emptied or created for writing. A name that is something
// else (a link, a FIFO, a device, a folder) is not opened at all; the checks are
// repeated on what was opened, which is what gets written.
Fd open_file_for_writing(int folder, const std::string& name) {
  struct stat st;
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) return Fd();
  Fd file(open_beneath(folder, name, O_WRONLY | O_CREAT | O_NONBLOCK, 0666));
  if (!file.ok() || !is_regular(file.get(), &st)) return Fd();
  if (st.st_nlink > 1) {
    // Other names share the file: writing would change theirs. A new file takes the name.
    file = Fd();
    if (::unlinkat(folder, name.c_str(), 0) != 0) return Fd();
    file = Fd(open_beneath(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK, 0666));
    if (!file.ok() || !is_regular(file.get(), &st)) return Fd();
  } else if (::ftruncate(file.get(), 0) != 0) {
    return Fd();
  }
  int flags = ::fcntl(file.get(), F_GETFL);
  if (flags >= 0) ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
  return file;
}

#else  // Windows: the output folder's own names, without links to speak of

fs::path utf8_path(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string utf8_name(const fs::path& path) {
  std::u8string name = path.filename().u8string();
  return std::string(name.begin(), name.end());
}

// The entry of `folder` named `name` in any letter case.
std::optional<fs::path> find_entry(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  fs::path exact = folder / utf8_path(name);
  if (fs::exists(fs::symlink_status(exact, ec))) return exact;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (same_name(utf8_name(entry.path()), name)) return entry.path();
  return std::nullopt;
}

std::optional<fs::path> locate(const fs::path& out_dir, const Split& s) {
  fs::path at = out_dir / std::string(1, s.drive);
  std::error_code ec;
  for (std::size_t i = 0; i + 1 < s.segments.size(); ++i) {
    auto found = find_entry(at, s.segments[i]);
    if (!found || !fs::is_directory(fs::symlink_status(*found, ec))) return std::nullopt;
    at = *found;
  }
  auto file = find_entry(at, s.segments.back());
  if (file && !fs::is_regular_file(fs::symlink_status(*file, ec))) return std::nullopt;
  return file ? *file : at / utf8_path(s.segments.back());
}

#endif

}  // namespace

Drives::Drives(const Session& session, fs::path out_dir) : session_(session), out_dir_(std::move(out_dir)) {}

void Drives::prepare() const {
  std::error_code made;
  fs::create_directories(out_dir_, made);  // the user's own folder, wherever its links lead
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (session_.drive(letter) == DriveState::missing) continue;
#ifndef _WIN32
    fs::path shown;
    folder_of(out_dir_, Split{letter, {}}, 0, true, &shown);
#else
    std::error_code ec;
    fs::create_directories(out_dir_ / std::string(1, letter), ec);
#endif
  }
  for (const std::string& folder : session_.folders) {
    auto s = split(folder);
    if (!s || session_.drive(s->drive) == DriveState::missing) continue;
#ifndef _WIN32
    fs::path shown;
    folder_of(out_dir_, *s, s->segments.size(), true, &shown);
#else
    std::error_code ec;
    fs::path at = out_dir_ / std::string(1, s->drive);
    for (const std::string& segment : s->segments) {
      auto found = find_entry(at, segment);
      at = found ? *found : at / utf8_path(segment);
      fs::create_directories(at, ec);
    }
#endif
  }
}

std::optional<Drives::Opened> Drives::open_for_writing(std::string_view host_path) const {
  auto s = split(host_path);
  if (!s || s->segments.empty()) return std::nullopt;
  DriveState state = session_.drive(s->drive);
  if (state == DriveState::missing || state == DriveState::readonly) return std::nullopt;
#ifndef _WIN32
  fs::path shown;
  Fd folder = folder_of(out_dir_, *s, s->segments.size() - 1, false, &shown);
  if (!folder.ok()) return std::nullopt;
  std::string name = find_entry(folder.get(), s->segments.back()).value_or(s->segments.back());
  Fd file = open_file_for_writing(folder.get(), name);
  if (!file.ok()) return std::nullopt;
  if (state == DriveState::full) return Opened{nullptr, state};  // the file exists, but nothing reaches it
  std::FILE* out = ::fdopen(file.get(), "wb");
  if (!out) return std::nullopt;
  file.release();
  return Opened{out, state};
#else
  auto place = locate(out_dir_, *s);
  if (!place) return std::nullopt;
  std::FILE* out = _wfopen(place->wstring().c_str(), L"wb");
  if (!out) return std::nullopt;
  if (state == DriveState::full) {
    std::fclose(out);
    out = nullptr;
  }
  return Opened{out, state};
#endif
}

std::optional<Drives::Found> Drives::find(std::string_view host_path) const {
  auto s = split(host_path);
  if (!s || s->segments.empty() || session_.drive(s->drive) == DriveState::missing) return std::nullopt;
#ifndef _WIN32
  std::optional<RegularEntry> entry = regular_entry(out_dir_, *s);
  if (!entry) return std::nullopt;
  return Found{entry->shown / entry->name, static_cast<std::uintmax_t>(entry->st.st_size),
               static_cast<std::int64_t>(entry->st.st_mtim.tv_sec) * 1000000000 + entry->st.st_mtim.tv_nsec};
#else
  auto place = locate(out_dir_, *s);
  std::error_code ec;
  if (!place || !fs::is_regular_file(*place, ec)) return std::nullopt;
  auto size = fs::file_size(*place, ec);
  auto time = fs::last_write_time(*place, ec);
  if (ec) return std::nullopt;
  return Found{*place, size, static_cast<std::int64_t>(time.time_since_epoch().count())};
#endif
}

std::optional<Drives::Read> Drives::read(std::string_view host_path) const {
  auto s = split(host_path);
  if (!s || s->segments.empty() || session_.drive(s->drive) == DriveState::missing) return std::nullopt;
#ifndef _WIN32
  std::optional<RegularEntry> entry = regular_entry(out_dir_, *s);
  if (!entry) return std::nullopt;
  // Checked again on what was opened: the entry may have changed since it was looked at.
  Fd file(open_beneath(entry->folder.get(), entry->name, O_RDONLY | O_NONBLOCK));
  if (!file.ok() || !is_regular(file.get(), &entry->st)) return std::nullopt;
  Read read{(entry->shown / entry->name).string(), {}};
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    read.text.append(buffer, static_cast<std::size_t>(n));
  }
  return read;
#else
  auto place = locate(out_dir_, *s);
  std::error_code ec;
  if (!place || !fs::is_regular_file(*place, ec)) return std::nullopt;
  std::ifstream in(*place, std::ios::binary);
  if (!in) return std::nullopt;
  return Read{place->string(), std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
#endif
}

OutputFolderLock::OutputFolderLock(const fs::path& out_dir) {
#ifndef _WIN32
  fd_ = ::open(out_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    refusal_ = out_dir.string() + ": can't be opened: " + std::strerror(errno);
    return;
  }
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    refusal_ = errno == EWOULDBLOCK ? out_dir.string() + ": another run of zema-host writes into this folder now"
                                    : out_dir.string() + ": can't be locked: " + std::strerror(errno);
    ::close(fd_);
    fd_ = -1;
  }
#else
  (void)out_dir;
#endif
}

OutputFolderLock::~OutputFolderLock() {
#ifndef _WIN32
  if (fd_ >= 0) ::close(fd_);  // the lock goes with the descriptor
#endif
}

OutputFile find_output(const fs::path& out_dir, const std::vector<std::string>& segments, bool with_bytes,
                       std::uint64_t limit) {
  OutputFile found;
  if (segments.empty()) return found;
#ifndef _WIN32
  Fd at(::open(out_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (std::size_t i = 0; at.ok() && i + 1 < segments.size(); ++i) at = open_folder(at.get(), segments[i]);
  if (!at.ok()) return found;
  Fd file(open_beneath(at.get(), segments.back(), O_RDONLY | O_NONBLOCK));
  struct stat st;
  if (!file.ok() || !is_regular(file.get(), &st)) return found;
  found.size = static_cast<std::uint64_t>(st.st_size);
  found.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  if (found.size > limit) {
    found.found = OutputFile::Found::too_large;
    return found;
  }
  found.found = OutputFile::Found::file;
  if (!with_bytes) return found;
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    found.bytes.append(buffer, static_cast<std::size_t>(n));
    if (found.bytes.size() > limit) {  // it grew while read
      found.bytes.clear();
      found.found = OutputFile::Found::too_large;
      return found;
    }
  }
#else
  fs::path path = out_dir;
  for (const std::string& segment : segments) path /= utf8_path(segment);
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return found;
  found.size = fs::file_size(path, ec);
  found.modified_ns = fs::last_write_time(path, ec).time_since_epoch().count();
  if (found.size > limit) {
    found.found = OutputFile::Found::too_large;
    return found;
  }
  found.found = OutputFile::Found::file;
  if (with_bytes) {
    std::ifstream in(path, std::ios::binary);
    found.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
#endif
  return found;
}

}  // namespace sim
