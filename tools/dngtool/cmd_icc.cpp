// dngtool icc PROFILE: the header facts, tag count and tag entries read of one ICC profile.
#include <cstdio>

#include "metadata/class_iccprofile.h"
#include "tools/dngtool/dngtool.h"

namespace {

std::string SignatureText(uint32_t s) {
  std::string t = ICCProfile::MakeStringFromSignature(static_cast<int32_t>(s));
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

int Icc(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: dngtool icc PROFILE\n");
    return 2;
  }
  ICCProfile profile;
  profile.LoadFromFile(args[0]);
  if (profile.Path().empty()) {
    std::fprintf(stderr, "dngtool icc: cannot read %s\n", args[0].c_str());
    return 1;
  }
  std::printf("class: %s\n", SignatureText(profile.DeviceClass()).c_str());
  std::printf("colorspace: %s\n", SignatureText(profile.ColourSpace()).c_str());
  std::printf("pcs: %s\n", SignatureText(profile.ConnectionSpace()).c_str());
  // Byte 9 holds the minor version and the bug-fix level in its two nibbles.
  std::printf("version: %u.%u.%u\n", profile.VersionMajor(), profile.VersionMinor() >> 4, profile.VersionMinor() & 15);
  std::printf("description: %s\n", tav::colour::GetProfileDescription(profile.Handle()).c_str());
  std::printf("tags: %d\n", profile.TagCount());
  // The header's count may promise more entries than the file holds; these were read.
  std::printf("tags-read: %zu\n", profile.Tags().size());
  if (!profile.Handle()) {
    std::fprintf(stderr, "dngtool icc: the colour system cannot open %s\n", args[0].c_str());
    return 1;
  }
  return 0;
}

}  // namespace

DNGTOOL_COMMAND("icc", "PROFILE  (class, colorspace, pcs, version, description, tags, tags-read)", Icc);
