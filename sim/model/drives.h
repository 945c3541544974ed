// The session's drives, inside the output folder: host path X:\a\b is the file
// DIR/X/a/b. Names match without regard to letter case, as on the host's file system,
// and no path leaves its drive's folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "sim/data/session.h"

namespace sim {

// Whether a host path names a place on a drive ("X:\\a\\b") without leaving it: no "."
// or ".." segment, no second drive letter or stream name.
bool stays_on_drive(std::string_view host_path);

class Drives {
 public:
  Drives(const Session& session, std::filesystem::path out_dir);

  // Creates the roots of the drives that exist, and the session's folders.
  void prepare() const;

  struct Place {
    std::filesystem::path file;
    DriveState state;
  };
  // Where a host path lies; nullopt for a path that is not a drive path, leaves its
  // drive, or lies on a missing drive or in a folder that does not exist.
  std::optional<Place> locate(std::string_view host_path) const;

  const std::filesystem::path& out_dir() const { return out_dir_; }

 private:
  const Session& session_;
  std::filesystem::path out_dir_;
};

}  // namespace sim
