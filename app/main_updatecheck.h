#pragma once
// The update check: a worker thread reads the version file over HTTPS, compares it with the
// program's version text and asks about a newer version; its end reaches the main form as the
// posted messages UM_UPDATE_CLOSE (download accepted) or UM_UPDATE_DONE.
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>

#include "platform/gui/https_read.h"
#include "platform/gui/thread_messages.h"

class TIniFile;

// The version file and the download page; settings of section Update in Tavrolin.ini (keys
// VersionFile and DownloadPage), read only. A value that is not an https address is ignored.
struct UpdateAddresses {
  QUrl VersionFile;
  QUrl DownloadPage;
};
UpdateAddresses DefaultUpdateAddresses();
UpdateAddresses ReadUpdateAddresses(const TIniFile* ini);

struct UpdateCheckOptions {
  UpdateAddresses Addresses = DefaultUpdateAddresses();
  tav::HttpsReadOptions Read;  // its cancel test is the thread's own
  // Opens the download page (the browser); called on the main thread.
  std::function<void(const QUrl&)> OpenPage;
};

class CheckUpdateThread : public tav::TQtThread {
 public:
  // id goes with the thread's message (as its first parameter) so a late one can be told apart.
  CheckUpdateThread(bool silent, UpdateCheckOptions options, int id = 0);
  ~CheckUpdateThread() override;
  bool Silent() const { return fSilent; }

 protected:
  void Execute() override;

 private:
  // Shows a box on the main thread; mrNone when the thread was stopped first.
  int Ask(const std::string& text, int buttons);
  bool Check();

  const bool fSilent;
  const int fId;
  UpdateCheckOptions fOptions;
};

// The fetched text: the body up to its first zero byte.
QByteArray VersionText(const QByteArray& body);
// What the fetched text means.
enum class VersionVerdict { Empty, Same, Unusable, Newer };
VersionVerdict JudgeVersionText(const QByteArray& body, const char* programVersion);

// The main form's side: the one check thread, UpdateRunning and the wait cursor of a check
// that is not silent.
class UpdateChecker {
 public:
  explicit UpdateChecker(UpdateCheckOptions options = {});
  ~UpdateChecker();
  void SetOptions(UpdateCheckOptions options) { fOptions = std::move(options); }

  // UpdateRunning := true, the previous check stopped, a new one started.
  void Start(bool silent);
  // Terminates, waits for and frees the thread (a stopped check reports nothing).
  void Stop();
  // The main form's answer to UM_UPDATE_DONE (and, before it ends, UM_UPDATE_CLOSE), given the
  // message's first parameter; a message of a check that was replaced is ignored (false).
  bool Done(intptr_t id);
  bool Running() const { return fRunning; }
  bool HasThread() const { return fThread != nullptr; }

 private:
  void RestoreCursor();

  UpdateCheckOptions fOptions;
  std::unique_ptr<CheckUpdateThread> fThread;
  bool fRunning = false;
  bool fCursor = false;
  int fId = 0;
};
