#pragma once
// The program's data folder ($XDG_CONFIG_HOME/Tavrolin, by default ~/.config/Tavrolin) with
// Tavrolin.ini and RejectedCameraString.ini, and its render cache ($XDG_CACHE_HOME/Tavrolin, by
// default ~/.cache/Tavrolin), kept apart from the settings as disposable data.
#include <memory>
#include <string>

#include "platform/core/tinifile.h"

// The user's configuration folder without trailing '/': $XDG_CONFIG_HOME when it is an absolute
// path, else $HOME/.config (HOME from the environment, else the password database). Empty when
// neither is known.
std::string GetIniDataFolder();
// The user's cache folder likewise: $XDG_CACHE_HOME when absolute, else $HOME/.cache.
std::string GetCacheBaseFolder();

// What start-up makes of the data folder. Without a folder (none known, or it cannot be made)
// both ini objects are null and CacheFolder is empty: nothing is read or written and the render
// cache is off. CacheFolder is also empty when the data folder exists but Cache cannot be made.
struct DataFolderSetup {
  std::string DataFolder;   // ".../Tavrolin", empty when none
  std::string CacheFolder;  // "<cache base>/Tavrolin" with links resolved (no trailing slash), empty when none
  std::unique_ptr<TIniFile> MainIni;      // Tavrolin.ini
  std::unique_ptr<TIniFile> RejectedIni;  // RejectedCameraString.ini, deleted before it is opened
};

// Start-up step: creates <base>/Tavrolin and <cacheBase>/Tavrolin when missing, removes the
// temporaries that an ini write of a killed copy left, deletes the old rejected-camera file and
// opens both ini objects. A cache at the old place, <base>/Tavrolin/Cache (a folder or a link to
// one), becomes <cacheBase>/Tavrolin when nothing is there yet; on another file system it stays
// where it is and a new cache is begun. An empty cacheBase gives no cache. base and cacheBase are
// GetIniDataFolder() and GetCacheBaseFolder() in the program.
DataFolderSetup SetUpDataFolder(const std::string& base, const std::string& cacheBase);

// What MoveOldCache did with <dataFolder>/Cache.
enum class OldCacheMove { None, Moved, LinkMoved, NewExists, OtherFileSystem, Failed };
OldCacheMove MoveOldCache(const std::string& oldCache, const std::string& newCache);

constexpr const char* kDataFolderName = "Tavrolin";
constexpr const char* kMainIniName = "Tavrolin.ini";
constexpr const char* kRejectedIniName = "RejectedCameraString.ini";
constexpr const char* kCacheFolderName = "Cache";  // the old place, inside the data folder
