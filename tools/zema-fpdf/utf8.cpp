// The file's texts as UTF-8.
#include "plugin/text/cp1251.h"
#include "tools/zema-fpdf/commands.h"

namespace zema_fpdf {

std::string utf8(const std::string& bytes) { return cp1251::to_utf8(bytes); }

}  // namespace zema_fpdf
