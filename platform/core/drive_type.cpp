/*
 * Decides what kind of drive holds a path. GetDriveType resolves the path, or its nearest existing
 * folder, and reads the mount table. ClassifyMountedPath parses that table, takes the longest
 * mount point containing the path, and judges first by file system type, then, for a block device,
 * by its sysfs entries. IsFixedDrive accepts only Fixed, so any failure counts as not fixed.
 */
#include "platform/core/drive_type.h"

#include <climits>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "platform/core/file_bytes.h"

namespace tav {
namespace {
// One mount table line: the unescaped mount point, the type after the separator, and the numbers
// of the major:minor field; major 0 is treated below as no block device of its own.
struct Mount {
  std::string point;
  std::string fsType;
  unsigned major = 0;
  unsigned minor = 0;
};

// Mount points escape space, tab, newline and backslash as \ooo.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Only a backslash followed by three octal digits is decoded, so "a\040b" gives "a b" and any
    // other backslash is kept.
    if (s[i] == '\\' && i + 3 < s.size()) {
      const std::string oct = s.substr(i + 1, 3);
      if (oct.find_first_not_of("01234567") == std::string::npos) {
        out += static_cast<char>(std::strtol(oct.c_str(), nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

std::vector<Mount> ParseMountInfo(const std::string& text) {
  std::vector<Mount> mounts;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string id, parent, devno, root, point, field;
    // A line needs the mount ID, parent ID, device numbers, root and mount point; shorter lines
    // are skipped.
    if (!(f >> id >> parent >> devno >> root >> point)) continue;
    // Optional fields run up to the lone "-"; the file system type follows it.
    bool sep = false;
    while (f >> field)
      if (field == "-") {
        sep = true;
        break;
      }
    std::string fsType;
    if (!sep || !(f >> fsType)) continue;
    Mount m;
    m.point = Unescape(point);
    m.fsType = fsType;
    const size_t colon = devno.find(':');
    if (colon == std::string::npos) continue;
    m.major = static_cast<unsigned>(std::strtoul(devno.substr(0, colon).c_str(), nullptr, 10));
    m.minor = static_cast<unsigned>(std::strtoul(devno.substr(colon + 1).c_str(), nullptr, 10));
    mounts.push_back(std::move(m));
  }
  return mounts;
}

// The match must end at a '/' or at the path's end: "/mnt/usb/x" lies under "/mnt/usb", but
// "/mnt/usbx" does not.
bool UnderMountPoint(const std::string& path, const std::string& point) {
  if (point == "/") return true;
  return path.compare(0, point.size(), point) == 0 && (path.size() == point.size() || path[point.size()] == '/');
}

// Trailing newlines and spaces are trimmed so that "1\n" equals "1"; an unreadable file or one
// over 4096 bytes yields an empty string.
std::string ReadSmall(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(path, bytes, 4096)) return {};
  std::string s(bytes.begin(), bytes.end());
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

bool IsAny(const std::string& v, std::initializer_list<const char*> set) {
  for (const char* s : set)
    if (v == s) return true;
  return false;
}

// A block device is removable when it (or, for a partition, its disk) says so, or when it sits
// on a USB bus or is an SD card.
bool RemovableBlockDevice(const std::string& sysRoot, unsigned major, unsigned minor) {
  const std::string dev = sysRoot + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
  std::string node = dev;
  char resolved[PATH_MAX];
  if (::realpath(dev.c_str(), resolved)) node = resolved;
  if (node.find("/usb") != std::string::npos) return true;
  // For a partition, the parent folder of the resolved node is its disk, whose flags count too.
  for (const std::string& d : {node, node + "/.."}) {
    if (ReadSmall(d + "/removable") == "1") return true;
    if (ReadSmall(d + "/device/type") == "SD") return true;
  }
  return false;
}
}  // namespace

DriveType ClassifyMountedPath(const std::string& path, const std::string& mountinfo, const std::string& sysRoot) {
  if (path.empty() || path[0] != '/') return DriveType::Unknown;
  const std::vector<Mount> mounts = ParseMountInfo(mountinfo);
  const Mount* best = nullptr;
  for (const auto& m : mounts)
    if (UnderMountPoint(path, m.point) && (!best || m.point.size() >= best->point.size())) best = &m;
  if (!best) return DriveType::Unknown;
  const std::string& t = best->fsType;
  if (IsAny(t, {"nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "afs", "ceph", "glusterfs", "davfs", "fuse.sshfs",
                "fuse.rclone", "fuse.gvfsd-fuse"}))
    return DriveType::Remote;
  if (IsAny(t, {"tmpfs", "ramfs"})) return DriveType::RamDisk;
  if (IsAny(t, {"iso9660", "udf"})) return DriveType::Optical;
  if (best->major == 0) {
    // No block device of its own: local only for file systems that pool local disks.
    return IsAny(t, {"btrfs", "overlay", "zfs", "bcachefs", "xfs", "ext4"}) ? DriveType::Fixed : DriveType::Unknown;
  }
  return RemovableBlockDevice(sysRoot, best->major, best->minor) ? DriveType::Removable : DriveType::Fixed;
}

DriveType GetDriveType(const std::string& path) {
  // Resolve links and relative parts; a path that does not exist yet counts by its folder.
  std::string p = path.empty() ? "." : path;
  char resolved[PATH_MAX];
  // Walks up until realpath succeeds: "/a/b/new.dng" tries "/a/b", then "/a", then "/"; a name
  // without a slash falls back to ".".
  while (!::realpath(p.c_str(), resolved)) {
    if (p == "/" || p == ".") return DriveType::Unknown;
    const size_t slash = p.find_last_of('/');
    p = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
  }
  std::vector<uint8_t> bytes;
  // The mount table is read with a 16 MiB cap; a failed read gives Unknown.
  if (!ReadFileBytes("/proc/self/mountinfo", bytes, size_t(16) << 20)) return DriveType::Unknown;
  return ClassifyMountedPath(resolved, std::string(bytes.begin(), bytes.end()), "/sys");
}

bool IsFixedDrive(const std::string& path) { return GetDriveType(path) == DriveType::Fixed; }

}  // namespace tav
