// The session's drives, inside the output folder: host path X:\a\b is the file
// DIR/X/a/b. Names match without regard to letter case, as on the host's file system,
// and no path leaves its drive's folder.
//
// Nothing outside the output folder is ever reached, whatever is planted inside it: a
// path is resolved one segment at a time from the output folder, each folder opened
// without following a link (openat2 beneath its parent where the kernel has it, else
// openat with O_NOFOLLOW), so a drive folder or a folder on the way that is a symbolic
// link is no way through; a file is opened the same way, without blocking, and only a
// regular file is written or read (a FIFO, a device, a link can't be opened, as on a
// drive that refuses it); a file with other hard links is replaced, not written through.
// The checks are made on what was opened, so no check-then-open race is left.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/host_path.h"
#include "sim/data/session.h"

namespace sim {

class Drives {
 public:
  Drives(const Session& session, std::filesystem::path out_dir);

  // Creates the roots of the drives that exist, and the session's folders.
  void prepare() const;

  struct Opened {
    std::FILE* file;  // open for writing, emptied; null on a full drive (the file exists, nothing reaches it)
    DriveState state;
  };
  // The file at a host path emptied or created for writing; nullopt for a path that is
  // not a drive path, leaves its drive, lies on a missing or read-only drive or in a
  // folder that does not exist, or names what is not a regular file.
  std::optional<Opened> open_for_writing(std::string_view host_path) const;

  struct Read {
    std::string name;  // where it was found, for messages
    std::string text;
  };
  // The bytes of the regular file at a host path; nullopt where there is none.
  std::optional<Read> read(std::string_view host_path) const;

  struct Found {
    std::filesystem::path file;  // where it lies, each name as on disk
    std::uintmax_t size;
    std::int64_t time;  // its last write, in the file system's ticks
  };
  // The regular file at a host path, to show and to tell apart from an earlier state of
  // it (not to open); nullopt where there is none.
  std::optional<Found> find(std::string_view host_path) const;

  const std::filesystem::path& out_dir() const { return out_dir_; }

 private:
  const Session& session_;
  std::filesystem::path out_dir_;
};

// One run per output folder: an exclusive lock on the folder itself, held while this
// lives. A second run into the same folder, while one is on, is refused at once.
class OutputFolderLock {
 public:
  explicit OutputFolderLock(const std::filesystem::path& out_dir);
  ~OutputFolderLock();
  OutputFolderLock(const OutputFolderLock&) = delete;
  OutputFolderLock& operator=(const OutputFolderLock&) = delete;
  // Empty when the lock is held; else why it is not.
  const std::string& refusal() const { return refusal_; }

 private:
  int fd_ = -1;
  std::string refusal_;
};

// A file the host wrote, as found below the output folder for showing it: each folder on
// the way opened without following a link, the file itself only if it is a regular file
// (checked on what was opened), at most `limit` bytes read.
struct OutputFile {
  enum class Found { file, none, too_large } found = Found::none;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;  // since the epoch
  std::string bytes;             // when asked for, and within the limit
};
OutputFile find_output(const std::filesystem::path& out_dir, const std::vector<std::string>& segments, bool with_bytes,
                       std::uint64_t limit);

}  // namespace sim
