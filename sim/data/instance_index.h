// The assembly's components found by instance name: an open-addressed table of positions
// in the session's component list, kept flat so that a lookup in a large assembly costs one
// wait for memory in the table and one in the component, and a selection's names can be
// looked up together, their waits overlapping. (A node-based map waits three or four
// times per name, one after the other; on 100,000 components that was a seventh of a
// recording.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// Item is anything with an `instance` name, in practice the session's Component.
template <class Item>
class InstanceIndex {
 public:
  static constexpr std::size_t none = static_cast<std::size_t>(-1);

  // Indexes every item by its name; the position of the first item whose name is already
  // indexed, or none. The index is empty again on a duplicate.
  std::size_t build(const std::vector<Item>& items) {
    std::size_t capacity = 16;
    while (capacity < 2 * items.size()) capacity *= 2;  // at most half full: short probes
    slots_.assign(capacity, Slot{});
    size_ = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      std::string_view name = name_of(items[i]);
      std::size_t hash = hash_of(name);
      std::size_t at = hash & mask();
      for (; slots_[at].position_plus_one != 0; at = (at + 1) & mask())
        if (slots_[at].fingerprint == fingerprint(hash) && name_of(items[slots_[at].position_plus_one - 1]) == name) {
          clear();
          return i;
        }
      slots_[at] = Slot{fingerprint(hash), static_cast<std::uint32_t>(i + 1)};
      ++size_;
    }
    return none;
  }

  void clear() {
    slots_.clear();
    size_ = 0;
  }
  std::size_t size() const { return size_; }

  // The position of the item with this name, or nullopt.
  std::optional<std::size_t> find(const std::vector<Item>& items, std::string_view name) const {
    if (size_ == 0) return std::nullopt;
    std::size_t hash = hash_of(name);
    std::size_t position = probe(items, name, hash, hash & mask());
    if (position == none) return std::nullopt;
    return position;
  }

  // The positions of many names at once (none where a name is not indexed): the table's
  // slots are asked of memory for every name first, then the items they point at, then
  // the names are compared, so that the waits of a large assembly overlap.
  void find_all(const std::vector<Item>& items, const std::vector<std::string>& names,
                std::vector<std::size_t>& positions) const {
    positions.assign(names.size(), none);
    if (size_ == 0) return;
    for (std::size_t k = 0; k < names.size(); ++k) {  // positions hold the hashes meanwhile
      positions[k] = hash_of(names[k]);
      __builtin_prefetch(&slots_[positions[k] & mask()]);
    }
    for (std::size_t k = 0; k < names.size(); ++k) {
      const Slot& first = slots_[positions[k] & mask()];
      if (first.position_plus_one != 0 && first.position_plus_one <= items.size())
        prefetch_item(items[first.position_plus_one - 1]);
    }
    for (std::size_t k = 0; k < names.size(); ++k)
      positions[k] = probe(items, names[k], positions[k], positions[k] & mask());
  }

 private:
  struct Slot {
    std::uint32_t fingerprint = 0;        // the hash's high bits, to skip most name compares
    std::uint32_t position_plus_one = 0;  // 0: an empty slot
  };

  static std::string_view name_of(const Item& item) { return item.instance; }
  static std::size_t hash_of(std::string_view name) { return std::hash<std::string_view>{}(name); }
  static std::uint32_t fingerprint(std::size_t hash) {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(hash) >> 32);
  }
  static void prefetch_item(const Item& item) {
    const char* bytes = reinterpret_cast<const char*>(&item);
    for (std::size_t at = 0; at < sizeof item; at += 64) __builtin_prefetch(bytes + at);
  }
  std::size_t mask() const { return slots_.size() - 1; }

  std::size_t probe(const std::vector<Item>& items, std::string_view name, std::size_t hash, std::size_t at) const {
    for (; slots_[at].position_plus_one != 0; at = (at + 1) & mask()) {
      const Slot& slot = slots_[at];
      if (slot.fingerprint == fingerprint(hash) && slot.position_plus_one <= items.size() &&
          name_of(items[slot.position_plus_one - 1]) == name)
        return slot.position_plus_one - 1;
    }
    return none;
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

}  // namespace sim
