#pragma once
// One ICC colour profile held in memory: the profile's bytes, its header and tag table decoded
// here, and the profile opened by the colour system from the memory copy.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/tstringlist.h"
#include "platform/gui/colour_system.h"

// One entry of the ICC tag table, in host order.
struct cTag {
  uint32_t Signature = 0;
  uint32_t Offset = 0;  // from the start of the profile
  uint32_t Size = 0;
};

class ICCProfile {
 public:
  ICCProfile() = default;
  ICCProfile(const ICCProfile&) = delete;
  ICCProfile& operator=(const ICCProfile&) = delete;

  void LoadFromFile(const std::string& path) { Open(path); }
  // Loads the profile (its header, then up to the size the header declares, at most 64 MiB; a
  // larger one counts as unreadable); parses header and tags when the name ends in icc/icm/ICC/ICM; opens the
  // profile from the loaded bytes. An unreadable file leaves the object as it was.
  void Open(const std::string& path);

  // Four characters of a signature, most significant byte first; a zero byte ends the text.
  static std::string MakeStringFromSignature(int32_t signature);

  const std::vector<uint8_t>& Data() const { return fData; }
  const std::string& Path() const { return fPath; }
  const tav::colour::ProfileHandle& Handle() const { return fHandle; }
  const tav::colour::ProfileHeader& ColourSystemHeader() const { return fSystemHeader; }

  uint32_t Size() const { return fSize; }
  uint32_t CMM() const { return fCMM; }
  uint8_t VersionMajor() const { return fVersionMajor; }
  uint8_t VersionMinor() const { return fVersionMinor; }
  uint32_t DeviceClass() const { return fDeviceClass; }
  uint32_t ColourSpace() const { return fColourSpace; }
  uint32_t ConnectionSpace() const { return fConnectionSpace; }
  uint32_t Platform() const { return fPlatform; }
  uint32_t Flags() const { return fFlags; }
  uint32_t Manufacturer() const { return fManufacturer; }
  uint32_t Model() const { return fModel; }
  uint32_t Attributes() const { return fAttributes; }
  uint32_t RenderingIntent() const { return fRenderingIntent; }
  uint32_t Creator() const { return fCreator; }
  uint32_t ProfileID() const { return fProfileID; }  // file byte order, as stored
  int32_t TagCount() const { return fTagCount; }
  const std::vector<cTag>& Tags() const { return fTags; }
  const TStringList& TagNames() const { return fTagNames; }

  // The display name, written by the owner (the bare file name).
  const std::string& Name() const { return fName; }
  void SetName(const std::string& name) { fName = name; }

  static constexpr uint32_t kMonitorClass = 0x6D6E7472;  // 'mntr'

 private:
  void ParseHeaderAndTags();

  std::vector<uint8_t> fData;
  TStringList fTagNames;
  std::string fPath;
  tav::colour::ProfileHeader fSystemHeader;
  tav::colour::ProfileHandle fHandle;
  uint32_t fSize = 0;
  uint32_t fCMM = 0;
  uint8_t fVersionMajor = 0;
  uint8_t fVersionMinor = 0;
  uint32_t fDeviceClass = 0;
  uint32_t fColourSpace = 0;
  uint32_t fConnectionSpace = 0;
  uint32_t fPlatform = 0;
  uint32_t fFlags = 0;
  uint32_t fManufacturer = 0;
  uint32_t fModel = 0;
  uint32_t fAttributes = 0;
  uint32_t fRenderingIntent = 0;
  uint32_t fCreator = 0;
  uint32_t fProfileID = 0;
  int32_t fTagCount = 0;
  std::string fName;
  std::vector<cTag> fTags;
};
