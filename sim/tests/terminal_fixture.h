// The engineer's tests' fixture: a dialog that takes whatever its items allow, and a
// person at a terminal typing given lines.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugin/text/cp1251.h"
#include "sim/engineer/engineer.h"
#include "tests/support/test_support.h"

namespace engineer_test {

inline sim::DialogItem list_item(const std::string& id, std::vector<std::string> entries, bool sensitive = true) {
  sim::DialogItem item;
  item.id = id;
  item.kind = sim::ItemKind::list;
  for (const std::string& entry : entries) item.entries.push_back(test::cp(entry));
  item.sensitive = sensitive;
  return item;
}

inline sim::DialogItem plain_item(const std::string& id, sim::ItemKind kind, const std::string& label = "") {
  sim::DialogItem item;
  item.id = id;
  item.kind = kind;
  item.label = test::cp(label);
  return item;
}

// A dialog that takes every value its item's kind allows and records what it was given.
class FakeDialog : public sim::DialogControl {
 public:
  std::vector<sim::DialogItem> items_;
  std::vector<std::string> done;  // "ITEM=value", "ok", "cancel"
  bool ended_ = false;
  std::string file_ = "D:\\application\\zema.dlg", title_ = "Route";

  const std::string& file() const override { return file_; }
  std::string base_name() const override { return "zema.dlg"; }
  const std::string& title() const override { return title_; }
  const std::vector<sim::DialogItem>& items() const override { return items_; }
  std::optional<std::string> set(const std::string& id, const sim::ScriptValue& value) override {
    for (sim::DialogItem& item : items_) {
      if (item.id != id) continue;
      std::string shown;
      switch (value.kind) {
        case sim::ScriptValue::Kind::integer:
          shown = std::to_string(value.integer);
          item.integer = static_cast<int>(value.integer);
          break;
        case sim::ScriptValue::Kind::real: {
          char buf[32];
          std::snprintf(buf, sizeof buf, "%g", value.real);
          shown = std::string("real ") + buf;
          break;
        }
        case sim::ScriptValue::Kind::text:
          shown = "text " + cp1251::to_utf8(value.text);
          break;
      }
      done.push_back(id + "=" + shown);
      return std::nullopt;
    }
    return "no item " + id;
  }
  void ok() override {
    done.push_back("ok");
    ended_ = true;
  }
  void cancel() override {
    done.push_back("cancel");
    ended_ = true;
  }
  bool ended() const override { return ended_; }
};

// A person typing `input`: what the engineer shows, and the problems it tells.
struct Terminal {
  explicit Terminal(const std::string& input) : in(std::tmpfile()), out(std::tmpfile()) {
    std::fwrite(input.data(), 1, input.size(), in);
    std::rewind(in);
    engineer = sim::make_interactive_engineer(in, out, [this](const std::string& p) { problems.push_back(p); });
  }
  ~Terminal() {
    engineer.reset();
    std::fclose(in);
    std::fclose(out);
  }
  std::string shown() {
    std::fflush(out);
    std::rewind(out);
    std::string text;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) text.append(buf, n);
    return text;
  }
  std::FILE* in;
  std::FILE* out;
  std::vector<std::string> problems;
  std::unique_ptr<sim::Engineer> engineer;
};

// The route dialog of the plug-in, its items as the bundled definition has them.
inline FakeDialog route_dialog() {
  FakeDialog dialog;
  dialog.items_ = {plain_item("MARSHRUT", sim::ItemKind::text, "Имя маршрута"),
                   list_item("WORK_ZONE", {"01", "02", "03"}),
                   list_item("PATH_ZONE", {"01", "02", "03", "04", "05", "06"}),
                   plain_item("NUM_POINTS", sim::ItemKind::integer),
                   list_item("PROCESS_CODE", {"S - клепка", "D - сверление"}),
                   plain_item("DLINA", sim::ItemKind::real),
                   list_item("DL_ZAKL", {"9.5", "11.0"}),
                   list_item("ADD_CODE", {"A", "B"}, false)};
  return dialog;
}

}  // namespace engineer_test
