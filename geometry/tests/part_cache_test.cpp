// The cache of parts read: a part read once is found again without its reader, an entry
// that does not check is read again from the STEP file, and the cache keeps to its size.
// A reading that finds its part in the cache starts no reader: a second reading under a
// deadline no reader can meet (a millisecond) is the proof that it was found.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "geometry/kernel/part_cache.h"
#include "geometry/kernel/step_reading.h"
#include "geometry/part.h"
#include "geometry/tests/test_files.h"

namespace {

namespace fs = std::filesystem;
using geometry::Part;
using geometry::ReadError;
using geometry::ReadOptions;
using geometry_tests::example_part;
using geometry_tests::read_text;

// Each test's own cache, in a folder of its own that is the user's cache home for it.
class PartCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("zema_part_cache_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home_);
    fs::create_directories(home_);
    ::setenv("XDG_CACHE_HOME", home_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(home_); }

  fs::path parts() const { return home_ / "zema" / "parts"; }
  std::vector<fs::path> entries() const {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(parts(), ec))
      if (item.path().extension() == ".part") found.push_back(item.path());
    return found;
  }

  static ReadOptions cached() {
    ReadOptions options;
    options.limits.cpu_seconds = 10;
    options.limits.wall_seconds = 30;
    return options;
  }
  // Limits no reader can answer within: a reading under them is only read from the cache.
  static ReadOptions no_reader_in_time() {
    ReadOptions options = cached();
    options.limits.wall_seconds = 0.001;
    return options;
  }
  // The reason the bytes are refused under the options, or "" when they are read.
  static std::string refusal(const std::string& bytes, const ReadOptions& options) {
    try {
      Part::read_step_bytes("part.stp", bytes, options);
      return "";
    } catch (const ReadError& e) {
      return e.what();
    }
  }

  fs::path home_;
};

const char* const NO_READER = "took more than 0.001 s to read";

