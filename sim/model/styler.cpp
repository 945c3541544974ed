// An open styler dialog on the simulated host (sim/model/styler.h), and the operations
// that create one and read and set its items.
#include "sim/model/styler.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "plugin/text/cp1251.h"
#include "sim/model/host.h"
#include "sim/model/operations.h"

namespace sim {

namespace {

// Both the id and the reason must match: a row with the null object's id but another reason counts
// as an ordinary row.
bool is_end_row(const UF_STYLER_callback_info_t& row) {
  return row.object_id && std::strcmp(row.object_id, UF_STYLER_NULL_OBJECT) == 0 && row.reason == UF_STYLER_NO_REASON;
}

}  // namespace

// Accepts a table only when its first end row is also its last row; problem is written only on
// refusal. With a count of 3 and the end row at index 1, the text names row 2 against 3.
bool callback_table_valid(const UF_STYLER_callback_info_t* table, int rows, std::string& problem) {
  if (!table || rows < 1) {
    problem = "a callback table needs at least its end row (count " + std::to_string(rows) + ")";
    return false;
  }
  for (int i = 0; i < rows; ++i) {
    if (is_end_row(table[i])) {
      if (i == rows - 1) return true;
      problem = "the callback table's end row is row " + std::to_string(i + 1) + " but the count handed over is " +
                std::to_string(rows);
      return false;
    }
    // run_callback compares the ids with strcmp and no null check of its own, so a row without an
    // id must be stopped here.
    if (!table[i].object_id) {
      problem = "row " + std::to_string(i + 1) + " of the callback table has no item id";
      return false;
    }
  }
  problem = "the callback table has no end row within the " + std::to_string(rows) + " rows handed over";
  return false;
}

// The table is kept by pointer, not copied, so it has to outlive the dialog. create_dialog meets
// this by keeping the dialog within its own call.
StylerDialog::StylerDialog(Host& host, int id, std::string file, DialogDefinition definition,
                           const UF_STYLER_callback_info_t* table, int rows, void* client_data)
    : host_(host),
      id_(id),
      file_(std::move(file)),
      definition_(std::move(definition)),
      table_(table),
      rows_(rows),
      client_data_(client_data) {}

// Cuts after the last backslash, slash or colon, so C:\forms\a.dlg gives a.dlg. A name without any
// of them comes back whole, and one that ends in a separator gives an empty text.
std::string StylerDialog::base_name() const {
  std::size_t cut = file_.find_last_of("\\/:");
  return cut == std::string::npos ? file_ : file_.substr(cut + 1);
}

// The pointer leads into definition_.items, so changes through it are changes to the dialog. If
// two items share an id, the first is found.
DialogItem* StylerDialog::item(const char* id) {
  if (!id) return nullptr;
  for (DialogItem& i : definition_.items)
    if (i.id == id) return &i;
  return nullptr;
}

// The plug-in gets a copy, so a later change to the item leaves the handed text alone. Earlier
// pointers must survive later additions, since ask gathers many of them for one list:
// handed_texts_ must not move its elements as it grows.
char* StylerDialog::hand_out_text(const std::string& text) {
  handed_texts_.push_back(text);
  return handed_texts_.back().data();
}

// Runs the first row that matches both id and reason and has a callback; a matching row without
// one is passed over. The last row is left out as the end row, which callback_table_valid has
// checked. An empty result means no callback ran, which ok and cancel treat differently from a
// callback that returned 0.
std::optional<int> StylerDialog::run_callback(const char* item_id, int reason, int value) {
  for (int i = 0; i + 1 < rows_; ++i) {
    const UF_STYLER_callback_info_t& row = table_[i];
    if (row.reason != reason || std::strcmp(row.object_id, item_id) != 0 || !row.callback) continue;
    event_ = {};
    event_.item_id = row.object_id;
    event_.reason = reason;
    event_.item_attr = UF_STYLER_VALUE;
    event_.value.integer = value;
    return row.callback(id_, client_data_, &event_);
  }
  return std::nullopt;
}

int StylerDialog::ask(UF_STYLER_item_value_type_p_t value) {
  DialogItem* it = item(value->item_id);
  if (!it) return status::no_such_item;
  switch (value->item_attr) {
    case UF_STYLER_SENSITIVITY:
      value->value.integer = it->sensitive ? 1 : 0;
      return 0;
    case UF_STYLER_VALUE:
      switch (it->kind) {
        case ItemKind::text:
          value->value.string = hand_out_text(it->text);
          break;
        case ItemKind::integer:
        case ItemKind::list:
          value->value.integer = it->integer;
          break;
        case ItemKind::real:
          value->value.real = it->real;
          break;
      }
      value->count = 1;
      return 0;
    case UF_STYLER_LIST_VALUE: {
      if (it->kind != ItemKind::list) return status::no_such_item;
      // The pointer array is stored with the dialog so that it outlives this call. data() is taken
      // only after the last push_back, because growth may move the array. Three entries give four
      // pointers, the last null, and a count of 3.
      std::vector<char*>& list = handed_lists_.emplace_back();
      for (const std::string& entry : it->entries) list.push_back(hand_out_text(entry));
      list.push_back(nullptr);
      value->value.strings = list.data();
      value->count = static_cast<int>(it->entries.size());
      return 0;
    }
    default:
      return status::no_such_item;
  }
}

// The plug-in's way to change an item: unlike set, it also changes an item that is switched off,
// and it runs no callback.
int StylerDialog::apply(const UF_STYLER_item_value_type_t& value) {
  DialogItem* it = item(value.item_id);
  if (!it) return status::no_such_item;
  switch (value.item_attr) {
    case UF_STYLER_SENSITIVITY:
      it->sensitive = value.value.integer != 0;
      return 0;
    case UF_STYLER_VALUE:
      switch (it->kind) {
        case ItemKind::text:
          it->text = value.value.string ? value.value.string : "";
          break;
        case ItemKind::integer:
          it->integer = value.value.integer;
          break;
        case ItemKind::real:
          it->real = value.value.real;
          break;
        case ItemKind::list:
          // The negative test comes first, since the cast would turn -1 into a huge number. An
          // empty list refuses every index.
          if (value.value.integer < 0 || static_cast<std::size_t>(value.value.integer) >= it->entries.size())
            return status::bad_argument;
          it->integer = value.value.integer;
          break;
      }
      return 0;
    case UF_STYLER_LIST_VALUE: {
      if (it->kind != ItemKind::list) return status::no_such_item;
      if (value.count < 0 || (value.count > 0 && !value.value.strings)) return status::bad_argument;
      std::vector<std::string> entries;
      for (int i = 0; i < value.count; ++i) entries.emplace_back(value.value.strings[i] ? value.value.strings[i] : "");
      it->entries = std::move(entries);
      // The old choice may lie outside the new entries, so it returns to the first. After an empty
      // list is set the index is 0 too, with no entry behind it.
      it->integer = 0;
      return 0;
    }
    default:
      return status::no_such_item;
  }
}

// The engineer's way to change an item: an empty result means it was taken, a text says why not.
// Only a list choice runs a callback.
std::optional<std::string> StylerDialog::set(const std::string& id, const ScriptValue& value) {
  DialogItem* it = item(id.c_str());
  if (!it) return "the dialog has no item " + cp1251::to_utf8(id);
  if (!it->sensitive) return "the item " + cp1251::to_utf8(id) + " is switched off and can't be changed";
  switch (it->kind) {
    case ItemKind::text:
      if (value.kind != ScriptValue::Kind::text) return "the item " + cp1251::to_utf8(id) + " takes a text";
      // A text item holds one line, as a host's single-line field does: a line break
      // typed into a route name would forge records.
      for (char c : value.text) {
        // Cyrillic letters in CP1251 lie above 0x7f and are negative where char is signed, so
        // without this cast they would count as below 0x20 and be refused.
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
          char code[8];
          std::snprintf(code, sizeof code, "U+%04X", byte);
          return "the item " + cp1251::to_utf8(id) + " holds one line: it can't take the control character " + code;
        }
      }
      it->text = value.text;
      return std::nullopt;
    case ItemKind::integer:
      if (value.kind != ScriptValue::Kind::integer || value.integer < INT32_MIN || value.integer > INT32_MAX)
        return "the item " + cp1251::to_utf8(id) + " takes a 32-bit whole number";
      it->integer = static_cast<int>(value.integer);
      return std::nullopt;
    case ItemKind::real:
      if (value.kind == ScriptValue::Kind::text) return "the item " + cp1251::to_utf8(id) + " takes a number";
      // A whole number is accepted for a real item: 5 is stored as 5.0.
      it->real = value.kind == ScriptValue::Kind::real ? value.real : static_cast<double>(value.integer);
      return std::nullopt;
    case ItemKind::list: {
      int index = -1;
      if (value.kind == ScriptValue::Kind::text) {
        // The text must match an entry exactly, and among equal entries the first is chosen.
        for (std::size_t i = 0; i < it->entries.size(); ++i)
          if (it->entries[i] == value.text) {
            index = static_cast<int>(i);
            break;
          }
        if (index < 0)
          return "the list " + cp1251::to_utf8(id) + " has no entry \"" + cp1251::to_utf8(value.text) + "\"";
      } else if (value.kind == ScriptValue::Kind::integer && value.integer >= 0 &&
                 static_cast<std::uint64_t>(value.integer) < it->entries.size()) {
        index = static_cast<int>(value.integer);
      } else {
        return "the list " + cp1251::to_utf8(id) + " has " + std::to_string(it->entries.size()) +
               " entries; pick one by its index from 0 or by its text";
      }
      // The index is stored before the callback runs, so a callback that asks for the list's value
      // sees the new choice. Its result is ignored, and it runs even when the same entry is picked
      // again.
      it->integer = index;
      run_callback(it->id.c_str(), UF_STYLER_ACTIVATE_REASON, index);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// The dialog ends if there is no callback or if it returns 1; after any other result this method
// leaves it open.
void StylerDialog::ok() {
  std::optional<int> result = run_callback(UF_STYLER_DIALOG_INDEX, UF_STYLER_OK_REASON, 0);
  if (!result || *result == 1) end(UF_UI_OK);
}

void StylerDialog::cancel() {
  std::optional<int> result = run_callback(UF_STYLER_DIALOG_INDEX, UF_STYLER_CANCEL_REASON, 0);
  if (!result || *result == 1) end(UF_UI_CANCEL_RESPONSE);
}

}  // namespace sim

namespace sim {

// Blocks until the dialog has ended. The response is written only on the path that returns 0, and
// may be null.
int create_dialog(Host& host, const char* dialog_file, UF_STYLER_callback_info_t* table, int row_count,
                  void* client_data, int* response) {
  std::string problem;
  if (!callback_table_valid(table, row_count, problem)) {
    host.contract_breach(problem);
    return status::bad_callback_table;
  }
  if (!dialog_file) return status::bad_argument;
  int failure = 0;
  std::optional<DialogDefinition> definition = host.find_dialog(dialog_file, &failure);
  if (!definition) return failure;
  // Read now, because the definition is moved into the dialog below.
  bool bundled = is_bundled(*definition);

  StylerDialog dialog(host, host.new_dialog_id(), dialog_file, std::move(*definition), table, row_count, client_data);
  // The host must know the dialog before the constructor callback runs: the plug-in sets up its
  // items there through the dialog id, which set_dialog_value looks up in the host.
  host.dialog_opened(&dialog);
  dialog.run_callback(UF_STYLER_DIALOG_INDEX, UF_STYLER_CONSTRUCTOR_REASON, 0);
  host.engineer().run_dialog(dialog);
  // A dialog left open is cancelled as the engineer would do it, so the plug-in's cancel callback
  // runs. If that callback keeps it open, it is ended regardless, so there is a response to
  // report.
  if (!dialog.ended()) {
    dialog.cancel();
    if (!dialog.ended()) dialog.end(UF_UI_CANCEL_RESPONSE);
  }
  // The host was given the address of a local object, so it must let go of it before this function
  // returns.
  host.dialog_closed();
  host.transcript().dialog(dialog_file, dialog.response(), dialog.items(), bundled);
  if (response) *response = dialog.response();
  return 0;
}

int ask_dialog_value(Host& host, int dialog_id, UF_STYLER_item_value_type_p_t value) {
  if (!value) return status::bad_argument;
  StylerDialog* dialog = host.dialog(dialog_id);
  if (!dialog) return status::no_such_dialog;
  // The answer is written into the caller's own struct. Texts and lists in it point into the
  // dialog's storage and must not be used after the dialog is gone.
  return dialog->ask(value);
}

int set_dialog_value(Host& host, int dialog_id, UF_STYLER_item_value_type_p_t value) {
  if (!value) return status::bad_argument;
  StylerDialog* dialog = host.dialog(dialog_id);
  if (!dialog) return status::no_such_dialog;
  return dialog->apply(*value);
}

}  // namespace sim
