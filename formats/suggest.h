// "Did you mean": the known name closest to one that is not known, for messages about a
// key, an item, a button or an instance name that has a typing mistake.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace formats {

// The known name nearest to `name` (letter case ignored; a swap of two neighbours counts
// as one edit), when it is near enough to be the one meant; empty otherwise.
std::string_view closest_name(std::string_view name, const std::vector<std::string_view>& known);

// " (did you mean \"NAME\"?)" for the closest known name, or "".
std::string did_you_mean(std::string_view name, const std::vector<std::string_view>& known);

}  // namespace formats
