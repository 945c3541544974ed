// The findings held compactly until they are written.
#include <algorithm>
#include <cstring>

#include "tools/zema-fpdf/rules/registry.h"
#include "tools/zema-fpdf/rules/rule.h"

namespace zema_fpdf {

namespace {

// A text's length before its bytes: one byte below LONG, else LONG and the length whole.
constexpr unsigned char LONG = 0xFF;

std::size_t stored_size(std::string_view text) {
  return (text.size() < LONG ? 1 : 1 + sizeof(std::size_t)) + text.size();
}

char* store(char* at, std::string_view text) {
  if (text.size() < LONG) {
    *at++ = static_cast<char>(text.size());
  } else {
    *at++ = static_cast<char>(LONG);
    std::size_t size = text.size();
    std::memcpy(at, &size, sizeof size);
    at += sizeof size;
  }
  if (!text.empty()) std::memcpy(at, text.data(), text.size());  // an empty one may have no bytes at all
  return at + text.size();
}

std::string_view stored(const char*& at) {
  std::size_t size = static_cast<unsigned char>(*at++);
  if (size == LONG) {
    std::memcpy(&size, at, sizeof size);
    at += sizeof size;
  }
  std::string_view text(at, size);
  at += size;
  return text;
}

// The texts of a finding in the order they are stored.
constexpr int TEXTS = 5;  // label, bound, unit, message, grip code

// The store grows in pieces that double up to this, so that a few findings take little
// and many waste at most the last piece's room.
constexpr std::size_t LARGEST_PIECE = std::size_t{1} << 20;

std::size_t rule_place(const Rule* rule) {
  std::span<const Rule* const> rules = all_rules();
  return static_cast<std::size_t>(std::find(rules.begin(), rules.end(), rule) - rules.begin());
}

}  // namespace

char* Findings::room(std::size_t bytes) {
  if (pieces_.empty() || bytes > piece_left_) {  // none yet, or moved away
    piece_size_ = std::max(bytes, std::min(LARGEST_PIECE, std::max<std::size_t>(1024, 2 * piece_size_)));
    pieces_.push_back(std::make_unique<char[]>(piece_size_));
    piece_left_ = piece_size_;
  }
  char* at = pieces_.back().get() + (piece_size_ - piece_left_);
  piece_left_ -= bytes;
  return at;
}

void Findings::push_back(const PartFinding& f) {
  std::string_view grip_code = f.suggested_grip_code ? std::string_view(*f.suggested_grip_code) : std::string_view();
  const std::string_view texts[TEXTS] = {f.label, f.bound, f.unit, f.message, grip_code};
  std::size_t bytes = 0;
  for (std::string_view text : texts) bytes += stored_size(text);
  char* at = room(bytes);
  Record r{
      f.rule, f.measured, f.limit, at, f.line, f.column, NO_STACK, f.has_measure, f.suggested_grip_code.has_value()};
  for (std::string_view text : texts) at = store(at, text);
  if (f.stack && keep_stacks_) {
    // The findings of one fastener come together and share its stack.
    if (stacks_.empty() || stacks_.back() != f.stack) stacks_.push_back(f.stack);
    r.stack = static_cast<std::uint32_t>(stacks_.size() - 1);
  }
  if (!order_.empty()) order_.push_back(static_cast<std::uint32_t>(records_.size()));
  records_.push_back(r);
}

void Findings::append(Findings&& other) {
  for (std::size_t i = 0; i < other.size(); ++i) {
    const Record& r = other.record(i);
    const char* end = r.texts;
    for (int t = 0; t < TEXTS; ++t) stored(end);
    std::size_t bytes = static_cast<std::size_t>(end - r.texts);
    Record moved = r;
    moved.texts = static_cast<const char*>(std::memcpy(room(bytes), r.texts, bytes));
    if (r.stack != NO_STACK) {
      if (stacks_.empty() || stacks_.back() != other.stacks_[r.stack]) stacks_.push_back(other.stacks_[r.stack]);
      moved.stack = static_cast<std::uint32_t>(stacks_.size() - 1);
    }
    if (!order_.empty()) order_.push_back(static_cast<std::uint32_t>(records_.size()));
    records_.push_back(moved);
  }
  other = Findings(other.keep_stacks_);
}

void Findings::sort() {
  std::vector<std::uint32_t> order(records_.size());
  std::vector<std::uint8_t> place(records_.size());  // of each record's rule in the list
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i] = order_.empty() ? static_cast<std::uint32_t>(i) : order_[i];
    place[i] = static_cast<std::uint8_t>(std::min<std::size_t>(rule_place(records_[i].rule), UINT8_MAX));
  }
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (records_[a].line != records_[b].line) return records_[a].line < records_[b].line;
    return place[a] < place[b];
  });
  order_ = std::move(order);
}

PartFinding Findings::operator[](std::size_t i) const {
  const Record& r = record(i);
  PartFinding f;
  f.line = r.line;
  f.column = r.column;
  f.rule = r.rule;
  f.has_measure = r.has_measure;
  f.measured = r.measured;
  f.limit = r.limit;
  const char* at = r.texts;
  f.label = stored(at);
  f.bound = stored(at);
  f.unit = stored(at);
  f.message = stored(at);
  std::string_view grip_code = stored(at);
  if (r.has_grip_code) f.suggested_grip_code = std::string(grip_code);
  if (r.stack != NO_STACK) f.stack = stacks_[r.stack];
  return f;
}

}  // namespace zema_fpdf
