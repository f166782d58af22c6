#pragma once
// The system's data folders of the XDG base-directory rules.
#include <string>
#include <vector>

namespace tav {

// The folders of $XDG_DATA_DIRS in their order (default /usr/local/share:/usr/share); relative
// entries, invalid by the base-directory rules, are ignored.
std::vector<std::string> XdgDataDirs();

}  // namespace tav
