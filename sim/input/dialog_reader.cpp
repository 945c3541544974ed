// The dialog definition file: {"title": ..., "items": [{"id", "kind", "value", "entries",
// "label"}]}. An item's members come in any order, so its value and entries are read as
// they come and judged by its kind once the item is read.
#include <cstdint>
#include <cstdio>
#include <set>

#include "formats/json_reader.h"
#include "plugin/text/cp1251.h"
#include "sim/data/dialog_definition.h"

namespace sim {

using formats::JsonReader;
using formats::Member;
using formats::read_members;

namespace {

// What the plug-in reads of its own two dialogs: each item by the kind it reads it as.
struct ReadItem {
  // A view of a string literal, so it stays valid for the whole run.
  std::string_view id;
  ItemKind kind;
};
// parse_dialog_definition() refuses a definition that lacks one of these items or gives it another
// kind. Items beyond these are allowed.
constexpr ReadItem zema_items[] = {
    {"USER_DEF_PARTNAME", ItemKind::text}, {"WORK_ZONE", ItemKind::list},     {"MARSHRUT", ItemKind::text},
    {"PATH_ZONE", ItemKind::list},         {"NUM_POINTS", ItemKind::integer}, {"ADD_CODE", ItemKind::list},
    {"PROCESS_CODE", ItemKind::list},      {"FAST_CODE", ItemKind::list},     {"DLINA", ItemKind::real}};
constexpr ReadItem fastspectrum_items[] = {{"DL_ZAKL", ItemKind::list}};

struct ReadDialog {
  std::string_view base_name;
  const ReadItem* items;
  std::size_t count;
};
constexpr ReadDialog read_dialogs[] = {{"zema.dlg", zema_items, std::size(zema_items)},
                                       {"fastspectrum.dlg", fastspectrum_items, std::size(fastspectrum_items)}};

// The plug-in's dialog of that host path, by base name in any letter case; null if none.
const ReadDialog* dialog_read_by_plugin(std::string_view host_path) {
  // Both separators are taken, so "C:\dir\ZEMA.DLG" and "dir/zema.dlg" both give the base name of
  // the first dialog. A path without a separator is the base name itself.
  std::size_t slash = host_path.find_last_of("\\/");
  std::string_view base = slash == std::string_view::npos ? host_path : host_path.substr(slash + 1);
  for (const ReadDialog& d : read_dialogs)
    if (cp1251::same_ignoring_case(base, d.base_name)) return &d;
  return nullptr;
}

// An item's value as it was written, judged once its kind is known.
struct WrittenValue {
  JsonReader::Kind kind = JsonReader::Kind::null;
  std::string text;  // UTF-8
  double number = 0;
  std::int64_t whole = 0;
  bool whole_fits = false;  // within 32 bits
};

// The kind is kept as written, because the value and the entries may come before it in the file.
// read_item() moves them into `item` once the kind is known.
struct ItemReading {
  DialogItem item;
  std::string kind;
  WrittenValue value;
  std::vector<std::string> entries;  // UTF-8
};

struct DefinitionReading {
  DialogDefinition definition;
  // Compared exactly: ids that differ only in letter case are two items.
  std::set<std::string> ids;
  // Runs parallel to definition.items: the k-th place belongs to the k-th item. The check against
  // the plug-in's items relies on this to point at the wrong kind.
  std::vector<JsonReader::Place> kind_places;  // of each item's "kind"
};

bool has_control_character(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return false;
}

// Stores the value without judging it against the item's kind. For an array, an object or another
// kind without a case here, the content is skipped, but v.kind stays set, so that read_item() can
// name what it found.
void read_value(JsonReader& r, ItemReading& reading) {
  WrittenValue& v = reading.value;
  v.kind = r.kind();
  switch (v.kind) {
    case JsonReader::Kind::text:
      r.utf8(v.text);
      return;
    case JsonReader::Kind::whole:
      // Any size is taken here, and refused below only if the item's kind wants 32 bits
      // (a double holds each whole number of 32 bits exactly).
      v.number = r.number();
      // 3000000000 doesn't fit and is refused for an integer or a list item, yet a real item takes
      // it from v.number. The conversion below is done only when it fits, since converting a
      // double out of range is undefined.
      v.whole_fits = v.number >= INT32_MIN && v.number <= INT32_MAX;
      if (v.whole_fits) v.whole = static_cast<std::int64_t>(v.number);
      return;
    case JsonReader::Kind::real:
      v.number = r.number();
      return;
    default:
      r.skip();
      return;
  }
}

// The id, the label and the entries are read through r.text(), but the kind and a text value
// through r.utf8(): the value is converted to Windows-1251 in read_item(), where a character
// without a byte can be named.
const std::vector<Member<ItemReading>> item_members = {
    {"id", [](JsonReader& r, ItemReading& i) { r.text(i.item.id); }},
    {"kind", [](JsonReader& r, ItemReading& i) { r.utf8(i.kind); }},
    {"label", [](JsonReader& r, ItemReading& i) { r.text(i.item.label); }},
    {"value", read_value},
    {"entries", [](JsonReader& r, ItemReading& i) { r.array([&](std::size_t) { r.text(i.entries.emplace_back()); }); }},
};

// Reads one item, then checks it in an order that matters: the kind decides how entries and value
// are judged, and the entries must be in place before a list's selection is checked against them.
// The fail calls don't return, so each later step can count on the earlier checks.
void read_item(JsonReader& r, DefinitionReading& d) {
  ItemReading reading;
  auto seen = read_members(r, reading, item_members);
  DialogItem& item = reading.item;
  if (!seen.has("id")) r.fail("an item needs an \"id\"");
  if (!seen.has("kind")) r.fail("an item needs a \"kind\"");
  if (item.id.empty()) r.fail_at(seen.at("id"), "an item's id can't be empty");
  if (!d.ids.insert(item.id).second)
    r.fail_at(seen.at("id"), "the item id \"" + cp1251::to_utf8(item.id) + "\" is given twice");

  const std::string& kind = reading.kind;
  if (kind == "text")
    item.kind = ItemKind::text;
  else if (kind == "integer")
    item.kind = ItemKind::integer;
  else if (kind == "real")
    item.kind = ItemKind::real;
  else if (kind == "list")
    item.kind = ItemKind::list;
  else
    r.fail_at(seen.at("kind"), "unknown kind \"" + kind + "\" (text, integer, real or list)");
  // The place is taken now, since `seen` is gone when this function ends. The item itself is added
  // as the last step; a failure between the two ends the whole reading, so the lists stay in step.
  d.kind_places.push_back(r.place_of(seen.at("kind")));

  // Even an empty "entries" is refused for the other kinds.
  if (seen.has("entries") && item.kind != ItemKind::list) r.fail_at(seen.at("entries"), "only a list item has entries");
  if (item.kind == ItemKind::list) {
    if (!seen.has("entries")) r.fail("a list item needs \"entries\"");
    item.entries = std::move(reading.entries);
  }

  // Without a "value" the item keeps the defaults of DialogItem.
  if (seen.has("value")) {
    const JsonReader::Mark& at = seen.at("value");
    const WrittenValue& v = reading.value;
    auto expected = [&](const char* what) {
      r.fail_at(at, std::string("expected ") + what + ", found " + JsonReader::kind_name(v.kind));
    };
    switch (item.kind) {
      case ItemKind::text:
        if (v.kind != JsonReader::Kind::text) expected("a text");
        if (has_control_character(v.text))
          r.fail_at(at, "a text item holds one line: its value can't hold a control character");
        {
          char32_t bad = 0;
          auto converted = cp1251::from_utf8(v.text, &bad);
          if (!converted) {
            char code[16];
            // The highest code point, U+10FFFF, takes eight characters and the terminator, well
            // within the buffer.
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(bad));
            r.fail_at(at, std::string("the character ") + code + " has no Windows-1251 byte");
          }
          item.text = std::move(*converted);
        }
        break;
      case ItemKind::integer:
      case ItemKind::list:
        if (v.kind != JsonReader::Kind::whole) expected("a whole number");
        if (!v.whole_fits) r.fail_at(at, v.number < 0 ? "the number is too small" : "the number is too large");
        item.integer = static_cast<int>(v.whole);
        // The selection counts from 0: with three entries, 2 is accepted and 3 refused. 0 is
        // accepted even for an empty list. Negative values are caught first, as the cast would
        // turn them into huge ones.
        if (item.kind == ItemKind::list &&
            (item.integer < 0 || (item.integer > 0 && static_cast<std::size_t>(item.integer) >= item.entries.size())))
          r.fail_at(at, "the selected entry lies outside the list");
        break;
      case ItemKind::real:
        // A whole number is fine for a real item too: 5 is stored as 5.0.
        if (v.kind != JsonReader::Kind::whole && v.kind != JsonReader::Kind::real) expected("a number");
        item.real = v.number;
        break;
    }
  }
  d.definition.items.push_back(std::move(item));
}

const std::vector<Member<DefinitionReading>> definition_members = {
    {"title", [](JsonReader& r, DefinitionReading& d) { r.text(d.definition.title); }},
    {"items", [](JsonReader& r, DefinitionReading& d) { r.array([&](std::size_t) { read_item(r, d); }); }},
};

}  // namespace

