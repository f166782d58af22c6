#pragma once
// The program's own command-line options, read before any window or display is needed.
#include <string>
#include <vector>

enum class CommandLineAction { Run, Help, Version, Error };

struct CommandLineResult {
  CommandLineAction Action = CommandLineAction::Run;
  std::string Text;  // the help or version text (stdout), or the error (stderr)
};

// Reads argv (argv[0] first). --help / -h and --version answer at once; Qt's own options pass
// through to QApplication; "--" ends the options; an argument starting with '-' that names an
// existing file is a file; any other argument starting with '-' is an error.
CommandLineResult ReadCommandLine(const std::vector<std::string>& args);

// The --help text (also the man page's synopsis and options).
std::string HelpText(const std::string& programName);
