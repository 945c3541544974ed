// The simulated host's input files are read as the formats read theirs: the text of a
// file and the error that tells why it can't be used (formats/input_text.h), under the
// host's own names.
#pragma once

#include "formats/input_text.h"

namespace sim {

using formats::InputError;
using formats::InputText;
using formats::max_input_file_bytes;
using formats::read_input_file;
using formats::RelativeReader;

}  // namespace sim
