#pragma once
// The file an output DNG is written into until it is complete. Preferably an unnamed file in the
// output's folder (O_TMPFILE) that gets the output name only when complete, so an interrupted
// write leaves nothing behind; where the file system has none, a hidden file of a short name of
// the library's own (".sblm-" + six letters or digits + ".tmp"), renamed over the output name. A
// temporary never needs a longer name than that pattern, however long the output name is. The
// data goes through the descriptor that was created; the file is never opened again by name.
#include <string>

namespace sblm {

class OutputFile {
 public:
  enum class Kind { Unnamed, Named };

  // Creates the temporary in the folder of `path`; throws the open-file error when it cannot.
  explicit OutputFile(const std::string& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  int Descriptor() const { return fFd; }
  Kind GetKind() const { return fKind; }
  // Path of the named temporary; empty for an unnamed one.
  const std::string& TemporaryPath() const { return fTemp; }

  // Syncs the written file, gives it the output name (replacing a file of that name), then syncs
  // the folder. Throws the write-file error when the file cannot be synced or the name does not
  // end up holding this file.
  void Commit();

  // For tests: whether unnamed files are tried (true) or the named temporary is used at once, as
  // on a file system without unnamed files. Process-wide.
  static void UseUnnamedFiles(bool use);

 private:
  void CreateNamed();

  std::string fPath;
  std::string fFolder;  // with trailing '/', or empty for the current folder
  std::string fTemp;
  int fFd = -1;
  Kind fKind = Kind::Unnamed;
  bool fCommitted = false;
};

// True for a name of the library's own temporaries: the short pattern above, or the longer one
// of earlier versions ("." + output name + "." + UUID + ".tmp").
bool IsOwnTemporaryName(const std::string& name);

// Removes from `folder` the library's own temporaries that an interrupted conversion left: files
// of those names, owned by this user, that no writer holds locked and that have not been
// written for `staleSeconds`. Another program's file and one that a second copy is writing stay.
void RemoveStaleTemporaries(const std::string& folder, long staleSeconds = 600);

}  // namespace sblm
