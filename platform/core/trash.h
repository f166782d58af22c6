#pragma once
// Moving a file to the freedesktop trash (the home trash, or the trash folder at the top of the
// file's own file system). The file is only ever renamed into the trash: when that is not
// possible, nothing is deleted and the call fails.
#include <string>

namespace tav {

// Moves the regular file at path into the trash with its .trashinfo record. False, with a
// reason, when it is not a regular file or no trash on its file system can take it.
bool MoveToTrash(const std::string& path, std::string* error = nullptr);

// The home trash folder: $XDG_DATA_HOME/Trash, else ~/.local/share/Trash; empty when unknown.
std::string HomeTrashFolder();

}  // namespace tav
