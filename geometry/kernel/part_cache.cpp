/*
 * Keeps the parts already read as files in a folder of the user's, each named by a hash of the
 * reader's settings and the STEP file's bytes, so that the same file need not be read again. A
 * lookup opens the file a key names and gives it back only when its header, lengths and digest
 * agree. Storing writes the same layout under a temporary name, renames it into place and then
 * trims the folder. The file's modification time is what the two share: a lookup renews it, and
 * trimming removes the oldest first. With no usable folder, the path is empty and both do nothing.
 */
#include "geometry/kernel/part_cache.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "geometry/kernel/reader_answer.h"

namespace geometry {

namespace {

namespace fs = std::filesystem;
namespace answer = reader_answer;

// Its format's version: counted up whenever what an entry holds changes, so that an entry
// of another is none.
constexpr char ENTRY_MAGIC[] = "ZEMA-PART 2\n";
// The literal's closing zero is not written to an entry: 13 bytes less 1 leaves 12.
constexpr std::size_t MAGIC_SIZE = sizeof ENTRY_MAGIC - 1;

// The two pieces are hashed one after the other, giving the digest of them joined without a copy
// that joins them.
PartCache::Key sha256(std::string_view a, std::string_view b = "") {
  PartCache::Key digest{};
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  unsigned int size = 0;
  bool done = context && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1 &&
              EVP_DigestUpdate(context, a.data(), a.size()) == 1 &&
              EVP_DigestUpdate(context, b.data(), b.size()) == 1 &&
              EVP_DigestFinal_ex(context, digest.data(), &size) == 1;
  EVP_MD_CTX_free(context);
  if (!done) digest.fill(0);
  return digest;
}

std::string hex(const PartCache::Key& key) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char c : key) {
    text.push_back(digits[c >> 4]);
    text.push_back(digits[c & 15]);
  }
  return text;
}

// A folder of the user's alone, made if missing: true when it is one.
bool private_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  // lstat does not follow a link, so a link in the folder's place is refused. Any permission for
  // group or others refuses it too: 0750 & 077 leaves 050.
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & 077) == 0;
}

// One write may take fewer bytes than asked, so it goes on from where the last one stopped.
bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// A relative or empty XDG_CACHE_HOME is passed over for HOME, and a HOME that is not absolute for
// the password database. An empty folder in the result means no cache.
PartCache PartCache::user() {
  std::string base;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
      struct passwd* user = ::getpwuid(::geteuid());
      home = user ? user->pw_dir : nullptr;
    }
    if (!home || home[0] != '/') return PartCache("");
    base = std::string(home) + "/.cache";
  }
  // The cache's base is the user's alone when it is made here.
  ::mkdir(base.c_str(), 0700);
  std::string zema = base + "/zema", parts = zema + "/parts";
  struct stat info {};
  if (::stat(base.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return PartCache("");
  // The outer folder comes first, since mkdir makes one level only.
  if (!private_folder(zema) || !private_folder(parts)) return PartCache("");
  return PartCache(parts);
}

PartCache::KeyMaker::KeyMaker(const std::string& settings) : context_(EVP_MD_CTX_new()) {
  failed_ = !context_ || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1;
  // The settings end with a byte no settings text holds: no settings and file bytes
  // make the key of others.
  add(std::string_view(settings.c_str(), settings.size() + 1));
}

PartCache::KeyMaker::~KeyMaker() { EVP_MD_CTX_free(context_); }

// Once a step has failed, the later ones are skipped and the failure stays until key() is asked.
void PartCache::KeyMaker::add(std::string_view bytes) {
  failed_ = failed_ || EVP_DigestUpdate(context_, bytes.data(), bytes.size()) != 1;
}

// Finishes the digest, so it is called once, after the last add.
PartCache::Key PartCache::KeyMaker::key() {
  Key digest{};
  unsigned int size = 0;
  failed_ = failed_ || EVP_DigestFinal_ex(context_, digest.data(), &size) != 1;
  // No key that an entry could be found or kept under.
  if (failed_) digest.fill(0);
  return digest;
}

// Gives the key that adding the same bytes block by block gives, as the digest does not depend on
// how they are divided.
PartCache::Key PartCache::key_of(const std::string& step_bytes, const std::string& settings) {
  KeyMaker key(settings);
  key.add(step_bytes);
  return key.key();
}

// trim() counts only files with this ending, so the two must change together.
std::string PartCache::path_of(const Key& key) const { return folder_ + "/" + hex(key) + ".part"; }

std::optional<PartCache::Entry> PartCache::find(const Key& key) const {
  if (folder_.empty()) return std::nullopt;
  // O_NONBLOCK keeps the open from waiting on a FIFO, which the check of the file's type then
  // turns away.
  int fd = ::open(path_of(key).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::string bytes;
  // The size is checked before that much memory is taken for the bytes.
  bool usable = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
                static_cast<std::uint64_t>(info.st_size) <= most_bytes_;
  if (usable) {
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    usable = done == bytes.size();
    // Used now: the last to go when the cache is trimmed.
    if (usable) ::futimens(fd, nullptr);
  }
  ::close(fd);
  if (!usable || bytes.compare(0, MAGIC_SIZE, ENTRY_MAGIC) != 0) return std::nullopt;
  std::size_t at = MAGIC_SIZE;
  // The key is held inside the entry as well, so a file under another key's name is not taken for
  // this one.
  if (bytes.size() - at < key.size() || std::memcmp(key.data(), bytes.data() + at, key.size()) != 0)
    return std::nullopt;
  at += key.size();
  Entry entry;
  std::uint64_t length = 0, shape_length = 0, index_length = 0;
  if (!answer::take(bytes, at, 4, length) || length > answer::MOST_UNIT || bytes.size() - at < length)
    return std::nullopt;
  entry.unit = bytes.substr(at, length);
  at += length;
  // The lengths are compared by subtraction, because adding 32 to a huge stored length could wrap
  // round. The two must fill the rest exactly: with 1000 bytes left and a shape of 700, the index
  // must be 268.
  if (!answer::take(bytes, at, 8, entry.faces) || !answer::take(bytes, at, 8, entry.solids) ||
      !answer::take(bytes, at, 8, shape_length) || !answer::take(bytes, at, 8, index_length) ||
      bytes.size() - at < 32 || shape_length > bytes.size() - at - 32 ||
      index_length != bytes.size() - at - 32 - shape_length)
    return std::nullopt;
  Key stored{};
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), stored.size(), stored.begin());
  at += stored.size();
  std::string_view rest(bytes.data() + at, bytes.size() - at);
  if (sha256(rest.substr(0, shape_length), rest.substr(shape_length)) != stored) return std::nullopt;
  // Places are kept as offsets, not views, so they still hold after the bytes are moved into the
  // entry. With a unit of 2 bytes the shape starts at 12 + 32 + 4 + 2 + 32 + 32 = 114.
  entry.binary_at = at;
  entry.binary_size = shape_length;
  entry.index_at = at + shape_length;
  entry.index_size = index_length;
  entry.bytes = std::move(bytes);
  return entry;
}

