// A styler dialog's definition file: its title and items, as the host builds the
// dialog from them.
#pragma once

#include <string>
#include <vector>

#include "sim/data/input_text.h"

namespace sim {

enum class ItemKind { text, integer, real, list };

struct DialogItem {
  std::string id;
  std::string label;  // what the engineer reads beside it; may be empty
  ItemKind kind = ItemKind::text;
  std::string text;                  // a text item's value
  int integer = 0;                   // an integer item's value, or a list's selected index
  double real = 0;                   // a real item's value
  std::vector<std::string> entries;  // a list's entry texts
  bool sensitive = true;             // off: the engineer can't change it
};

struct DialogDefinition {
  std::string source;  // the file it came from
  std::string title;
  std::vector<DialogItem> items;
};

// Parses and checks a definition; throws InputError naming the file and place. The
// definition is of the dialog at `host_path` (default: the file's own name): for the two
// dialogs the plug-in opens (zema.dlg and fastspectrum.dlg, by base name in any case), it
// must give each item the plug-in reads with the kind the plug-in reads it as.
DialogDefinition parse_dialog_definition(InputText input, std::string_view host_path = {});

const char* kind_name(ItemKind kind);

}  // namespace sim
