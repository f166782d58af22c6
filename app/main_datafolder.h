#pragma once
// The program's data folder ($XDG_CONFIG_HOME/Tavrolin, by default ~/.config/Tavrolin) with
// Tavrolin.ini, RejectedCameraString.ini and the render cache folder Cache.
#include <memory>
#include <string>

#include "platform/core/tinifile.h"

// The user's configuration folder without trailing '/': $XDG_CONFIG_HOME when it is an absolute
// path, else $HOME/.config (HOME from the environment, else the password database). Empty when
// neither is known.
std::string GetIniDataFolder();

// What start-up makes of the data folder. Without a folder (none known, or it cannot be made)
// both ini objects are null and CacheFolder is empty: nothing is read or written and the render
// cache is off. CacheFolder is also empty when the data folder exists but Cache cannot be made.
struct DataFolderSetup {
  std::string DataFolder;   // ".../Tavrolin", empty when none
  std::string CacheFolder;  // ".../Tavrolin/Cache" with links resolved (no trailing slash), empty when none
  std::unique_ptr<TIniFile> MainIni;      // Tavrolin.ini
  std::unique_ptr<TIniFile> RejectedIni;  // RejectedCameraString.ini, deleted before it is opened
};

// Start-up step: creates <base>/Tavrolin and its Cache folder when missing, removes the
// temporaries that an ini write of a killed copy left, deletes the old rejected-camera file and
// opens both ini objects. base is GetIniDataFolder() in the program.
DataFolderSetup SetUpDataFolder(const std::string& base);

constexpr const char* kDataFolderName = "Tavrolin";
constexpr const char* kMainIniName = "Tavrolin.ini";
constexpr const char* kRejectedIniName = "RejectedCameraString.ini";
constexpr const char* kCacheFolderName = "Cache";
