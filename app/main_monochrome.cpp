#include "app/main_monochrome.h"

#include <QApplication>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/main_settings.h"
#include "platform/core/class_errors.h"
#include "platform/core/message_box.h"
#include "platform/core/tinifile.h"
#include "platform/core/utf16.h"

bool SblmLibrary::Load(const std::string& absolutePath) {
  if (!fLibrary.Load(absolutePath)) return false;
  fEntry = fLibrary.Function<DoMonochromeFunc>(kDoMonochromeName);
  return true;
}

bool SblmLibrary::LoadBesideProgram() {
  const std::string path = tav::ProgramFile(kSblmLibraryName);
  return !path.empty() && Load(path);
}

bool IsDngFileName(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".dng";
}

bool FolderWriteTest(const std::string& folder) {
  std::string pattern = folder.empty() ? std::string("./") : folder;
  if (pattern.back() != '/') pattern += '/';
  pattern += ".tavrolin-write-test-XXXXXX";
  // mkstemp creates with O_EXCL: it never opens a file that is already there.
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return false;
  struct stat own {}, now {};
  const bool same = ::fstat(fd, &own) == 0 && ::lstat(pattern.c_str(), &now) == 0 && own.st_dev == now.st_dev &&
                    own.st_ino == now.st_ino;
  // Removed only while the name still is the file made here.
  if (same) ::unlink(pattern.c_str());
  ::close(fd);
  return true;
}

MonochromeMessage MessageForResult(int result) {
  switch (result) {
    case 0: return {"Failure", "The DNG from this camera is not supported by Sablemere...", true};
    case 3: return {"Failure", "Due to an unknown error the conversion could not be completed...", true};
    case 4: return {"Already monochrome", "The DNG you are trying to convert is already monochrome...", false};
    case 5: return {"Failure", "The DNG you are trying to convert seems to be damaged...", true};
    default: return {};
  }
}

namespace {
std::atomic<bool> g_converting{false};

// Holds the process-wide conversion flag; the library is not re-entrant.
class ConversionGuard {
 public:
  ConversionGuard() : fOwn(!g_converting.exchange(true)) {}
  ~ConversionGuard() {
    if (fOwn) g_converting.store(false);
  }
  bool Own() const { return fOwn; }

 private:
  bool fOwn;
};

class WaitCursor {
 public:
  WaitCursor() {
    if (qApp) QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~WaitCursor() { Restore(); }
  void Restore() {
    if (qApp && fSet) QApplication::restoreOverrideCursor();
    fSet = false;
  }

 private:
  bool fSet = true;
};
}  // namespace

MonochromeResult RunMonochrome(DoMonochromeFunc entry, const MonochromeJob& job, MonochromeState state) {
  MonochromeResult r;
  if (!entry) {
    tav::ShowMessageBox("Failure",
                        "The monochrome conversion is not available: the conversion library " +
                            std::string(kSblmLibraryName) + " or its function " + kDoMonochromeName +
                            " was not found beside Tavrolin.",
                        tav::MsgIcon::Warning);
    return r;
  }
  ConversionGuard guard;
  if (!guard.Own()) {
    r.Outcome = MonochromeOutcome::Busy;
    return r;
  }
  if (!FolderWriteTest(job.Folder)) {
    tav::ShowMessageBox("No permission",
                        "Tavrolin does not have permission to write to the selected folder.\n\nMove the original DNG "
                        "to another folder or run Tavrolin with Administrator privileges.",
                        tav::MsgIcon::Warning);
    r.Outcome = MonochromeOutcome::NoPermission;
    return r;
  }
  state.LastConverted.clear();
  // Paths are bytes: a name that is not UTF-8 reaches the library through the surrogate escape.
  const std::u16string path = tav::PathToUtf16(job.FullPath);
  const std::u16string name = tav::PathToUtf16(job.FileName);
  WaitCursor cursor;
  // A second copy of the program may have converted since this one last read the counter: it is
  // read again now, and the file stays locked until the raised counter is written, so that no two
  // conversions get the same output name. A counter this copy has used is never used again.
  TIniFile::Hold counterLock(state.MainIni);
  if (state.MainIni)
    state.FileCounter = std::max(state.FileCounter, ReadFileCounter(*state.MainIni, state.FileCounter));
  r.Result = entry(path.c_str(), name.c_str(), job.Interpolation, job.Red, job.Blue, job.Extra, state.FileCounter);
  cursor.Restore();
  r.Outcome = MonochromeOutcome::Called;
  if (r.Result != 1) {
    counterLock.Release();  // before any message: the other copy need not wait for the user
    const MonochromeMessage m = MessageForResult(r.Result);
    if (!m.Title.empty())
      tav::ShowMessageBox(m.Title, m.Text, m.Warning ? tav::MsgIcon::Warning : tav::MsgIcon::Information);
    return r;
  }
  ++state.FileCounter;
  if (state.MainIni) {
    try {
      WriteFileCounter(*state.MainIni, state.FileCounter);
    } catch (const EClassError& e) {
      counterLock.Release();
      tav::ShowMessageBox("Tavrolin", e.what(), tav::MsgIcon::Error);
      return r;
    }
  }
  state.LastConverted = job.FileName;
  return r;
}
