#include "platform/core/regular_file.h"

#include <gtest/gtest.h>

#include <QString>
#include <fcntl.h>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "platform/core/file_bytes.h"
#include "platform/gui/image_decode.h"
#include "tests/common/testdata.h"

using tav::FileProblem;

namespace {
// A socket file bound at path; the descriptor stays open for the test's life.
int BindSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (path.size() >= sizeof a.sun_path) return -1;
  std::copy(path.begin(), path.end(), a.sun_path);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  return fd;
}

// The problem an ordinary user meets at path: run as "nobody" when the tests run as root, since
// root reads a file of mode 000 anyway.
FileProblem ProblemForUser(const std::string& path) {
  if (::geteuid() != 0) return tav::RegularFileProblem(path);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
    ::_exit(static_cast<int>(tav::RegularFileProblem(path)));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? static_cast<FileProblem>(WEXITSTATUS(status)) : FileProblem::Other;
}
}  // namespace

// Only a regular file is ever opened for reading: pipes, sockets and devices are refused at once
// (a plain open of a pipe blocks for good), each failure with its reason.
TEST(RegularFile, OnlyRegularFilesOpenAndEveryReaderRefusesTheRest) {
  const std::string dir = tavtest::MakeTempDir("regular");
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  { std::ofstream(dir + "/plain.png") << "not really a picture"; }
  { std::ofstream(dir + "/locked.png") << "secret"; }
  ASSERT_EQ(::chmod((dir + "/locked.png").c_str(), 0), 0);
  ASSERT_EQ(::mkfifo((dir + "/pipe.png").c_str(), 0644), 0);
  const int sock = BindSocket(dir + "/socket.png");
  ASSERT_GE(sock, 0);
  ASSERT_EQ(::symlink("/dev/null", (dir + "/device.png").c_str()), 0);
  ASSERT_EQ(::symlink("plain.png", (dir + "/link.png").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere.png", (dir + "/dangling.png").c_str()), 0);
  ASSERT_EQ(::mkdir((dir + "/folder.png").c_str(), 0755), 0);

  const struct Case {
    const char* name;
    FileProblem problem;
    const char* text;
  } cases[] = {
      {"plain.png", FileProblem::None, ""},
      {"link.png", FileProblem::None, ""},
      {"missing.png", FileProblem::NotFound, "File not found"},
      {"dangling.png", FileProblem::NotFound, "File not found"},
      {"locked.png", FileProblem::NoPermission, "Permission denied"},
      {"pipe.png", FileProblem::NotRegular, "Not a regular file"},
      {"socket.png", FileProblem::NotRegular, "Not a regular file"},
      {"device.png", FileProblem::NotRegular, "Not a regular file"},
      {"folder.png", FileProblem::NotRegular, "Not a regular file"},
  };
  for (const Case& c : cases) {
    const std::string path = dir + "/" + c.name;
    EXPECT_EQ(ProblemForUser(path), c.problem) << c.name;
    EXPECT_STREQ(tav::FileProblemText(c.problem), c.text) << c.name;
    if (c.problem == FileProblem::None || c.problem == FileProblem::NoPermission) continue;
    // The readers built on the safe open give up at once, with the reason.
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(tav::ReadFileBytes(path, bytes)) << c.name;
    QImage image;
    QString error;
    EXPECT_FALSE(tav::DecodeImageFile(QString::fromStdString(path), 4, image, &error)) << c.name;
    EXPECT_EQ(error.toStdString(), c.text) << c.name;
    EXPECT_EQ(tav::ImageFrameCount(QString::fromStdString(path)), 0) << c.name;
    EXPECT_FALSE(tav::DecodeImageFile(QString::fromStdString(path), 7, image, &error)) << c.name << " (JPEG XR)";
    EXPECT_EQ(error.toStdString(), c.text) << c.name << " (JPEG XR)";
  }

  // A readable file opens with blocking reads and reads whole.
  FileProblem problem = FileProblem::Other;
  const int fd = tav::OpenRegularFile(dir + "/link.png", &problem);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(problem, FileProblem::None);
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  ::close(fd);

  // Gone means nothing there; a file that cannot be read is still there.
  EXPECT_TRUE(tav::FileIsGone(dir + "/missing.png"));
  EXPECT_TRUE(tav::FileIsGone(dir + "/dangling.png"));
  EXPECT_TRUE(tav::FileIsGone(dir + "/plain.png/x"));
  EXPECT_FALSE(tav::FileIsGone(dir + "/locked.png"));
  EXPECT_FALSE(tav::FileIsGone(dir + "/pipe.png"));
  ::close(sock);
}
