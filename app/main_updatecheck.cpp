/*
 * Runs the update check. The version-file and download-page addresses come from defaults, or from
 * the ini's Update section when those values are https addresses. A CheckUpdateThread fetches the
 * version file with HttpsRead and judges its text against kProgramVersion. It shows message boxes
 * and opens the download page through Synchronize. The thread posts UM_UPDATE_CLOSE when the
 * download was accepted and UM_UPDATE_DONE otherwise, with its id as the first parameter.
 * UpdateChecker owns at most one such thread: it stops the old one before starting a new one with
 * a fresh id, and keeps a wait cursor for a non-silent check until Done matches the id or Stop
 * runs.
 */
#include "app/main_updatecheck.h"

#include <QApplication>
#include <QDesktopServices>

#include "app/version.h"
#include "platform/core/message_box.h"
#include "platform/core/tinifile.h"

namespace {
constexpr const char* kTitle = "Update check";
constexpr const char* kCannotConnect =
    "Cannot check for updates...\n\nYou might be disconnected from the Internet or the update server might be "
    "down.\n\nPlease try again later.";
constexpr const char* kLacking =
    "Cannot check for updates...\n\nThe right information seems to be lacking on the update server.\n\nPlease try "
    "again later.";
constexpr const char* kLatest = "No update of Tavrolin is available.\n\nYou are using the latest version.";
// A text longer than 6 bytes is Unusable: "1.2.3" (5 bytes) can count as Newer, while an error
// page's HTML cannot.
constexpr int kLongestVersion = 6;

QUrl HttpsOr(const std::string& text, const QUrl& fallback) {
  const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  // Only a strictly parsed URL with the https scheme and a non-empty host replaces the fallback;
  // any other value, an empty one included, keeps the default.
  return url.isValid() && url.scheme() == "https" && !url.host().isEmpty() ? url : fallback;
}
}  // namespace

UpdateAddresses DefaultUpdateAddresses() {
  return {QUrl("https://www.drovanhaus.com/software/tavrolin.txt"),
          QUrl("https://www.drovanhaus.com/software/tavrolin.html#download")};
}

UpdateAddresses ReadUpdateAddresses(const TIniFile* ini) {
  UpdateAddresses a = DefaultUpdateAddresses();
  // Without an ini the built-in addresses are used.
  if (!ini) return a;
  a.VersionFile = HttpsOr(ini->ReadString("Update", "VersionFile", ""), a.VersionFile);
  a.DownloadPage = HttpsOr(ini->ReadString("Update", "DownloadPage", ""), a.DownloadPage);
  return a;
}

QByteArray VersionText(const QByteArray& body) {
  const int zero = body.indexOf('\0');
  // For example, a body "1.4" followed by a zero byte and more bytes gives "1.4"; a body without a
  // zero byte is kept whole.
  return zero < 0 ? body : body.left(zero);
}

VersionVerdict JudgeVersionText(const QByteArray& body, const char* programVersion) {
  const QByteArray text = VersionText(body);
  if (text.isEmpty()) return VersionVerdict::Empty;
  // The texts are only compared for equality, not ordered: any differing text of at most 6 bytes
  // is judged Newer.
  if (text == QByteArray(programVersion)) return VersionVerdict::Same;
  return text.size() > kLongestVersion ? VersionVerdict::Unusable : VersionVerdict::Newer;
}

CheckUpdateThread::CheckUpdateThread(bool silent, UpdateCheckOptions options, int id)
    : fSilent(silent), fId(id), fOptions(std::move(options)) {
  // The read's cancel test asks this thread's Terminated(), so a TerminateAndWait from
  // UpdateChecker::Stop reaches HttpsRead through it.
  fOptions.Read.cancelled = [this] { return Terminated(); };
}

CheckUpdateThread::~CheckUpdateThread() { TerminateAndWait(); }

int CheckUpdateThread::Ask(const std::string& text, int buttons) {
  // answer keeps mrNone when the Synchronize call does not run the box.
  int answer = tav::mrNone;
  Synchronize([&] {
    answer = tav::ShowMessageBox(kTitle, text, tav::MsgIcon::Information, static_cast<tav::MsgButtons>(buttons));
  });
  return answer;
}

