#pragma once
// The main form's monochrome conversion call: the conversion library SBLM and its export, the
// folder write test, the call and the message for each result.
#include <cstdint>
#include <string>

#include "platform/core/library_loader.h"

class TIniFile;

// DoMonochrome(source path, source name, interpolation, red, blue, extra, counter).
using DoMonochromeFunc = int32_t (*)(const char16_t*, const char16_t*, int32_t, int32_t, int32_t, int32_t, int32_t);

constexpr const char* kSblmLibraryName = "libSBLM.so";
constexpr const char* kDoMonochromeName = "DoMonochrome";

// LibraryHandle and DoMonochromeEntry of the main form. Stays loaded until the process ends.
class SblmLibrary {
 public:
  // Loads the library from an absolute path (never through the search path) and binds the
  // export when it loaded. False when the library did not load.
  bool Load(const std::string& absolutePath);
  // The program's own: libSBLM.so beside the executable, or where the installed layout keeps it.
  bool LoadBesideProgram();
  bool Loaded() const { return fLibrary.Loaded(); }
  DoMonochromeFunc Entry() const { return fEntry; }

 private:
  tav::TLibrary fLibrary;
  DoMonochromeFunc fEntry = nullptr;
};

// True when the lower-cased extension of name, from its last dot, is ".dng".
bool IsDngFileName(const std::string& name);

// Whether the program may create files in folder (empty: the current folder). Creates a file
// of a unique name exclusively and removes that same file again: an existing file, whatever its
// name, is never opened, truncated or removed.
bool FolderWriteTest(const std::string& folder);

// One conversion of the selected frame.
struct MonochromeJob {
  std::string FullPath;  // folder + name
  std::string Folder;    // with trailing '/', or empty
  std::string FileName;
  int Interpolation = 0;  // 0 VNG, 1 ACP, 2 ACP-D, 3 LMMSE
  int Red = 0;            // 0..20
  int Blue = 0;           // 0..20
  int Extra = 0;
};

// What RunMonochrome did.
enum class MonochromeOutcome {
  NotAvailable,  // library absent or export missing: refused with a message, nothing called
  Busy,          // another conversion runs: refused, nothing called
  NoPermission,  // the write test failed: message, nothing called
  Called,        // DoMonochrome ran; Result holds its code
};

struct MonochromeResult {
  MonochromeOutcome Outcome = MonochromeOutcome::NotAvailable;
  int Result = 0;
};

// The main form's state that a conversion changes.
struct MonochromeState {
  int& FileCounter;
  std::string& LastConverted;
  TIniFile* MainIni;  // may be null (no data folder)
};

// The conversion on the calling (main) thread: write test, call, message by result; on result 1
// the counter goes up and is written at once, then LastConverted is the frame's name. With an
// ini file the counter is read from it just before the call (a second copy of the program may
// have raised it), and the file stays locked from that read to the write. A failed
// counter write is reported and leaves LastConverted empty. One conversion at a time in the
// process: a call made while another runs is refused.
MonochromeResult RunMonochrome(DoMonochromeFunc entry, const MonochromeJob& job, MonochromeState state);

// The message shown for a result code; empty title for none.
struct MonochromeMessage {
  std::string Title;
  std::string Text;
  bool Warning = true;
};
MonochromeMessage MessageForResult(int result);
