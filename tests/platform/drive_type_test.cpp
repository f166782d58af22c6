/*
 * Tests that a path is sorted into a drive type from a mount table and the sysfs tree behind it.
 * The first test builds a fake sysfs in a temporary folder and gives ClassifyMountedPath a
 * hand-written mountinfo text, so every answer depends only on the test's own data. The second
 * test asks GetDriveType about the real machine, so it can only compare answers with each other.
 */
#include "platform/core/drive_type.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/common/testdata.h"

namespace fs = std::filesystem;
using tav::DriveType;

namespace {
// Parent folders are made first, so one call can place a sysfs attribute file at any depth.
void Write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}
}  // namespace

TEST(DriveType, MountTableAndBlockDevices) {
  // A fake sysfs: disk 8:0 fixed with partition 8:1, disk 8:16 removable with partition 8:17,
  // an SD card 179:1 and a USB disk 8:33.
  const std::string sys = tavtest::MakeTempDir("sys");
  // These are the attribute files the cases rely on: sda's removable flag 0 and sdb's 1, an SD
  // type file under the mmc device, and partition markers under sdb1 and the USB device's sdc1.
  Write(sys + "/devices/sda/removable", "0\n");
  Write(sys + "/devices/sdb/removable", "1\n");
  Write(sys + "/devices/sdb/sdb1/partition", "1\n");
  Write(sys + "/devices/mmc/mmcblk0/device/type", "SD\n");
  Write(sys + "/devices/pci/usb1/sdc/sdc1/partition", "1\n");
  fs::create_directories(sys + "/devices/sda/sda1");
  fs::create_directories(sys + "/devices/mmc/mmcblk0/mmcblk0p1");
  fs::create_directories(sys + "/dev/block");
  // Each dev/block entry named major:minor links into devices, so the device number in a mountinfo
  // line leads to that device's folder and its parents.
  fs::create_directory_symlink(sys + "/devices/sda/sda1", sys + "/dev/block/8:1");
  fs::create_directory_symlink(sys + "/devices/sdb/sdb1", sys + "/dev/block/8:17");
  fs::create_directory_symlink(sys + "/devices/mmc/mmcblk0/mmcblk0p1", sys + "/dev/block/179:1");
  fs::create_directory_symlink(sys + "/devices/pci/usb1/sdc/sdc1", sys + "/dev/block/8:33");

  // In each line, "-" ends the optional fields and comes before the filesystem type and the
  // source. The escape \040 stands for a space, so the "SD Card" case only passes if it is
  // decoded. The garbage line must be skipped without failing.
  const std::string mountinfo =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "30 22 8:17 / /media/u/CARD rw,nosuid shared:5 master:2 - vfat /dev/sdb1 rw\n"
      "31 22 179:1 / /media/u/SD\\040Card rw - exfat /dev/mmcblk0p1 rw\n"
      "32 22 8:33 / /media/u/USB rw - ext4 /dev/sdc1 rw\n"
      "33 22 0:50 / /net/photos rw - nfs4 server:/photos rw\n"
      "34 22 0:51 / /tmp rw - tmpfs tmpfs rw\n"
      "35 22 11:0 / /media/cdrom ro - iso9660 /dev/sr0 ro\n"
      "36 22 0:52 / /home rw - btrfs /dev/nvme0n1p2 rw\n"
      "37 22 0:20 / /proc rw - proc proc rw\n"
      "garbage line without fields\n"
      "38 22 8:1 / /media/u/CARDS rw\n";  // no separator: ignored
  // "/media/u/CARDS" must not fall under the CARD mount, because mount points match whole path
  // components only. Since its own line is ignored, the path falls back to "/" on 8:1, which is
  // fixed. "/proc" and a relative path both give Unknown.
  struct Case {
    const char* path;
    DriveType type;
  } cases[] = {
      {"/home/u/photo.dng", DriveType::Fixed},         {"/", DriveType::Fixed},
      {"/media/u/CARD/DCIM/a.dng", DriveType::Removable}, {"/media/u/CARDS/a.dng", DriveType::Fixed},
      {"/media/u/SD Card/a.jpg", DriveType::Removable},  {"/media/u/USB/a.jpg", DriveType::Removable},
      {"/net/photos/a.jpg", DriveType::Remote},          {"/tmp/a.jpg", DriveType::RamDisk},
      {"/media/cdrom/a.jpg", DriveType::Optical},        {"/proc/1", DriveType::Unknown},
      {"relative/a.jpg", DriveType::Unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(tav::ClassifyMountedPath(c.path, mountinfo, sys), c.type) << c.path;
  // An empty mount table holds no mount for any path.
  EXPECT_EQ(tav::ClassifyMountedPath("/a", "", sys), DriveType::Unknown);
}

TEST(DriveType, RealMountTableAnswersForExistingAndNewPaths) {
  // Whatever this machine's disks are, a file and a not yet existing file beside it lie on the
  // same drive, and /proc is no drive at all.
  const std::string dir = tavtest::MakeTempDir("drive");
  // The lookup must answer for a file that does not exist yet, giving the same drive as its
  // folder.
  EXPECT_EQ(tav::GetDriveType(dir + "/not-yet.jpg"), tav::GetDriveType(dir));
  EXPECT_EQ(tav::GetDriveType("/proc/self"), DriveType::Unknown);
}
