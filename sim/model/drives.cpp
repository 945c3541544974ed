#include "sim/model/drives.h"

#include <system_error>
#include <vector>

#include "text/cp1251.h"

namespace sim {

namespace fs = std::filesystem;

namespace {

struct Split {
  char drive;
  std::vector<std::string> segments;
};

// "X:\a\b" into X and its segments; nullopt for anything that could leave the drive.
std::optional<Split> split(std::string_view host_path) {
  if (host_path.size() < 2 || host_path[1] != ':' || !std::isalpha(static_cast<unsigned char>(host_path[0])))
    return std::nullopt;
  Split s{static_cast<char>(std::toupper(static_cast<unsigned char>(host_path[0]))), {}};
  std::string segment;
  auto finish = [&]() -> bool {
    if (segment.empty()) return true;
    if (segment == "." || segment == "..") return false;
    s.segments.push_back(cp1251::to_utf8(segment));
    segment.clear();
    return true;
  };
  for (std::size_t i = 2; i < host_path.size(); ++i) {
    char c = host_path[i];
    if (c == '\\' || c == '/') {
      if (!finish()) return std::nullopt;
    } else if (c == ':' || c == '\0') {
      return std::nullopt;  // a second drive letter, or a stream name
    } else {
      segment += c;
    }
  }
  if (!finish()) return std::nullopt;
  return s;
}

bool same_name(const std::string& a_utf8, const std::string& b_utf8) {
  auto a = cp1251::from_utf8(a_utf8), b = cp1251::from_utf8(b_utf8);
  if (!a || !b) return a_utf8 == b_utf8;
  if (a->size() != b->size()) return false;
  for (std::size_t i = 0; i < a->size(); ++i)
    if (cp1251::fold_case(static_cast<unsigned char>((*a)[i])) !=
        cp1251::fold_case(static_cast<unsigned char>((*b)[i])))
      return false;
  return true;
}

// The entry of `folder` named `name` in any letter case.
std::optional<fs::path> find_entry(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  fs::path exact = folder / fs::path(name);
  if (fs::exists(fs::symlink_status(exact, ec))) return exact;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (same_name(entry.path().filename().string(), name)) return entry.path();
  return std::nullopt;
}

}  // namespace

bool stays_on_drive(std::string_view host_path) { return split(host_path).has_value(); }

Drives::Drives(const Session& session, fs::path out_dir) : session_(session), out_dir_(std::move(out_dir)) {}

void Drives::prepare() const {
  std::error_code ec;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (session_.drive(letter) != DriveState::missing) fs::create_directories(out_dir_ / std::string(1, letter), ec);
  }
  for (const std::string& folder : session_.folders) {
    auto s = split(folder);
    if (!s || session_.drive(s->drive) == DriveState::missing) continue;
    fs::path at = out_dir_ / std::string(1, s->drive);
    for (const std::string& segment : s->segments) {
      auto found = find_entry(at, segment);
      at = found ? *found : at / fs::path(segment);
      fs::create_directories(at, ec);
    }
  }
}

std::optional<Drives::Place> Drives::locate(std::string_view host_path) const {
  auto s = split(host_path);
  if (!s || s->segments.empty()) return std::nullopt;
  DriveState state = session_.drive(s->drive);
  if (state == DriveState::missing) return std::nullopt;
  fs::path at = out_dir_ / std::string(1, s->drive);
  std::error_code ec;
  for (std::size_t i = 0; i + 1 < s->segments.size(); ++i) {
    auto found = find_entry(at, s->segments[i]);
    if (!found || !fs::is_directory(fs::symlink_status(*found, ec))) return std::nullopt;
    at = *found;
  }
  auto file = find_entry(at, s->segments.back());
  if (file && fs::is_symlink(fs::symlink_status(*file, ec))) return std::nullopt;  // could lead outside
  return Place{file ? *file : at / fs::path(s->segments.back()), state};
}

}  // namespace sim
