#include "platform/gui/jxr_decoder.h"

#include <compare>
#include <functional>
#include <memory>
#include <mutex>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/core/library_loader.h"
#include "platform/core/process_start.h"
#include "platform/core/regular_file.h"
#include "platform/gui/off_main_wait.h"
#include "platform/jxrdecode/jxr_stream.h"

namespace tav {
namespace {
constexpr std::chrono::seconds kTimeLimit{20};
constexpr const char* kMalformed = "the JPEG XR decoder gave a malformed picture";
constexpr const char* kStopped = "the JPEG XR decode was stopped";

bool Fail(QString* error, const QString& why) {
  if (error) *error = why;
  return false;
}

// One version of one file, as a helper with given limits saw it.
struct FileKey {
  std::string program;
  uint64_t maxBytes;
  long long timeLimitMs;
  dev_t dev;
  ino_t ino;
  off_t size;
  long long mtimeSec, mtimeNsec, ctimeSec, ctimeNsec;
  auto operator<=>(const FileKey&) const = default;
};

// Files the helper crashed on or refused, with the reason. Every strip pass tries an unread file
// again, and a pass of the main thread would wait for the helper each time (a crash can take a
// good part of a second): the same unchanged file fails at once instead. A changed file (a copy
// still growing) gets a new run.
class FailedFiles {
 public:
  bool Find(const FileKey& key, QString* why) {
    std::lock_guard<std::mutex> lock(fMutex);
    const auto it = fReasons.find(key);
    if (it == fReasons.end()) return false;
    if (why) *why = it->second;
    return true;
  }
  void Add(const FileKey& key, const QString& why) {
    std::lock_guard<std::mutex> lock(fMutex);
    if (fReasons.size() >= 1000) fReasons.clear();
    fReasons[key] = why;
  }

