#pragma once
// The main form's settings members and their reading from and writing to Tavrolin.ini, and the
// rejected-camera file.
#include <string>

#include "platform/core/tinifile.h"

// The class library's system colour clGrayText, the viewer's default background.
constexpr int kDefaultBackgroundColor = -16777199;
constexpr const char* kNoSecondaryApp = "[none selected]";

// The settings members of the main form, holding the defaults of Tavrolin.ini until it is read:
// without a data folder (nothing to read) they keep them, and ReadIni gives a missing or
// malformed key its default from here.
struct TavrolinSettings {
  int ZoomStyle = 0;
  bool ZoomOnlyIn = false;
  int Size = 5;
  int ColorProfile = 0;
  bool SkipToneCurve = false;
  bool AutoCheckUpdate = true;
  bool LensCorrectionOff = false;
  int CacheSize = 2;
  std::string SecondaryApp = kNoSecondaryApp;
  int BackgroundColor = kDefaultBackgroundColor;
  bool Shadow = false;
  int SortType = 1;
  bool SortAscending = true;
  bool Management = false;
  std::string Profile;
  bool UseDefaultProfile = true;
  int RenderingIntent = 0;
  bool SkipDNG = false;
  bool UseCache = true;
  bool LoadFromSubfolders = false;
  int Interpolation = 0;
  int FilenameShow = 1;
  bool ShowUnderAlways = true;
  int FileCounter = 1;
  bool operator==(const TavrolinSettings&) const = default;
};

// Two settings go straight into controls rather than members: the zoom bar's position and the
// strip panel's height.
struct SettingsControls {
  int ZoomPosition = 0;
  int StripHeight = 78;
};

// Height limits of the strip panel, and the range in which its height is written.
constexpr int kStripMinHeight = 5;
constexpr int kStripMaxHeight = 300;
constexpr int kStripWriteMaxHeight = 400;

// The strip panel's height limits applied to a stored height.
int ClampStripHeight(int height);

// Reads every setting (missing or malformed values give the defaults), applies the reading rules
// (Size 20 -> 30, SortType 0 -> 1) and sets Ascending from SortAscending. The strip height is
// returned as stored; the panel applies its limits (ClampStripHeight).
void ReadIni(const TIniFile& ini, TavrolinSettings& s, SettingsControls& controls);

// Writes every setting but FileCounter in the file's order, then sets Ascending from
// SortAscending. The strip height is written only when it is between 5 and 400. The keys reach
// the file in one rewrite (inside a caller's TIniFile::Batch, with the caller's). A failed write
// throws EIniFileException.
void WriteTavrolinIni(TIniFile& ini, const TavrolinSettings& s, const SettingsControls& controls);

// The conversion counter as the file holds it (def when it holds none), and its write after each
// successful conversion only.
int ReadFileCounter(const TIniFile& ini, int def);
void WriteFileCounter(TIniFile& ini, int fileCounter);

// Section Rejected, key Camera: the converter's rejected-camera text.
void WriteRejectedIni(TIniFile& rejected, const std::string& rejectedCamera);

// True when SecondaryApp names no application ("0" or "[none selected]").
bool NoSecondaryApp(const std::string& secondaryApp);
