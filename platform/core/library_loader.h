#pragma once
// Loading a shared library from an absolute path (never through the library search path) and
// binding one of its symbols.
#include <string>

namespace tav {

class TLibrary {
 public:
  TLibrary() = default;
  // Loaded libraries stay loaded until the process ends (callers may hold bound functions).
  ~TLibrary() = default;
  TLibrary(const TLibrary&) = delete;
  TLibrary& operator=(const TLibrary&) = delete;

  // False for a relative path, a missing file or a file that does not load; Error() says why.
  bool Load(const std::string& absolutePath);
  bool Loaded() const { return fHandle != nullptr; }
  // The symbol's address, or nullptr when it is absent (or nothing is loaded).
  void* Symbol(const char* name) const;
  template <class F>
  F Function(const char* name) const {
    return reinterpret_cast<F>(Symbol(name));
  }
  const std::string& Error() const { return fError; }

 private:
  void* fHandle = nullptr;
  std::string fError;
};

// The folder of the running executable, with trailing '/'; empty when unknown.
std::string ExecutableFolder();

// The absolute path of a file that comes with the program (its library, its helper): beside the
// executable, as in the build tree, else in the installed layout's own folder for them
// (lib/tavrolin/ beside bin/), both found from the executable, never through a search path.
// The path beside the executable when neither holds it; empty when the executable is unknown.
std::string ProgramFile(const std::string& name);

}  // namespace tav