bool CheckUpdateThread::Check() {
  const tav::HttpsReadResult read = tav::HttpsRead(fOptions.Addresses.VersionFile, fOptions.Read);
  // A stop or cancelled read ends without any box, even in a check that is not silent.
  if (Terminated() || read.status == tav::HttpsReadStatus::Cancelled) return false;
  if (read.status == tav::HttpsReadStatus::HttpError) {
    // The server is there but has no version file for us: what it sends is an error page.
    if (!fSilent) Ask(kLacking, tav::mbOK);
    return false;
  }
  if (read.status != tav::HttpsReadStatus::Ok) {
    if (!fSilent) Ask(kCannotConnect, tav::mbOK);
    return false;
  }
  // Computed here as well because the question quotes the version text; JudgeVersionText cuts the
  // body the same way.
  const QByteArray text = VersionText(read.body);
  switch (JudgeVersionText(read.body, kProgramVersion)) {
    // An empty text ends without a box, whether the check is silent or not.
    case VersionVerdict::Empty: return false;
    case VersionVerdict::Same:
      if (!fSilent) Ask(kLatest, tav::mbOK);
      return false;
    case VersionVerdict::Unusable:
      if (!fSilent) Ask(kLacking, tav::mbOK);
      return false;
    case VersionVerdict::Newer: break;
  }
  // Latin-1 decoding turns each byte of the at most 6-byte text into one character.
  const std::string question = "A new version (" + QString::fromLatin1(text).toStdString() +
                               ") of Tavrolin is available.\n\nDo you want to download it now?\n\nNote that Tavrolin "
                               "will close when you click yes: the download page opens in your web browser.";
  // Only an explicit Yes counts; No, or mrNone from a stopped thread, ends the check with false.
  if (Ask(question, tav::mbYesNo) != tav::mrYes) return false;
  const QUrl page = fOptions.Addresses.DownloadPage;
  auto open = fOptions.OpenPage;
  Synchronize([&] {
    // An empty OpenPage hook falls back to QDesktopServices::openUrl, the desktop's default
    // handler.
    if (open)
      open(page);
    else
      QDesktopServices::openUrl(page);
  });
  return true;
}

void CheckUpdateThread::Execute() {
  bool accepted = false;
  try {
    // Any exception from Check is swallowed and counts as not accepted, so a running check still
    // ends with UM_UPDATE_DONE.
    accepted = Check();
  } catch (...) {
  }
  // A stopped check posts nothing (Post refuses once terminated).
  PostMessageToMain(accepted ? tav::UM_UPDATE_CLOSE : tav::UM_UPDATE_DONE, fId, 0);
}

UpdateChecker::UpdateChecker(UpdateCheckOptions options) : fOptions(std::move(options)) {}

UpdateChecker::~UpdateChecker() { Stop(); }

void UpdateChecker::Start(bool silent) {
  fRunning = true;
  // The previous thread is stopped and its cursor restored before a new cursor is set, so the
  // override cursors stay balanced.
  Stop();
  if (!silent && qApp) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    fCursor = true;
  }
  // ++fId gives each thread a new id; a late message from a replaced thread carries an older id
  // that Done rejects.
  fThread = TThread::StartNew<CheckUpdateThread>(silent, fOptions, ++fId);
}

void UpdateChecker::Stop() {
  if (fThread) {
    fThread->TerminateAndWait();
    fThread.reset();
  }
  RestoreCursor();
}

bool UpdateChecker::Done(intptr_t id) {
  // A stale id leaves fRunning and the cursor as they are.
  if (id != fId) return false;
  fRunning = false;
  RestoreCursor();
  return true;
}

void UpdateChecker::RestoreCursor() {
  // fCursor keeps a later Stop or the destructor from restoring a second time after Done, which
  // would pop an override cursor set by other code.
  if (!fCursor) return;
  fCursor = false;
  // qApp can be null, for example during shutdown; then only the flag is cleared.
  if (qApp) QApplication::restoreOverrideCursor();
}
