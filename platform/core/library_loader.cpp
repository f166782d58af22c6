/*
 * Wraps dlopen and dlsym in TLibrary, and finds files that come with the program from the
 * executable's own location, read through /proc/self/exe. Load refuses a second load and any path
 * not starting with '/', then loads with every symbol bound at once and kept local. The handle is
 * never closed. ProgramFile builds on ExecutableFolder.
 */
#include "platform/core/library_loader.h"

#include <climits>
#include <dlfcn.h>
#include <unistd.h>

namespace tav {

bool TLibrary::Load(const std::string& absolutePath) {
  fError.clear();
  if (fHandle) {
    fError = "a library is already loaded";
    return false;
  }
  // dlopen searches the library path for any name without a slash; an absolute path never is.
  if (absolutePath.empty() || absolutePath[0] != '/') {
    fError = "not an absolute path: " + absolutePath;
    return false;
  }
  fHandle = ::dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!fHandle) {
    const char* e = ::dlerror();
    fError = e ? e : "dlopen failed";
    return false;
  }
  return true;
}

void* TLibrary::Symbol(const char* name) const {
  if (!fHandle || !name) return nullptr;
  return ::dlsym(fHandle, name);
}

std::string ExecutableFolder() {
  char buf[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the count n; for example
  // /opt/t/bin/tav yields the folder /opt/t/bin/ with its trailing slash.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path(buf, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ProgramFile(const std::string& name) {
  const std::string folder = ExecutableFolder();
  if (folder.empty()) return {};
  const std::string beside = folder + name;
  if (::access(beside.c_str(), F_OK) == 0) return beside;
#ifdef TAV_INSTALLED_FILES_FROM_BIN
  const std::string installed = folder + TAV_INSTALLED_FILES_FROM_BIN "/" + name;
  if (::access(installed.c_str(), F_OK) == 0) return installed;
#endif
  // When neither place holds the file, the path beside the executable is still returned, so
  // callers always get the build-tree location.
  return beside;
}

}  // namespace tav
