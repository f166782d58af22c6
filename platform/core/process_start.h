#pragma once
// Starting another program with an argument list. No shell is involved: every argument reaches
// the program exactly as given, whatever quotes, spaces or semicolons it holds.
#include <string>
#include <vector>

namespace tav {

// Starts program (an absolute path; the search path is never used) with args as argv[1..],
// detached: its own session, no inherited descriptors beyond standard input, output and error,
// reaped in the background. False when it could not be started.
bool StartProcess(const std::string& program, const std::vector<std::string>& args);

}  // namespace tav
