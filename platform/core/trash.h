#pragma once
// Moving a file to the freedesktop trash (the home trash, or the trash folder at the top of the
// file's own file system). The file is only ever renamed into the trash: when that is not
// possible, nothing is deleted and the call fails.
#include <cstddef>
#include <string>
#include <vector>

namespace tav {

// Moves the regular file at path into the trash with its .trashinfo record. False, with a
// reason, when it is not a regular file or no trash on its file system can take it.
bool MoveToTrash(const std::string& path, std::string* error = nullptr);

// The state of a mount's shared trash folder $top/.Trash: usable when it is a sticky folder and
// no link.
enum class SharedTrashState { Absent, Usable, Refused };

// The trash folders that may take a file, in the order to try them: the home trash when it is
// on the file's own mount; else $top/.Trash/$uid when the shared one is usable, then
// $top/.Trash-$uid, top being the top folder of the file's mount.
std::vector<std::string> TrashFolderChoice(const std::string& homeTrash, bool homeOnFileMount, const std::string& top,
                                           SharedTrashState shared, unsigned uid);

// The name of a file's entry in a trash's files/ folder (its record in info/ adds ".trashinfo"):
// the file's name for n = 1, then "stem.n.ext"; the stem is cut (at a UTF-8 character's start)
// so that the record's name stays within 255 bytes. An extension longer than 16 bytes counts as
// part of the stem.
constexpr size_t kMaxTrashEntryName = 255 - 10;  // less ".trashinfo"
constexpr size_t kMaxTrashExtension = 16;
std::string TrashEntryName(const std::string& base, int n);

// The Path a record stores: path itself for the home trash (relativeTo empty), else path
// relative to relativeTo, the top folder of the mount that holds the trash.
std::string TrashInfoPath(const std::string& path, const std::string& relativeTo);

// The home trash folder: $XDG_DATA_HOME/Trash, else ~/.local/share/Trash; empty when unknown.
std::string HomeTrashFolder();

}  // namespace tav
