/*
 * Reads and writes the main form's settings in Tavrolin.ini through one table of keys, each tied
 * to the member or control value that holds it. ReadIni walks the table, then reads the file
 * counter, then applies its reading rules. WriteTavrolinIni walks the same table in one batch and
 * never writes the file counter, which has its own read and write pair. Both end by storing
 * SortAscending into Ascending.
 */
#include "app/main_settings.h"

#include <algorithm>

#include "app/main_filelist.h"

namespace {
// One key of Tavrolin.ini and the member (or control value) that holds it; its default is the
// member's value in a fresh TavrolinSettings (or SettingsControls).
struct Key {
  const char* section;
  const char* name;
  // Exactly one of the four member pointers is set, by the maker functions below. ReadKey and
  // WriteTavrolinIni test each pointer, so a key is read and written only as its one kind.
  int TavrolinSettings::*intMember = nullptr;
  bool TavrolinSettings::*boolMember = nullptr;
  std::string TavrolinSettings::*textMember = nullptr;
  int SettingsControls::*control = nullptr;
};

// Fallbacks come from default-constructed structs, so a missing or malformed key takes the
// member's initializer; for example, a missing System/CacheSize reads as 2.
const TavrolinSettings kDefaults;
const SettingsControls kControlDefaults;

Key Int(const char* s, const char* n, int TavrolinSettings::*m) { return {s, n, m}; }
Key Bool(const char* s, const char* n, bool TavrolinSettings::*m) { return {s, n, nullptr, m}; }
Key Text(const char* s, const char* n, std::string TavrolinSettings::*m) { return {s, n, nullptr, nullptr, m}; }
Key Control(const char* s, const char* n, int SettingsControls::*c) { return {s, n, nullptr, nullptr, nullptr, c}; }

// In the order in which the file is written (a fresh file gets its sections in this order).
const Key kKeys[] = {
    Control("Zoom", "Position", &SettingsControls::ZoomPosition),
    Int("Zoom", "Style", &TavrolinSettings::ZoomStyle),
    Bool("Zoom", "OnlyIn", &TavrolinSettings::ZoomOnlyIn),
    Int("DNG", "Size", &TavrolinSettings::Size),
    Int("DNG", "ColorProfile", &TavrolinSettings::ColorProfile),
    Bool("DNG", "SkipToneCurve", &TavrolinSettings::SkipToneCurve),
    Bool("System", "AutoCheckUpdate", &TavrolinSettings::AutoCheckUpdate),
    Bool("DNG", "LensCorrectionOff", &TavrolinSettings::LensCorrectionOff),
    Int("System", "CacheSize", &TavrolinSettings::CacheSize),
    Control("Thumbnails", "Height", &SettingsControls::StripHeight),
    Text("System", "SecondaryApp", &TavrolinSettings::SecondaryApp),
    Int("System", "BackgroundColor", &TavrolinSettings::BackgroundColor),
    Bool("System", "Shadow", &TavrolinSettings::Shadow),
    Int("Sorting", "Type", &TavrolinSettings::SortType),
    Bool("Sorting", "Order", &TavrolinSettings::SortAscending),
    Bool("ColorManagement", "Management", &TavrolinSettings::Management),
    Text("ColorManagement", "Profile", &TavrolinSettings::Profile),
    Bool("ColorManagement", "UseDefaultProfile", &TavrolinSettings::UseDefaultProfile),
    Int("ColorManagement", "RenderingIntent", &TavrolinSettings::RenderingIntent),
    Bool("ColorManagement", "SkipDNG", &TavrolinSettings::SkipDNG),
    Bool("System", "UseCache", &TavrolinSettings::UseCache),
    Bool("System", "LoadFromSubfolders", &TavrolinSettings::LoadFromSubfolders),
    Int("SBLM", "Interpolation", &TavrolinSettings::Interpolation),
    Int("Filename", "Show", &TavrolinSettings::FilenameShow),
    Bool("Filename", "ShowUnderAlways", &TavrolinSettings::ShowUnderAlways),
};
// Kept out of kKeys so that WriteTavrolinIni's loop never writes the counter; ReadIni reads it
// separately after the table, and ReadFileCounter and WriteFileCounter reuse its section and name.
const Key kFileCounter = Int("SBLM", "FileCounter", &TavrolinSettings::FileCounter);

void ReadKey(const TIniFile& ini, const Key& k, TavrolinSettings& s, SettingsControls& c) {
  // A key sets at most one target. The default passed to each read is that same member in the
  // default structs.
  if (k.control) c.*k.control = ini.ReadInteger(k.section, k.name, kControlDefaults.*k.control);
  if (k.intMember) s.*k.intMember = ini.ReadInteger(k.section, k.name, kDefaults.*k.intMember);
  if (k.boolMember) s.*k.boolMember = ini.ReadBool(k.section, k.name, kDefaults.*k.boolMember);
  if (k.textMember) s.*k.textMember = ini.ReadString(k.section, k.name, kDefaults.*k.textMember);
}

// Matches by member pointer, so only the strip height gets the write range check.
bool IsStripHeight(const Key& k) { return k.control == &SettingsControls::StripHeight; }
}  // namespace

// For example, 2 becomes 5 and 350 becomes 300.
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
      // The write range is wider than the clamp range. A height of 350 is written but is used as
      // 300 through ClampStripHeight. A height of 450 or 3 is skipped, so the file keeps the value
      // it had.
      if (IsStripHeight(k) && (v < kStripMinHeight || v > kStripWriteMaxHeight)) continue;
      ini.WriteInteger(k.section, k.name, v);
    }
    if (k.intMember) ini.WriteInteger(k.section, k.name, s.*k.intMember);
    if (k.boolMember) ini.WriteBool(k.section, k.name, s.*k.boolMember);
    if (k.textMember) ini.WriteString(k.section, k.name, s.*k.textMember);
  }
  // Ascending is set only after Commit returns. A write that throws leaves Ascending unchanged.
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
