// What happens in a run, as the engineer sees it: on standard output in UTF-8 unless
// quiet, and as JSON Lines (one event per line) when a transcript file is given.
#pragma once

#include <array>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "sim/data/dialog_definition.h"
#include "sim/engineer/engineer.h"

namespace sim {

class Transcript {
 public:
  // Either may be null. Texts handed in are Windows-1251, problems UTF-8.
  Transcript(std::FILE* human, std::ostream* events) : human_(human), events_(events) {}

  void run_start(int run);
  void status(std::string_view text);
  void message_box(std::string_view text);
  void dialog(const std::string& file, int response, const std::vector<DialogItem>& items);
  void message_dialog(const MessageDialogRequest& request, int response);
  void selection(const SelectionRequest& request, const std::vector<std::array<int, 3>>& mask, int response,
                 const std::vector<std::string>& picked);
  void menu(const MenuRequest& request, int result);
  // An injected fault that took effect; a C runtime call's fault has no status.
  void fault(std::string_view operation, int call, std::optional<int> status);
  void contract(const std::string& problem);
  void script(const std::string& problem);
  void run_end(int run, std::string_view status_line);
  void plugin_output(std::string_view text);  // what the plug-in prints on standard output

  std::FILE* human() const { return human_; }

 private:
  void human_line(const std::string& utf8);
  std::FILE* human_;
  std::ostream* events_;
};

}  // namespace sim