 private:
  std::mutex fMutex;
  std::map<FileKey, QString> fReasons;
};

FailedFiles& Failures() {
  static FailedFiles files;
  return files;
}

// Why the helper gave no (complete) picture, from the way it ended.
QString HelperFailure(const ChildProcess::ExitStatus& status, const JxrHelper& helper) {
  if (status.stopped) return QString::fromUtf8(kStopped);
  if (status.timedOut)
    return QStringLiteral("the JPEG XR decoder did not finish within %1 s").arg((helper.timeLimit.count() + 999) / 1000);
  if (status.signal != 0)
    return QStringLiteral("damaged JPEG XR file (the decoder crashed with signal %1)").arg(status.signal);
  if (status.exited && status.code != 0) {
    if (const char* text = jxr::ExitText(status.code)) return QString::fromUtf8(text);
    return QStringLiteral("the JPEG XR decoder failed (exit code %1)").arg(status.code);
  }
  return QString::fromUtf8(kMalformed);
}

// A failure that the same file would meet again (a crash or a refusal): not a lack of memory or
// a broken hand-over, and not a time-out, which a helper held up by a busy machine meets on a
// good file.
bool Lasting(const ChildProcess::ExitStatus& status) {
  if (status.timedOut || status.stopped) return false;
  return !(status.exited && (status.code == jxr::kExitNoMemory || status.code == jxr::kExitWrite));
}

// Fails with the way the helper ended, and remembers it for this version of the file.
bool FailEnded(const ChildProcess::ExitStatus& status, const FileKey& key, const JxrHelper& helper, QString* error) {
  const QString why = HelperFailure(status, helper);
  if (Lasting(status)) Failures().Add(key, why);
  return Fail(error, why);
}

// Ends the helper after a read that did not deliver what the header promised.
bool FailRead(ChildProcess& child, ChildProcess::ReadResult r, const FileKey& key, const JxrHelper& helper,
              QString* error) {
  return FailEnded(child.Finish(r != ChildProcess::ReadResult::End), key, helper, error);
}

// Fails on output that breaks the protocol, killing the helper.
bool FailMalformed(ChildProcess& child, const FileKey& key, QString* error) {
  child.Finish(true);
  Failures().Add(key, QString::fromUtf8(kMalformed));
  return Fail(error, QString::fromUtf8(kMalformed));
}

bool DecodeHere(const JxrHelper& helper, const std::string& path, QImage& out, QString* error);

// On the main thread the helper is waited for on a thread of its own while the event loop runs,
// with the user's input held back (RunOffMainServingPaints); the close of the program ends the
// wait at once.
bool DecodeServingEvents(const JxrHelper& helper, const std::string& path, QImage& out, QString* error) {
  QImage image;
  QString why;
  bool ok = false;
  RunOffMainServingPaints([&] { ok = DecodeHere(helper, path, image, &why); });
  if (!ok) return Fail(error, why);
  out = std::move(image);
  return true;
}

}  // namespace

JxrHelper DefaultJxrHelper() {
  return {ProgramFile(jxr::kHelperName), kTimeLimit, jxr::kMaxBufferBytes};
}

namespace {
std::mutex gProgramHelperMutex;
std::unique_ptr<JxrHelper> gProgramHelper;
}  // namespace

void SetProgramJxrHelper(const JxrHelper& helper) {
  std::lock_guard<std::mutex> lock(gProgramHelperMutex);
  gProgramHelper = std::make_unique<JxrHelper>(helper);
}

bool DecodeJxrFile(const std::string& path, QImage& out, QString* error) {
  JxrHelper helper;
  {
    std::lock_guard<std::mutex> lock(gProgramHelperMutex);
    if (!gProgramHelper) gProgramHelper = std::make_unique<JxrHelper>(DefaultJxrHelper());
    helper = *gProgramHelper;
  }
  return DecodeJxrFile(helper, path, out, error);
}

bool DecodeJxrFile(const JxrHelper& helper, const std::string& path, QImage& out, QString* error) {
  return OnMainThread() ? DecodeServingEvents(helper, path, out, error) : DecodeHere(helper, path, out, error);
}

namespace {
bool DecodeHere(const JxrHelper& helper, const std::string& path, QImage& out, QString* error) {
  // The helper gets the open descriptor: only a regular file, never a pipe or device, and the
  // file checked is the file decoded.
  FileProblem problem = FileProblem::None;
  const int fd = OpenRegularFile(path, &problem);
  if (fd < 0) return Fail(error, QString::fromUtf8(FileProblemText(problem)));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Fail(error, QString::fromUtf8(FileProblemText(FileProblem::Other)));
  const FileKey key{helper.program, helper.maxBytes, static_cast<long long>(helper.timeLimit.count()), st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
                    st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
  QString known;
  if (Failures().Find(key, &known)) return Fail(error, known);
  if (HelperStopAsked()) return Fail(error, QString::fromUtf8(kStopped));

  ChildProcess child;
  if (helper.program.empty() || !child.Start(helper.program, {std::to_string(helper.maxBytes)}, fd, helper.timeLimit))
    return Fail(error, QStringLiteral("the JPEG XR decoder %1 could not be started")
                           .arg(QString::fromUtf8(helper.program.empty() ? jxr::kHelperName : helper.program.c_str())));

  jxr::Header header{};
  ChildProcess::ReadResult r = child.Read(&header, sizeof header);
  if (r != ChildProcess::ReadResult::Ok) return FailRead(child, r, key, helper, error);
  const uint64_t bpp = jxr::BytesPerPixel(header.format);
  if (!jxr::HeaderIsValid(header) || uint64_t(header.width) * header.height * bpp > helper.maxBytes)
    return FailMalformed(child, key, error);
  QImage image(static_cast<int>(header.width), static_cast<int>(header.height),
               header.format == jxr::kRGBA8888 ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
  if (image.isNull()) {
    child.Finish(true);
    return Fail(error, QString::fromUtf8(jxr::ExitText(jxr::kExitNoMemory)));
  }
  const size_t rowBytes = static_cast<size_t>(header.width * bpp);
  for (int y = 0; y < image.height(); ++y) {
    r = child.Read(image.scanLine(y), rowBytes);
    if (r != ChildProcess::ReadResult::Ok) return FailRead(child, r, key, helper, error);
  }
  // Exactly the picture: anything after it is as wrong as a short picture.
  uint8_t extra = 0;
  r = child.Read(&extra, 1);
  if (r == ChildProcess::ReadResult::Ok) return FailMalformed(child, key, error);
  if (r != ChildProcess::ReadResult::End) return FailRead(child, r, key, helper, error);
  const ChildProcess::ExitStatus status = child.Finish();
  if (!status.exited || status.code != 0) return FailEnded(status, key, helper, error);
  out = std::move(image);
  return true;
}

}  // namespace

}  // namespace tav
