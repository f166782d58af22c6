/*
 * Decides from the program's arguments whether to print help, print the version, report an unknown
 * option or go on, returning the text to print with the action. Options that QApplication takes
 * are skipped, along with the argument after a value option when no "=value" was given. Scanning
 * stops at "--". An argument not starting with '-', or a lone "-", is passed over as a file. Help
 * and version count only if reached before an unknown option.
 */
#include "app/command_line.h"

#include <sys/stat.h>

#include "app/version.h"

namespace {
// QApplication's options: those taking a value, and those without one.
const char* const kQtValueOptions[] = {"platform", "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
                                       "qwindowtitle", "qwindowicon",    "display",       "geometry", "style",
                                       "stylesheet", "session",          "name",          "title",    "visual"};
const char* const kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// The option's name without its leading dashes (Qt takes one or two), and an "=value" split off.
std::string OptionName(const std::string& arg, bool* hasValue) {
  // rfind("--", 0) tests for a prefix, so "--style=x" becomes "style=x" and "-style" becomes
  // "style"; a lone "-" never gets here.
  std::string name = arg.substr(arg.rfind("--", 0) == 0 ? 2 : 1);
  const size_t eq = name.find('=');
  *hasValue = eq != std::string::npos;
  return *hasValue ? name.substr(0, eq) : name;
}

bool IsOneOf(const std::string& name, const char* const* begin, const char* const* end) {
  for (auto p = begin; p != end; ++p)
    if (name == *p) return true;
  return false;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}
}  // namespace

std::string HelpText(const std::string& programName) {
  return "Usage: " + programName +
         " [OPTION]... [FILE]\n"
         "Shows FILE (a DNG, JPEG, TIFF, PNG, GIF, BMP, ICO or JPEG XR image) with the other images of its\n"
         "folder; without FILE the window opens empty (\"Open...\" is on its right-click menu).\n"
         "\n"
         "  -h, --help     show this text and exit\n"
         "      --version  show the version and exit\n"
         "      --         end of options: the next argument is FILE even if it starts with '-'\n"
         "\n"
         "Qt's own options (-platform, -style, -geometry, ...) are passed on.\n"
         "Every command of the window is on its right-click menu.\n"
         "Settings: $XDG_CONFIG_HOME/Tavrolin (~/.config/Tavrolin); render cache: $XDG_CACHE_HOME/Tavrolin\n"
         "(~/.cache/Tavrolin).\n";
}

CommandLineResult ReadCommandLine(const std::vector<std::string>& args) {
  // With no arguments at all, the messages still name a program.
  const std::string program = args.empty() ? std::string("tavrolin") : args[0];
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") break;
    if (a.size() < 2 || a[0] != '-') continue;  // a file, or a lone "-"
    if (a == "--help" || a == "-h") return {CommandLineAction::Help, HelpText(program)};
    if (a == "--version") return {CommandLineAction::Version, std::string(kProductName) + " " + kProgramVersion + "\n"};
    bool hasValue = false;
    const std::string name = OptionName(a, &hasValue);
    if (IsOneOf(name, std::begin(kQtValueOptions), std::end(kQtValueOptions))) {
      // For "-style fusion" the index skips "fusion"; "-style=fusion" takes nothing more. A value
      // option given last moves the index past the end and ends the loop.
      if (!hasValue) ++i;  // its value
      continue;
    }
    // A flag given "=value" is not taken as Qt's, so it falls through to the file check.
    if (IsOneOf(name, std::begin(kQtFlagOptions), std::end(kQtFlagOptions)) && !hasValue) continue;
    // A path that exists counts as a file; any other unknown option is an error.
    if (Exists(a)) continue;  // a file whose name starts with '-'
    return {CommandLineAction::Error,
            program + ": unknown option '" + a + "'\nTry '" + program + " --help' for more information.\n"};
  }
  // Reached when no argument asked for help, the version or failed, so the default-constructed
  // result is returned.
  return {};
}
