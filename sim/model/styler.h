// An open styler dialog on the simulated host: its items, its callback table, and what
// the engineer and the callbacks do with them.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "host/host_api.h"
#include "sim/engineer/engineer.h"

namespace sim {

class Host;

class StylerDialog : public DialogControl {
 public:
  StylerDialog(Host& host, int id, std::string file, DialogDefinition definition,
               const UF_STYLER_callback_info_t* table, int rows, void* client_data);

  int id() const { return id_; }
  int response() const { return response_; }

  // Runs the callback of a row for (item, reason), if the table has one; its result, or
  // nullopt when there is none.
  std::optional<int> run_callback(const char* item, int reason, int value);

  // Ends the dialog with a response, as the host does after OK or cancel.
  void end(int response) {
    ended_ = true;
    response_ = response;
  }

  // The operations UF_STYLER_ask_value and UF_STYLER_set_value on this dialog.
  int ask(UF_STYLER_item_value_type_p_t value);
  int apply(const UF_STYLER_item_value_type_t& value);

  // DialogControl
  const std::string& file() const override { return file_; }
  std::string base_name() const override;
  const std::string& title() const override { return definition_.title; }
  const std::vector<DialogItem>& items() const override { return definition_.items; }
  std::optional<std::string> set(const std::string& item, const ScriptValue& value) override;
  void ok() override;
  void cancel() override;
  bool ended() const override { return ended_; }

 private:
  DialogItem* item(const char* id);
  char* hand_out_text(const std::string& text);

  Host& host_;
  int id_;
  std::string file_;
  DialogDefinition definition_;
  const UF_STYLER_callback_info_t* table_;
  int rows_;
  void* client_data_;
  bool ended_ = false;
  int response_ = UF_UI_CANCEL_RESPONSE;
  UF_STYLER_item_value_type_t event_{};
  // Texts handed to the plug-in by ask; they stay valid while the dialog is open.
  std::deque<std::string> handed_texts_;
  std::deque<std::vector<char*>> handed_lists_;
};

// Whether the callback table ends with its end row exactly at the row count handed over;
// when it does not, `problem` says why. Rows past the first end row are never read.
bool callback_table_valid(const UF_STYLER_callback_info_t* table, int rows, std::string& problem);

}  // namespace sim