// The order of the fields here is the order find() reads them in; a change to it needs a new
// number in ENTRY_MAGIC. A failure is not reported: the part is simply not kept.
void PartCache::keep(const Key& key, const ReadShape& shape, std::string_view index) const {
  if (folder_.empty() || shape.binary.size() + index.size() > most_bytes_ / 2) return;
  std::string entry = ENTRY_MAGIC;
  entry.append(key.begin(), key.end());
  answer::put(entry, shape.unit.size(), 4);
  entry += shape.unit;
  answer::put(entry, shape.faces, 8);
  answer::put(entry, shape.solids, 8);
  answer::put(entry, shape.binary.size(), 8);
  answer::put(entry, index.size(), 8);
  Key hash = sha256(shape.binary, index);
  entry.append(hash.begin(), hash.end());
  entry += shape.binary;
  entry.append(index);

  // A file size limit the program runs under is the user's: an entry over it is not kept
  // (writing it would end the program on SIGXFSZ).
  struct rlimit file_size {};
  if (::getrlimit(RLIMIT_FSIZE, &file_size) == 0 && file_size.rlim_cur != RLIM_INFINITY &&
      entry.size() > file_size.rlim_cur)
    return;
  // The temporary file is in the cache's own folder, so the rename stays within one file system
  // and a reader sees a whole entry or none.
  std::string temporary = folder_ + "/writing-XXXXXX";
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return;
  bool written = ::fchmod(fd, 0600) == 0 && write_all(fd, entry);
  // close stands first so that it runs even after a failed write; its own failure also counts.
  written = ::close(fd) == 0 && written;
  if (!written || ::rename(temporary.c_str(), path_of(key).c_str()) != 0) {
    ::unlink(temporary.c_str());
    return;
  }
  trim();
}

void PartCache::trim() const {
  struct Entry {
    fs::path path;
    std::uint64_t size;
    fs::file_time_type used;
  };
  std::vector<Entry> entries;
  std::uint64_t total = 0;
  std::error_code ec;
  auto now = fs::file_time_type::clock::now();
  for (const auto& item : fs::directory_iterator(folder_, ec)) {
    std::error_code item_ec;
    if (!item.is_regular_file(item_ec)) continue;
    auto used = item.last_write_time(item_ec);
    if (item_ec) continue;
    std::string name = item.path().filename().string();
    // What a program that stopped half-way left.
    if (name.rfind("writing-", 0) == 0) {
      // A younger one may still be being written by another process.
      if (now - used > std::chrono::hours(24)) fs::remove(item.path(), item_ec);
      continue;
    }
    if (item.path().extension() != ".part") continue;
    std::uint64_t size = item.file_size(item_ec);
    if (item_ec) continue;
    entries.push_back({item.path(), size, used});
    total += size;
  }
  if (total <= most_bytes_) return;
  // With a limit of 100 and entries of 50, 40 and 30 from the oldest, the total of 120 falls to 70
  // after the first is removed, and the other two stay.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.used < b.used; });
  for (const Entry& e : entries) {
    if (total <= most_bytes_) break;
    std::error_code remove_ec;
    if (fs::remove(e.path, remove_ec)) total -= e.size;
  }
}

}  // namespace geometry
