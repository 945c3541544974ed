#include "sim/data/dialog_definition.h"

#include <set>

namespace sim {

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

DialogDefinition parse_dialog_definition(InputText input) {
  JsonInput in(std::move(input));
  using P = Json::json_pointer;
  const P root;
  in.object(root);
  in.only_keys(root, {"title", "items"});

  DialogDefinition definition;
  definition.source = in.name();
  if (in.root().contains("title")) definition.title = in.text(root / "title");
  if (!in.root().contains("items")) return definition;

  const Json& items = in.array(root / "items");
  std::set<std::string> ids;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const P at = root / "items" / i;
    in.object(at);
    in.only_keys(at, {"id", "kind", "value", "entries"});
    if (!items[i].contains("id")) in.fail(at, "an item needs an \"id\"");
    if (!items[i].contains("kind")) in.fail(at, "an item needs a \"kind\"");

    DialogItem item;
    item.id = in.text(at / "id");
    if (item.id.empty()) in.fail(at / "id", "an item's id can't be empty");
    if (!ids.insert(item.id).second) in.fail(at / "id", "the item id \"" + item.id + "\" is given twice");

    std::string kind = in.text(at / "kind");
    if (kind == "text")
      item.kind = ItemKind::text;
    else if (kind == "integer")
      item.kind = ItemKind::integer;
    else if (kind == "real")
      item.kind = ItemKind::real;
    else if (kind == "list")
      item.kind = ItemKind::list;
    else
      in.fail(at / "kind", "unknown kind \"" + kind + "\" (text, integer, real or list)");

    bool has_entries = items[i].contains("entries");
    if (has_entries && item.kind != ItemKind::list) in.fail(at / "entries", "only a list item has entries");
    if (item.kind == ItemKind::list) {
      if (!has_entries) in.fail(at, "a list item needs \"entries\"");
      const Json& entries = in.array(at / "entries");
      for (std::size_t e = 0; e < entries.size(); ++e) item.entries.push_back(in.text(at / "entries" / e));
    }

    if (items[i].contains("value")) {
      const P value = at / "value";
      switch (item.kind) {
        case ItemKind::text:
          item.text = in.text(value);
          break;
        case ItemKind::integer:
          item.integer = in.integer(value);
          break;
        case ItemKind::real:
          item.real = in.number(value);
          break;
        case ItemKind::list:
          item.integer = in.integer(value);
          if (item.integer < 0 || (item.integer > 0 && static_cast<std::size_t>(item.integer) >= item.entries.size()))
            in.fail(value, "the selected entry lies outside the list");
          break;
      }
    }
    definition.items.push_back(std::move(item));
  }
  return definition;
}

}  // namespace sim