TEST_F(PartCacheTest, APartReadOnceIsFoundAgainWithoutItsReader) {
  const std::string rivet = example_part("3404579D35.stp");
  Part first = Part::read_step_bytes("rivet.stp", rivet, cached());
  ASSERT_EQ(entries().size(), 1u);
  struct stat info {};
  ASSERT_EQ(::stat(parts().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(entries()[0].c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  Part again = Part::read_step_bytes("rivet.stp", rivet, no_reader_in_time());
  EXPECT_EQ(again.face_count(), first.face_count());
  EXPECT_EQ(again.solid_count(), first.solid_count());
  EXPECT_EQ(again.bounds(), first.bounds());

  ReadOptions skipped = no_reader_in_time();
  skipped.cache = false;
  EXPECT_EQ(refusal(rivet, skipped), NO_READER) << "--no-cache reads the file";
  // Another file, one byte apart from the first, is not the first's entry.
  std::string other = rivet;
  other.insert(other.find("ENDSEC;"), "/* another */");
  EXPECT_EQ(refusal(other, no_reader_in_time()), NO_READER);
}

// An entry spoilt on disk is no entry: the part is read again from its file, right, and
// kept again.
TEST_F(PartCacheTest, AnEntryThatDoesNotCheckIsReadAgainFromTheFile) {
  const std::string rivet = example_part("3404579D35.stp");
  const std::size_t faces = Part::read_step_bytes("rivet.stp", rivet, cached()).face_count();
  ASSERT_EQ(entries().size(), 1u);
  const fs::path entry = entries()[0];
  const std::string whole = read_text(entry);
  struct Case {
    const char* spoilt;
    std::string bytes;
  } cases[] = {
      {"a byte of its shape changed",
       whole.substr(0, whole.size() - 100) + char(whole[whole.size() - 100] ^ 1) + whole.substr(whole.size() - 99)},
      {"cut short", whole.substr(0, whole.size() / 2)},
      {"empty", ""},
      {"another key's", whole.substr(0, 12) + char(whole[12] ^ 1) + whole.substr(13)},
  };
  for (const Case& c : cases) {
    std::ofstream(entry, std::ios::binary | std::ios::trunc) << c.bytes;
    EXPECT_EQ(refusal(rivet, no_reader_in_time()), NO_READER) << c.spoilt;
    EXPECT_EQ(Part::read_step_bytes("rivet.stp", rivet, cached()).face_count(), faces) << c.spoilt;
    EXPECT_EQ(read_text(entry), whole) << c.spoilt << ": kept again";
    EXPECT_EQ(refusal(rivet, no_reader_in_time()), "") << c.spoilt;
  }
}

// An entry whose hash is right but whose index is not the part's (cut short, altered, of
// another part) is not trusted either: the part is read again from its file and kept
// again whole.
TEST_F(PartCacheTest, AnEntryWhoseIndexIsNotThePartsIsReadAgainFromTheFile) {
  const std::string rivet = example_part("3404579D35.stp");
  const std::size_t faces = Part::read_step_bytes("rivet.stp", rivet, cached()).face_count();
  geometry::PartCache cache(parts().string());
  const geometry::PartCache::Key key = geometry::PartCache::key_of(rivet, geometry::reader_settings());
  const std::optional<geometry::PartCache::Entry> whole = cache.find(key);
  ASSERT_TRUE(whole);
  Part::read_step_bytes("other.stp", example_part("KL27.010.stp"), cached());
  std::optional<geometry::PartCache::Entry> other =
      cache.find(geometry::PartCache::key_of(example_part("KL27.010.stp"), geometry::reader_settings()));
  ASSERT_TRUE(other);
  const std::string index(whole->index());
  ASSERT_GT(index.size(), 200u);
  struct Case {
    const char* spoilt;
    std::string index;
  } cases[] = {
      {"cut short", index.substr(0, index.size() - 9)},
      {"a byte more", index + '\0'},
      {"a face count altered", index.substr(0, 20) + char(index[20] ^ 1) + index.substr(21)},
      {"another part's", std::string(other->index())},
      {"none", ""},
  };
  for (const Case& c : cases) {
    cache.keep(key, whole->shape(), c.index);
    EXPECT_EQ(refusal(rivet, no_reader_in_time()), NO_READER) << c.spoilt;
    EXPECT_EQ(Part::read_step_bytes("rivet.stp", rivet, cached()).face_count(), faces) << c.spoilt;
    std::optional<geometry::PartCache::Entry> again = cache.find(key);
    ASSERT_TRUE(again) << c.spoilt;
    EXPECT_EQ(again->index(), index) << c.spoilt << ": kept again";
  }
}

// A cache that is not the user's alone is not used; the part is still read.
TEST_F(PartCacheTest, ACacheOthersCanReadIsNotUsed) {
  fs::create_directories(parts());
  fs::permissions(parts(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  const std::string rivet = example_part("3404579D35.stp");
  EXPECT_GT(Part::read_step_bytes("rivet.stp", rivet, cached()).face_count(), 0u);
  EXPECT_TRUE(entries().empty());
  EXPECT_EQ(refusal(rivet, no_reader_in_time()), NO_READER);
}

// A file's key taken a block at a time is its key taken whole, wherever the blocks end,
// and the settings are part of it.
TEST(PartCacheKey, AFilesKeyInBlocksIsItsKeyWhole) {
  const std::string bytes = example_part("KL27.010.stp");
  const geometry::PartCache::Key whole = geometry::PartCache::key_of(bytes, "settings");
  for (std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, bytes.size()}) {
    geometry::PartCache::KeyMaker key("settings");
    for (std::size_t at = 0; at < bytes.size(); at += block) key.add(std::string_view(bytes).substr(at, block));
    EXPECT_EQ(key.key(), whole) << block;
  }
  EXPECT_NE(geometry::PartCache::key_of(bytes, "other settings"), whole);
  EXPECT_NE(geometry::PartCache::key_of("settings" + bytes, ""), whole);
}

// Past its size the cache lets go of the entries used longest ago.
TEST_F(PartCacheTest, TheEntriesUsedLongestAgoGoFirst) {
  fs::create_directories(parts());
  fs::permissions(parts(), fs::perms::owner_all);
  geometry::PartCache cache(parts().string(), 2500);
  auto shape = [](char fill) {
    geometry::ReadShape s;
    s.unit = "millimetre";
    s.faces = 1;
    s.binary = std::string(1000, fill);
    return s;
  };
  auto key = [](const char* text) { return geometry::PartCache::key_of(text, "settings"); };
  cache.keep(key("a"), shape('a'), "");
  cache.keep(key("b"), shape('b'), "");
  // a kept two hours ago, b one, then a used: b is the one used longest ago.
  for (const fs::path& entry : entries()) {
    bool is_a = read_text(entry).back() == 'a';
    fs::last_write_time(entry, fs::file_time_type::clock::now() - std::chrono::hours(is_a ? 2 : 1));
  }
  ASSERT_TRUE(cache.find(key("a")));
  cache.keep(key("c"), shape('c'), "");
  EXPECT_EQ(entries().size(), 2u);
  EXPECT_TRUE(cache.find(key("a")));
  EXPECT_FALSE(cache.find(key("b")));
  std::optional<geometry::PartCache::Entry> c = cache.find(key("c"));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->binary(), std::string(1000, 'c'));
}

}  // namespace
