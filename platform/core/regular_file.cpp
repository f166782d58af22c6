#include "platform/core/regular_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tav {

namespace {
FileProblem FromErrno(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
      return FileProblem::NotFound;
    case EACCES:
    case EPERM:
      return FileProblem::NoPermission;
    case ENXIO:  // a socket, or a device without its driver
    case ENODEV:
      return FileProblem::NotRegular;
    default:
      return FileProblem::Other;
  }
}

int Fail(FileProblem why, FileProblem* problem, int e) {
  if (problem) *problem = why;
  errno = e;
  return -1;
}

// create: a missing file is made (empty) instead of failing.
int OpenRegular(const std::string& path, FileProblem* problem, bool create) {
  if (problem) *problem = FileProblem::None;
  if (path.empty()) return Fail(FileProblem::NotFound, problem, ENOENT);
  // A device is never opened at all: opening one can have effects of its own.
  struct stat st;
  const bool missing = ::stat(path.c_str(), &st) != 0;
  if (missing && !(create && errno == ENOENT)) return Fail(FromErrno(errno), problem, errno);
  if (!missing && !S_ISREG(st.st_mode)) return Fail(FileProblem::NotRegular, problem, EINVAL);
  // Non-blocking, so that a pipe put in the file's place meanwhile cannot hold the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
  if (fd < 0) return Fail(FromErrno(errno), problem, errno);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Fail(FileProblem::NotRegular, problem, EINVAL);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}
}  // namespace

int OpenRegularFile(const std::string& path, FileProblem* problem) { return OpenRegular(path, problem, false); }

int OpenOrCreateRegularFile(const std::string& path, FileProblem* problem) { return OpenRegular(path, problem, true); }

FileProblem RegularFileProblem(const std::string& path) {
  FileProblem problem = FileProblem::None;
  const int fd = OpenRegularFile(path, &problem);
  if (fd >= 0) ::close(fd);
  return problem;
}

bool FileIsGone(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

const char* FileProblemText(FileProblem problem) {
  switch (problem) {
    case FileProblem::None: return "";
    case FileProblem::NotFound: return "File not found";
    case FileProblem::NoPermission: return "Permission denied";
    case FileProblem::NotRegular: return "Not a regular file";
    case FileProblem::Other: break;
  }
  return "Cannot open the file";
}

}  // namespace tav
