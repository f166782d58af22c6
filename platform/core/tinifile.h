#pragma once
// A profile (ini) file with the Windows semantics the program relies on: [Section] headers and
// key=value lines, section and key names compared without regard to ASCII case, typed reads that
// fall back to the caller's default when a key is missing or its value does not convert, and
// writes that reach the file at once. A write that cannot reach the file throws
// EIniFileException "Unable to write to <path>"; the value stays in memory only.
//
// Lines the class does not understand (comments, text without '=') are kept as they stand.
//
// As with the platform's profile functions, each write changes one key of the file as it is now:
// it reads the file again under an exclusive lock, so that a second copy of the program writing
// the same file loses none of the other's keys.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/file_bytes.h"
#include "platform/core/tstringlist.h"

class TIniFile {
 public:
  // Reads the file when it exists; a missing or unreadable file reads as empty.
  explicit TIniFile(const std::string& fileName);

  const std::string& FileName() const { return fFileName; }

  // The value with surrounding blanks removed and one pair of matching quotes stripped.
  std::string ReadString(const std::string& section, const std::string& ident, const std::string& def) const;
  // Decimal with optional sign, or hexadecimal as 0x.. / $..; anything else (trailing text,
  // out of the 32-bit range) gives def.
  int ReadInteger(const std::string& section, const std::string& ident, int def) const;
  // Any integer other than 0 is true; a value that is no integer gives def.
  bool ReadBool(const std::string& section, const std::string& ident, bool def) const;
  // A finite decimal number with '.' as decimal separator; anything else gives def.
  double ReadFloat(const std::string& section, const std::string& ident, double def) const;

  // Locks the file against other processes and other objects that lock or write it, and reads
  // it again, so that the reads that follow see what is stored now; the writes made while it is
  // held keep it. Counted: every Lock needs its Unlock. When the file cannot be locked (it cannot
  // be opened or created) it is only read again.
  void Lock();
  void Unlock();
  // Lock and Unlock for a scope (or until Release); a null file holds nothing.
  class Hold {
   public:
    explicit Hold(TIniFile* ini) : fIni(ini) {
      if (fIni) fIni->Lock();
    }
    ~Hold() { Release(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    void Release() {
      if (fIni) fIni->Unlock();
      fIni = nullptr;
    }

   private:
    TIniFile* fIni;
  };

  // Writes made while a Batch is open change the text only; Commit rewrites the file once for
  // all of them. The batch holds the lock from its start, so the writes apply to the file as it
  // is then (another copy's keys are kept) and nobody writes in between. Batches nest; only the
  // outermost one writes. A batch left without Commit (an exception) writes nothing; the values
  // stay in memory.
  class Batch {
   public:
    explicit Batch(TIniFile& ini);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    // Throws EIniFileException when the file cannot be written.
    void Commit();

   private:
    void End();
    TIniFile* fIni;
  };

  // Each write replaces the first line of the key (or adds one at the end of its section, or a
  // new section at the end of the file) and rewrites the file; throws EIniFileException.
  void WriteString(const std::string& section, const std::string& ident, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& ident, int value);
  void WriteBool(const std::string& section, const std::string& ident, bool value);
  void WriteFloat(const std::string& section, const std::string& ident, double value);

  // A section exists when it holds at least one key.
  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& ident) const;
  void EraseSection(const std::string& section);
  void DeleteKey(const std::string& section, const std::string& ident);

  // Key names of a section / section names / key=value lines of a section, in file order.
  void ReadSection(const std::string& section, TStringList& keys) const;
  void ReadSections(TStringList& sections) const;
  void ReadSectionValues(const std::string& section, TStringList& lines) const;

  // Writes the whole file again; throws EIniFileException on failure.
  void UpdateFile();

  // The file's text as it would be written (for tests and diagnostics).
  std::string ContentText() const;

 private:
  struct Line {
    std::string text;  // the line as stored
    std::string key;   // trimmed key when the line is key=value, else empty
    bool isEntry = false;
  };
  struct Section {
    std::string name;  // empty for lines before the first header
    bool hasHeader = false;
    std::vector<Line> lines;
  };

  // Reads the file again; false (and nothing changed) when it exists but cannot be read.
  bool Reload();
  void Parse(const std::vector<uint8_t>& bytes);
  void Flush();
  const Section* FindSection(const std::string& name) const;
  Section* FindSection(const std::string& name);
  const Line* FindEntry(const Section& s, const std::string& ident) const;
  bool RawValue(const std::string& section, const std::string& ident, std::string& value) const;

  std::string fFileName;
  std::vector<Section> fSections;
  tav::FileLock fLock;
  int fLockDepth = 0;
  int fBatchDepth = 0;
  bool fBatchChanged = false;
};
