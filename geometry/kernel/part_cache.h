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
#include <string_view>

#include "geometry/kernel/contained_reading.h"

struct evp_md_ctx_st;  // OpenSSL's digest

namespace geometry {

class PartCache {
 public:
  static constexpr std::uint64_t MOST_BYTES = std::uint64_t{1} << 30;
  using Key = std::array<unsigned char, 32>;

  // The user's cache; no folder when it can't be used.
  static PartCache user();
  explicit PartCache(std::string folder, std::uint64_t most_bytes = MOST_BYTES)
      : folder_(std::move(folder)), most_bytes_(most_bytes) {}

  // An entry as it was read: the reader's facts, and its shape's binary form and the
  // part's index within its bytes.
  struct Entry {
    std::string unit;
    std::uint64_t faces = 0, solids = 0;
    std::string bytes;
    std::size_t binary_at = 0, binary_size = 0, index_at = 0, index_size = 0;
    std::string_view binary() const { return std::string_view(bytes).substr(binary_at, binary_size); }
    std::string_view index() const { return std::string_view(bytes).substr(index_at, index_size); }
    ReadShape shape() const { return {unit, faces, solids, std::string(binary())}; }
  };

  // The key of a file's bytes given a block at a time, the same as key_of gives of them
  // whole: a file found in the cache needs none of its bytes held.
  class KeyMaker {
   public:
    explicit KeyMaker(const std::string& settings);
    ~KeyMaker();
    KeyMaker(const KeyMaker&) = delete;
    KeyMaker& operator=(const KeyMaker&) = delete;
    void add(std::string_view bytes);
    Key key();

   private:
    evp_md_ctx_st* context_;
    bool failed_ = false;
  };

  static Key key_of(const std::string& step_bytes, const std::string& settings);
  std::optional<Entry> find(const Key& key) const;
  void keep(const Key& key, const ReadShape& shape, std::string_view index) const;
  const std::string& folder() const { return folder_; }

 private:
  std::string path_of(const Key& key) const;
  void trim() const;
  std::string folder_;
  std::uint64_t most_bytes_;
};

}  // namespace geometry
