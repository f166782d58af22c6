/*
 * Finds the ICC colour profiles installed under the XDG data folders and works out which one the
 * display uses. DataFolders gives the base folders, ColourDirectories turns them into the icc
 * folders that exist, and EnumColorProfiles walks each one with CollectProfiles.
 * DisplayProfilePath takes colord's answer first; otherwise it matches the X11 display profile's
 * bytes against the walked files.
 */
#include "platform/gui/monitor_profiles.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/core/file_bytes.h"
#include "platform/core/xdg_data_dirs.h"

namespace fs = std::filesystem;

namespace tav::colour {

namespace {

// An unset variable and an empty one both come back empty.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// The XDG base folders for data, the user's first.
std::vector<std::string> DataFolders() {
  std::vector<std::string> out;
  std::string home = Env("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is treated as unset, so the code falls back to HOME/.local/share.
  // With no HOME either, there is no user folder.
  if (home.empty() || home[0] != '/') {
    const std::string h = Env("HOME");
    home = h.empty() ? std::string() : h + "/.local/share";
  }
  if (!home.empty()) out.push_back(home);
  const std::vector<std::string> dirs = XdgDataDirs();
  out.insert(out.end(), dirs.begin(), dirs.end());
  return out;
}

}  // namespace

std::vector<std::string> ColourDirectories() {
  std::vector<std::string> out;
  for (std::string base : DataFolders()) {
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    for (const char* sub : {"/icc", "/color/icc"}) {
      const std::string d = base + sub;
      std::error_code ec;
      // Only folders that exist are kept, each once, in the order of the base folders.
      if (fs::is_directory(d, ec) && std::find(out.begin(), out.end(), d) == out.end()) out.push_back(d);
    }
  }
  return out;
}

namespace {
// Packages install their profiles in subfolders of a colour folder (colord/, ghostscript/, ...).
constexpr int kMaxProfileDepth = 3;

// Compares whole path components, so /usr/share/icc/colord is inside /usr/share/icc but
// /usr/share/iccx is not.
bool Inside(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p)
    if (p == path.end() || *p != *r) return false;
  return true;
}

// The files of dir by name, then its subfolders by name, depth levels down. A linked folder is
// entered only when it leads to a place inside root.
void CollectProfiles(const fs::path& dir, const std::string& shown, const fs::path& root, int depth,
                     std::vector<InstalledProfile>& out) {
  std::vector<std::string> files, folders;
  std::error_code ec;
  // A listing error quietly ends this folder's listing and keeps what was found so far.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fe;
    const std::string name = it->path().filename().string();
    if (it->is_directory(fe)) {
      // Folders at depth 3 are not entered, so files are listed down to three subfolder levels
      // below a colour folder. This also bounds links that point back up inside root.
      if (depth >= kMaxProfileDepth) continue;
      if (it->is_symlink(fe)) {
        // A link that cannot be resolved is skipped, as is one that leads outside root.
        const fs::path target = fs::canonical(it->path(), fe);
        if (fe || !Inside(target, root)) continue;
      }
      folders.push_back(name);
    } else if (it->is_regular_file(fe)) {
      files.push_back(name);
    }
  }
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  for (const std::string& n : files) out.push_back({shown, n, shown + "/" + n});
  for (const std::string& n : folders) CollectProfiles(dir / n, shown + "/" + n, root, depth + 1, out);
}
}  // namespace

std::vector<InstalledProfile> EnumColorProfiles() {
  std::vector<InstalledProfile> out;
  for (const std::string& dir : ColourDirectories()) {
    std::error_code ec;
    // The root is made canonical so that Inside compares it against canonical link targets. A
    // folder that cannot be resolved is skipped, and the shown names keep the unresolved path.
    const fs::path root = fs::canonical(dir, ec);
    if (!ec) CollectProfiles(dir, dir, root, 0, out);
  }
  return out;
}

std::string DisplayProfilePath(const std::vector<InstalledProfile>& installed) {
  std::string colord = ColordDisplayProfilePath();
  if (!colord.empty()) return colord;
  const std::vector<unsigned char> x11 = X11DisplayProfileBytes();
  if (x11.empty()) return {};
  for (const InstalledProfile& p : installed) {
    std::error_code ec;
    // The size is checked first, so only files as long as the X11 profile are read. The first
    // byte-equal file in enumeration order wins.
    if (fs::file_size(p.path, ec) != x11.size() || ec) continue;
    std::vector<uint8_t> bytes;
    if (tav::ReadFileBytes(p.path, bytes, x11.size()) && std::equal(bytes.begin(), bytes.end(), x11.begin(), x11.end()))
      return p.path;
  }
  return {};
}

}  // namespace tav::colour
