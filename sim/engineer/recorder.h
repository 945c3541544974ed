// The recorder behind --record: an engineer that passes every request to another (a
// person at the terminal or in a browser) and writes what was answered as a script, so
// that `zema-host run SESSION --script FILE` replays the same run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/engineer/engineer.h"

namespace sim {

class RecordingEngineer : public Engineer {
 public:
  // Throws InputError when the file can't be written. The script is written anew after
  // every answer, so that what was answered stays even if the program is ended.
  RecordingEngineer(Engineer& answers, std::string path);
  ~RecordingEngineer() override;

  void run_dialog(DialogControl& dialog) override;
  int answer_message_dialog(const MessageDialogRequest& request) override;
  SelectionAnswer answer_selection(const SelectionRequest& request) override;
  MenuAnswer answer_menu(const MenuRequest& request) override;
  void finish() override;

  // The script so far, as written to the file.
  std::string script() const;

 private:
  struct Steps;
  void write();
  Engineer& answers_;
  std::string path_;
  std::unique_ptr<Steps> steps_;
  int depth_ = 0;
  bool write_failed_ = false;
};

}  // namespace sim
