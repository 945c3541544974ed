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
  // The temporary file, for a writer that writes only to a path it opens itself (the
  // kernel's STEP writer): it writes that file over, and commit() syncs and renames it as
  // it would what stream() took. Empty for standard output.
  const std::string& temporary_path() const;

  // Every byte on the disk, the temporary file not yet renamed; false with `error` set,
  // the target as it was, when that fails. Outputs that belong together (a table and
  // its note) are each synced before either is committed, so that a failure of one
  // leaves both as they were.
  bool sync(std::string& error);
  // Every byte on the disk (synced, if it was not) and the temporary file renamed over
  // the target (standard output flushed); false with `error` set, the target as it was,
  // when that fails.
  bool commit(std::string& error);

 private:
  struct File;
  std::unique_ptr<File> file_;
};

}  // namespace zema_fpdf
