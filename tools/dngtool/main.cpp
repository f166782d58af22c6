/*
 * Subcommands register themselves through static Registrar objects before main runs. main looks up
 * the first argument and passes the remaining words to that handler, and help lists the commands
 * in name order.
 */
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "tools/dngtool/dngtool.h"

namespace dngtool {
namespace {
struct Entry {
  std::string usage;
  Handler fn;
};
// A function-local static is built on first use, so registrations from other files work whatever
// their initialisation order.
std::map<std::string, Entry>& Commands() {
  static std::map<std::string, Entry> commands;
  return commands;
}

void PrintHelp() {
  std::printf("usage: dngtool COMMAND [ARGS]\n\ncommands:\n");
  for (const auto& [name, e] : Commands()) std::printf("  %s %s\n", name.c_str(), e.usage.c_str());
}
}  // namespace

Registrar::Registrar(const char* name, const char* usage, Handler fn) { Commands()[name] = Entry{usage, fn}; }

}  // namespace dngtool

int main(int argc, char** argv) {
  using namespace dngtool;
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "help")) {
    PrintHelp();
    return argc < 2 ? 1 : 0;
  }
  auto it = Commands().find(argv[1]);
  if (it == Commands().end()) {
    std::fprintf(stderr, "dngtool: unknown command '%s'\n", argv[1]);
    PrintHelp();
    return 1;
  }
  std::vector<std::string> args(argv + 2, argv + argc);
  return it->second.fn(args);
}
