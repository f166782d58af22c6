/*
 * Splits $XDG_DATA_DIRS at colons, falling back to the default list when it is unset or empty, and
 * keeps the absolute entries in order.
 */
#include "platform/core/xdg_data_dirs.h"

#include <cstdlib>

namespace tav {

std::vector<std::string> XdgDataDirs() {
  const char* env = std::getenv("XDG_DATA_DIRS");
  std::string dirs = env ? std::string(env) : std::string();
  if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
  std::vector<std::string> out;
  size_t at = 0;
  while (at <= dirs.size()) {
    const size_t colon = dirs.find(':', at);
    const std::string d = dirs.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
    // Empty pieces from doubled or trailing colons are skipped: "/a::b:" yields only "/a".
    if (!d.empty() && d[0] == '/') out.push_back(d);
    if (colon == std::string::npos) break;
    at = colon + 1;
  }
  return out;
}

}  // namespace tav
