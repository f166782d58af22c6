#pragma once
// dngtool's subcommand registry: each cmd_*.cpp registers its commands with DNGTOOL_COMMAND.
#include <string>
#include <vector>

namespace dngtool {

// args holds the words after the subcommand name; the return value is the exit code.
using Handler = int (*)(const std::vector<std::string>& args);

struct Registrar {
  Registrar(const char* name, const char* usage, Handler fn);
};

}  // namespace dngtool

#define DNGTOOL_CONCAT2(a, b) a##b
#define DNGTOOL_CONCAT(a, b) DNGTOOL_CONCAT2(a, b)
#define DNGTOOL_COMMAND(name, usage, fn) \
  static ::dngtool::Registrar DNGTOOL_CONCAT(dngtool_registrar_, __LINE__)(name, usage, fn)
