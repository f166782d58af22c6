#include "app/main_settings.h"

#include <algorithm>

#include "app/main_filelist.h"

namespace {
// One key of Tavrolin.ini and the member (or control value) that holds it.
struct Key {
  const char* section;
  const char* name;
  int TavrolinSettings::*intMember = nullptr;
  bool TavrolinSettings::*boolMember = nullptr;
  std::string TavrolinSettings::*textMember = nullptr;
  int SettingsControls::*control = nullptr;
  int intDefault = 0;
  const char* textDefault = "";
};

Key Int(const char* s, const char* n, int TavrolinSettings::*m, int def) { return {s, n, m, nullptr, nullptr, nullptr, def}; }
Key Bool(const char* s, const char* n, bool TavrolinSettings::*m, bool def) {
  return {s, n, nullptr, m, nullptr, nullptr, def ? 1 : 0};
}
Key Text(const char* s, const char* n, std::string TavrolinSettings::*m, const char* def) {
  return {s, n, nullptr, nullptr, m, nullptr, 0, def};
}
Key Control(const char* s, const char* n, int SettingsControls::*c, int def) { return {s, n, nullptr, nullptr, nullptr, c, def}; }

// In the order in which the file is written (a fresh file gets its sections in this order).
const Key kKeys[] = {
    Control("Zoom", "Position", &SettingsControls::ZoomPosition, 0),
    Int("Zoom", "Style", &TavrolinSettings::ZoomStyle, 0),
    Bool("Zoom", "OnlyIn", &TavrolinSettings::ZoomOnlyIn, false),
    Int("DNG", "Size", &TavrolinSettings::Size, 5),
    Int("DNG", "ColorProfile", &TavrolinSettings::ColorProfile, 0),
    Bool("DNG", "SkipToneCurve", &TavrolinSettings::SkipToneCurve, false),
    Bool("System", "AutoCheckUpdate", &TavrolinSettings::AutoCheckUpdate, true),
    Bool("DNG", "LensCorrectionOff", &TavrolinSettings::LensCorrectionOff, false),
    Int("System", "CacheSize", &TavrolinSettings::CacheSize, 2),
    Control("Thumbnails", "Height", &SettingsControls::StripHeight, 78),
    Text("System", "SecondaryApp", &TavrolinSettings::SecondaryApp, kNoSecondaryApp),
    Int("System", "BackgroundColor", &TavrolinSettings::BackgroundColor, kDefaultBackgroundColor),
    Bool("System", "Shadow", &TavrolinSettings::Shadow, false),
    Int("Sorting", "Type", &TavrolinSettings::SortType, 1),
    Bool("Sorting", "Order", &TavrolinSettings::SortAscending, true),
    Bool("ColorManagement", "Management", &TavrolinSettings::Management, false),
    Text("ColorManagement", "Profile", &TavrolinSettings::Profile, ""),
    Bool("ColorManagement", "UseDefaultProfile", &TavrolinSettings::UseDefaultProfile, true),
    Int("ColorManagement", "RenderingIntent", &TavrolinSettings::RenderingIntent, 0),
    Bool("ColorManagement", "SkipDNG", &TavrolinSettings::SkipDNG, false),
    Bool("System", "UseCache", &TavrolinSettings::UseCache, true),
    Bool("System", "LoadFromSubfolders", &TavrolinSettings::LoadFromSubfolders, false),
    Int("SBLM", "Interpolation", &TavrolinSettings::Interpolation, 0),
    Int("Filename", "Show", &TavrolinSettings::FilenameShow, 1),
    Bool("Filename", "ShowUnderAlways", &TavrolinSettings::ShowUnderAlways, true),
};
const Key kFileCounter = Int("SBLM", "FileCounter", &TavrolinSettings::FileCounter, 1);

void ReadKey(const TIniFile& ini, const Key& k, TavrolinSettings& s, SettingsControls& c) {
  if (k.control) c.*k.control = ini.ReadInteger(k.section, k.name, k.intDefault);
  if (k.intMember) s.*k.intMember = ini.ReadInteger(k.section, k.name, k.intDefault);
  if (k.boolMember) s.*k.boolMember = ini.ReadBool(k.section, k.name, k.intDefault != 0);
  if (k.textMember) s.*k.textMember = ini.ReadString(k.section, k.name, k.textDefault);
}

bool IsStripHeight(const Key& k) { return k.control == &SettingsControls::StripHeight; }
}  // namespace

int ClampStripHeight(int height) { return std::clamp(height, kStripMinHeight, kStripMaxHeight); }

bool NoSecondaryApp(const std::string& secondaryApp) { return secondaryApp == "0" || secondaryApp == kNoSecondaryApp; }

void ReadIni(const TIniFile& ini, TavrolinSettings& s, SettingsControls& controls) {
  for (const Key& k : kKeys) ReadKey(ini, k, s, controls);
  ReadKey(ini, kFileCounter, s, controls);
  // A size code of 20 stands for the long-edge size; sort key 0 for creation time.
  if (s.Size == 20) s.Size = 30;
  if (s.SortType == 0) s.SortType = 1;
  Ascending.store(s.SortAscending);
}

void WriteTavrolinIni(TIniFile& ini, const TavrolinSettings& s, const SettingsControls& controls) {
  TIniFile::Batch batch(ini);
  for (const Key& k : kKeys) {
    if (k.control) {
      const int v = controls.*k.control;
      if (IsStripHeight(k) && (v < kStripMinHeight || v > kStripWriteMaxHeight)) continue;
      ini.WriteInteger(k.section, k.name, v);
    }
    if (k.intMember) ini.WriteInteger(k.section, k.name, s.*k.intMember);
    if (k.boolMember) ini.WriteBool(k.section, k.name, s.*k.boolMember);
    if (k.textMember) ini.WriteString(k.section, k.name, s.*k.textMember);
  }
  batch.Commit();
  Ascending.store(s.SortAscending);
}

int ReadFileCounter(const TIniFile& ini, int def) {
  return ini.ReadInteger(kFileCounter.section, kFileCounter.name, def);
}

void WriteFileCounter(TIniFile& ini, int fileCounter) {
  ini.WriteInteger(kFileCounter.section, kFileCounter.name, fileCounter);
}

void WriteRejectedIni(TIniFile& rejected, const std::string& rejectedCamera) {
  rejected.WriteString("Rejected", "Camera", rejectedCamera);
}
