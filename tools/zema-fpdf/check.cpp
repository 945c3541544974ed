// The file's texts as UTF-8 (check itself: check_command.cpp).
#include "commands.h"
#include "plugin/text/cp1251.h"

namespace zema_fpdf {

std::string utf8(const std::string& bytes) { return cp1251::to_utf8(bytes); }

}  // namespace zema_fpdf
