#pragma once
// The kind of drive a path lies on, from the mount table (/proc/self/mountinfo) and the block
// device's entry in sysfs. Only files on a fixed drive may be moved to the trash.
#include <string>

namespace tav {

enum class DriveType { Unknown, Fixed, Removable, Remote, RamDisk, Optical };

DriveType GetDriveType(const std::string& path);
bool IsFixedDrive(const std::string& path);

// The same decision on a given mount table text and sysfs root (for tests). path must be
// absolute; it is matched against the mount points as given (no links resolved).
DriveType ClassifyMountedPath(const std::string& path, const std::string& mountinfo, const std::string& sysRoot);

}  // namespace tav
