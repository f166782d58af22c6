#pragma once
// Opening a file that comes from outside (a folder the user browses) for reading. A named pipe,
// a socket or a device in such a folder would block a plain open or read for good, so only a
// regular file is ever read: the type is checked before the open, the open itself cannot block,
// and the opened descriptor is checked again.
#include <string>

namespace tav {

enum class FileProblem { None, NotFound, NoPermission, NotRegular, Other };

// The open descriptor (blocking reads, close-on-exec) of the regular file at path (a link to a
// regular file counts), or -1 with the reason in problem.
int OpenRegularFile(const std::string& path, FileProblem* problem = nullptr);
// The same, making an empty file (mode 0666 less the umask) when nothing is at path.
int OpenOrCreateRegularFile(const std::string& path, FileProblem* problem = nullptr);

// Why path cannot be read as a regular file (opens and closes it); None when it can.
FileProblem RegularFileProblem(const std::string& path);

// True when nothing is at path any more (or a link there leads nowhere); a file that merely
// cannot be read is not gone.
bool FileIsGone(const std::string& path);

// A short text for a problem, for error messages: "File not found", "Permission denied", ...
const char* FileProblemText(FileProblem problem);

}  // namespace tav
