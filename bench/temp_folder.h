#pragma once
// A driver's own temporary folder, removed with everything in it on every way out of main.
#include <unistd.h>

#include <filesystem>
#include <string>

class TempFolder {
 public:
  // prefix: "/tmp/NAME-"; false when the folder cannot be made (errno says why).
  bool Make(const std::string& prefix) {
    std::string pattern = prefix + "XXXXXX";
    if (!mkdtemp(pattern.data())) return false;
    fPath = pattern;
    return true;
  }
  ~TempFolder() {
    std::error_code ec;
    if (!fPath.empty()) std::filesystem::remove_all(fPath, ec);
  }
  TempFolder() = default;
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return fPath; }

 private:
  std::string fPath;
};
