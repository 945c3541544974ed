// The per-user cache of parts read: each STEP file's shape in the kernel's binary form and
// the part's index beside it (part_index.cpp), keyed by a hash of the file's bytes and of
// the reader's settings and version, so that a part read once is read again in tens of
// milliseconds. In $XDG_CACHE_HOME/zema/parts (or
// ~/.cache/zema/parts), a folder of the user's alone (0700), one file an entry (0600),
// each written whole under another name and renamed into place; at most MOST_BYTES in
// all, the entries used longest ago removed first. A cache that can't be made, or that is
// not the user's alone, is not used; an entry that does not read back whole (its own
// hash over the shape and the index), or whose key or format differs, is none.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "geometry/kernel/contained_reading.h"

namespace geometry {

class PartCache {
 public:
  static constexpr std::uint64_t MOST_BYTES = std::uint64_t{1} << 30;
  using Key = std::array<unsigned char, 32>;

  // The user's cache; no folder when it can't be used.
  static PartCache user();
  explicit PartCache(std::string folder, std::uint64_t most_bytes = MOST_BYTES)
      : folder_(std::move(folder)), most_bytes_(most_bytes) {}

  struct Entry {
    ReadShape shape;
    std::string index;
  };

  static Key key_of(const std::string& step_bytes, const std::string& settings);
  std::optional<Entry> find(const Key& key) const;
  void keep(const Key& key, const ReadShape& shape, const std::string& index) const;
  const std::string& folder() const { return folder_; }

 private:
  std::string path_of(const Key& key) const;
  void trim() const;
  std::string folder_;
  std::uint64_t most_bytes_;
};

}  // namespace geometry
