#pragma once
// Where monitor profiles are installed and which one the display uses, in place of the
// Windows colour directory, its profile enumeration and the display's assigned profile.
#include <string>
#include <vector>

namespace tav::colour {

// The colour folders, the user's first: icc/ and color/icc/ under $XDG_DATA_HOME (default
// ~/.local/share), then under each folder of $XDG_DATA_DIRS (default /usr/local/share and
// /usr/share). Folders that do not exist are left out.
std::vector<std::string> ColourDirectories();

struct InstalledProfile {
  std::string directory;  // without trailing slash
  std::string fileName;
  std::string path;       // directory + "/" + fileName
};

// Every regular file of the colour folders and of their subfolders (a few levels down; linked
// folders only when they lead inside the same colour folder), no filtering by extension or
// content: folder by folder, in a folder its files by name before its subfolders. The same name
// may come more than once; the list of monitor profiles keeps the first valid one.
std::vector<InstalledProfile> EnumColorProfiles();

// The full path of the display's profile: the default profile colord assigns to the first
// display, else the file among installed whose bytes equal the X11 root window's _ICC_PROFILE
// property. Empty when neither is known.
std::string DisplayProfilePath(const std::vector<InstalledProfile>& installed);

// The two sources separately (empty when absent).
std::string ColordDisplayProfilePath();
std::vector<unsigned char> X11DisplayProfileBytes();

}  // namespace tav::colour