const char* kind_name(ItemKind kind) {
  switch (kind) {
    case ItemKind::text:
      return "text";
    case ItemKind::integer:
      return "integer";
    case ItemKind::real:
      return "real";
    case ItemKind::list:
      return "list";
  }
  return "?";
}

DialogDefinition parse_dialog_definition(InputText input, std::string_view host_path) {
  JsonReader r(input.name, input.text);
  r.skip_byte_order_mark();
  DefinitionReading d;
  d.definition.source = input.name;
  auto seen = read_members(r, d, definition_members);
  // Comes before the check of the plug-in's items, so that trouble in the text itself is reported
  // first.
  r.end();

  // Without a host path the file's own name decides which dialog this is. A dialog the plug-in
  // doesn't read is accepted with whatever items it has.
  if (const ReadDialog* read = dialog_read_by_plugin(host_path.empty() ? input.name : host_path)) {
    const auto& items = d.definition.items;
    for (std::size_t k = 0; k < read->count; ++k) {
      const ReadItem& wanted = read->items[k];
      std::size_t i = 0;
      while (i < items.size() && items[i].id != wanted.id) ++i;
      auto as_kind = [](ItemKind kind) {
        return std::string(kind == ItemKind::integer ? "an " : "a ") + kind_name(kind) + " item";
      };
      std::string id(wanted.id);
      if (i == items.size()) {
        std::string problem = "the item " + id + " is missing: the plug-in reads it as " + as_kind(wanted.kind);
        // With no "items" member at all there is no place to point at, so the problem is reported
        // without that mark.
        if (seen.has("items")) r.fail_at(seen.at("items"), problem);
        r.fail(problem);
      }
      if (items[i].kind != wanted.kind)
        r.fail_at(d.kind_places[i],
                  id + " is " + as_kind(items[i].kind) + " here, but the plug-in reads it as " + as_kind(wanted.kind));
    }
  }
  // A member of a local variable is not moved on return by itself; without std::move the
  // definition would be copied.
  return std::move(d.definition);
}

}  // namespace sim
