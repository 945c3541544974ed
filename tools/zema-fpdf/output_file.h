// Where every command of zema-fpdf writes its output file: written whole or not at all.
// The bytes go to a new temporary file in the target's own folder, which is renamed over
// the target once every byte is written and on the disk; until then the target stays as
// it was, and a write that fails (a full disk, a size limit) leaves it so and removes
// the temporary file. The target is replaced, never written through: a symbolic link
// there is replaced by the file (what it pointed to is left alone), a file with other
// hard links gets a new one beside them (the other names keep their content). A target
// that is neither a file nor a link nor missing (a folder, a FIFO, a device, a socket)
// is refused before anything is written, without opening it, so that nothing blocks on
// a FIFO. A path of "-" or none is standard output.
#pragma once

#include <memory>
#include <ostream>
#include <string>

namespace zema_fpdf {

class OutputFile {
 public:
  OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // removes the temporary file of an output not committed

  // Makes the temporary file for `path` (or takes standard output); false with `error`
  // set (what the target is, or why its folder takes no file) when it can't.
  bool open(const std::string& path, std::string& error);
  std::ostream& stream();
  bool to_standard_output() const;

  // Every byte on the disk and the temporary file renamed over the target (standard
  // output flushed); false with `error` set, the target as it was, when that fails.
  bool commit(std::string& error);

 private:
  struct File;
  std::unique_ptr<File> file_;
};

}  // namespace zema_fpdf
