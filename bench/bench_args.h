#pragma once
// Argument checks the benchmark drivers share: --help (or -h) prints the usage on standard output
// and ends with 0; a bad argument, a missing file or a damaged DNG prints a message and the usage
// on standard error and ends with 2. Folders given as arguments must exist: a driver makes its
// own folders inside them, never one named after a mistyped argument.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace bench {

class Args {
 public:
  // Ends the process with the usage when any argument asks for help.
  Args(int argc, char** argv, const char* name, const char* usage) : fName(name), fUsage(usage) {
    for (int i = 1; i < argc; ++i)
      if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
        std::fputs(fUsage, stdout);
        std::exit(0);
      }
  }

  [[noreturn]] void Fail(const std::string& problem) const {
    std::fprintf(stderr, "%s: %s\n%s", fName, problem.c_str(), fUsage);
    std::exit(2);
  }

  // A whole decimal number in [lo, hi]; what names it in the message.
  int Int(const char* text, int lo, int hi, const char* what) const {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno || end == text || *end || v < lo || v > hi)
      Fail(std::string(what) + " wants a number from " + std::to_string(lo) + " to " + std::to_string(hi) + ", not \"" +
           text + "\"");
    return int(v);
  }

  // The value after option i, or the usage when there is none.
  const char* Value(int argc, char** argv, int& i) const {
    if (i + 1 >= argc) Fail(std::string(argv[i]) + " wants a value");
    return argv[++i];
  }

  // An argument that looks like an option this driver does not know.
  void NoOption(const char* arg) const {
    if (arg[0] == '-' && arg[1]) Fail(std::string("unknown option ") + arg);
  }

  const std::string& File(const std::string& path) const {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) Fail(path + " is not a file");
    return path;
  }

  const std::string& Folder(const std::string& path) const {
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec)) Fail(path + " is not a folder (give one that exists)");
    return path;
  }

  // A file that could not be read as a DNG: the message alone, then status 2.
  [[noreturn]] void Damaged(const std::string& path, const std::string& why) const {
    std::fprintf(stderr, "%s: %s: %s\n", fName, path.c_str(), why.c_str());
    std::exit(2);
  }

 private:
  const char* fName;
  const char* fUsage;
};

}  // namespace bench
