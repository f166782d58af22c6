/*
 * Holds the table of camera records keyed by integer type, each with its ini name, two model
 * strings, seven flags and demosaic divergence values, and answers lookups by type, ini name or
 * model string. The constructor adds every record through AddCamera, where the first record of a
 * type wins and an empty alternative model takes the model's value. It then runs
 * SetDefaultDivergence, which reads through an ini that has no keys. Each record keeps live
 * divergence values and a cached copy: StoreDivergence sets both, ResetCache copies live into
 * cached, and CommitCache copies cached into live.
 */
#include "dng/shared/class_supportedcameras.h"

#include <utility>

// Strings are moved in and each flag goes to its own member. The initialiser list names the flags
// in a different order from the parameters, so match them by name, not by position, when adding
// one.
Camera::Camera(int32_t type, std::string iniName, std::string model, std::string alternativeModel, bool spareFlag1,
               bool applyDngWarp, bool libraryMakerWarp, bool makerDataWarp, bool spareFlag5, bool lookupDecompress,
               bool monochromeSensor)
    : Type(type),
      IniName(std::move(iniName)),
      Model(std::move(model)),
      AlternativeModel(std::move(alternativeModel)),
      LibraryMakerWarp(libraryMakerWarp),
      ApplyDngWarp(applyDngWarp),
      MakerDataWarp(makerDataWarp),
      SpareFlag5(spareFlag5),
      SpareFlag1(spareFlag1),
      LookupDecompress(lookupDecompress),
      MonochromeSensor(monochromeSensor) {}

// Makes the cached divergence values live, the reverse of ResetCache; edits held in the cached
// fields reach the live ones only through this call.
void Camera::CommitCache() {
  VNG = CachedVNG;
  ACP = CachedACP;
  LMMSE = CachedLMMSE;
  BC = CachedBC;
  RedOverspill = CachedRedOverspill;
  BlueOverspill = CachedBlueOverspill;
}

// Discards cached edits by copying the six live divergence fields back into the cached ones.
void Camera::ResetCache() {
  CachedVNG = VNG;
  CachedACP = ACP;
  CachedLMMSE = LMMSE;
  CachedBC = BC;
  CachedRedOverspill = RedOverspill;
  CachedBlueOverspill = BlueOverspill;
}

// The fallback record: an empty section name, 1.231 in all four float slots, then true and false
// for the two flags.
const SupportedCameras::DivergenceDefaults SupportedCameras::kGeneralDefaults = {"", 1.231f, 1.231f, 1.231f, 1.231f, true, false};

// Seven section records in the fallback's layout, and the array bound fixes the count at seven.
// Their names match the ini names of types 1, 5, 10, 200, 20, 30 and 35. Only the first has false
// in the first flag slot, and all seven have false in the last.
const SupportedCameras::DivergenceDefaults SupportedCameras::kSectionDefaults[7] = {
    {"LeicaM8", 1.091f, 1.121f, 1.141f, 1.091f, false, false},
    {"LeicaM9", 1.151f, 1.111f, 1.171f, 1.151f, true, false},
    {"LeicaME", 1.151f, 1.111f, 1.171f, 1.151f, true, false},
    {"LeicaS2", 1.111f, 1.091f, 1.151f, 1.111f, true, false},
    {"LeicaM240", 1.231f, 1.211f, 1.231f, 1.231f, true, false},
    {"LeicaM262", 1.231f, 1.211f, 1.231f, 1.231f, true, false},
    {"LeicaMD262", 1.231f, 1.211f, 1.231f, 1.231f, true, false},
};

// Flags in the order S1 (spare 1), DW (apply DNG warp), LW (library maker warp), MW (maker data
// warp), S5 (spare 5), LD (lookup decompress), MS (monochrome sensor).
SupportedCameras::SupportedCameras(CameraTableKind kind) {
  // The type is the map key, so GetCameraOnType finds a record only by this exact number. Every
  // row from here through type 47 clears all seven flags.
  AddCamera(1, "LeicaM8", "M8 Digital Camera", "", false, false, false, false, false, false, false);
  AddCamera(5, "LeicaM9", "M9 Digital Camera", "", false, false, false, false, false, false, false);
  AddCamera(10, "LeicaME", "Leica M-E (Typ 220)", "", false, false, false, false, false, false, false);
  AddCamera(20, "LeicaM240", "LEICA M (Typ 240)", "", false, false, false, false, false, false, false);
  // Type 25 exists only in the program's table, so in any other table kind, lookups for it give
  // null or 0. Its alternative model differs from its model, so either string finds it.
  if (kind == CameraTableKind::Program)
    AddCamera(25, "LeicaMM246", "LEICA M MONOCHROM (Typ 246)", "M Monochrom", false, false, false, false, false, false, false);
  AddCamera(30, "LeicaM262", "LEICA M (Typ 262)", "", false, false, false, false, false, false, false);
  AddCamera(35, "LeicaMD262", "LEICA M-D (Typ 262)", "", false, false, false, false, false, false, false);
  AddCamera(40, "LeicaM10", "LEICA M10", "", false, false, false, false, false, false, false);
  AddCamera(45, "LeicaM10P", "LEICA M10-P", "", false, false, false, false, false, false, false);
  AddCamera(46, "LeicaM10D", "LEICA M10-D", "", false, false, false, false, false, false, false);
  AddCamera(47, "LeicaM10R", "LEICA M10-R", "", false, false, false, false, false, false, false);
  // Types 50 to 52 are the first rows with S1 set, and S1 is their only flag.
  AddCamera(50, "LeicaM11", "LEICA M11", "", true, false, false, false, false, false, false);
  AddCamera(51, "LeicaM11P", "LEICA M11-P", "", true, false, false, false, false, false, false);
  AddCamera(52, "LeicaM11D", "LEICA M11-D", "", true, false, false, false, false, false, false);
  // DW appears on many rows from type 100 on. RenderCostInputsFor counts a lens warp for a DW
  // camera only when the negative's opcode list 3 is not empty and lens correction is on.
  AddCamera(100, "LeicaQ", "LEICA Q (Typ 116)", "", false, true, false, false, false, false, false);
  AddCamera(105, "LeicaQ2", "LEICA Q2", "", false, true, false, false, false, false, false);
  // Type 106 is the only row with MS set, and it also sets DW.
  AddCamera(106, "LeicaQ2M", "LEICA Q2 MONO", "", false, true, false, false, false, false, true);
  AddCamera(108, "LeicaQ3", "LEICA Q3", "", true, true, false, false, false, false, false);
  AddCamera(109, "LeicaQ343", "LEICA Q3 43", "", true, true, false, false, false, false, false);
  // Type 200 gives a short alternative model, so a model lookup matches either string; type 215
  // does the same.
  AddCamera(200, "LeicaS2", "Leica S2", "S2", false, false, false, false, false, false, false);
  AddCamera(205, "LeicaS006", "LEICA S (Typ 006)", "", false, false, false, false, false, false, false);
  AddCamera(210, "LeicaS007", "LEICA S (Typ 007)", "", false, false, false, false, false, false, false);
  AddCamera(215, "LeicaS3", "LEICA S3", "S3", true, true, false, false, false, false, false);
  AddCamera(300, "LeicaSL", "LEICA SL (Typ 601)", "", false, true, false, false, false, false, false);
  AddCamera(305, "LeicaSL2", "LEICA SL2", "", false, true, false, false, false, false, false);
  AddCamera(308, "LeicaSL2S", "LEICA SL2-S", "", false, true, false, false, false, false, false);
  AddCamera(309, "LeicaSL3", "LEICA SL3", "", true, true, false, false, false, false, false);
  AddCamera(312, "LeicaSL3S", "LEICA SL3-S", "", false, true, false, false, false, false, false);
  AddCamera(400, "LeicaT", "LEICA T (Typ 701)", "", false, true, false, false, false, false, false);
  AddCamera(500, "LeicaTL", "LEICA TL", "", false, true, false, false, false, false, false);
  AddCamera(505, "LeicaTL2", "LEICA TL2", "", false, true, false, false, false, false, false);
  AddCamera(600, "LeicaCL", "LEICA CL", "", false, true, false, false, false, false, false);
  AddCamera(700, "LeicaXVario", "LEICA X VARIO (Typ 107)", "", false, true, false, false, false, false, false);
  AddCamera(710, "LeicaVLux5", "Leica V-Lux 5", "", false, true, false, false, false, false, false);
  AddCamera(715, "LeicaDLux7", "Leica D-Lux 7", "", false, true, false, false, false, false, false);
  AddCamera(716, "LeicaDLux8", "LEICA D-Lux 8", "", false, true, false, false, false, false, false);
  // Types 795 to 1307 clear every flag, except S1 on type 1002.
  AddCamera(795, "Canon250D", "Canon EOS 250D", "", false, false, false, false, false, false, false);
  AddCamera(800, "Canon350D", "Canon EOS 350D", "", false, false, false, false, false, false, false);
  AddCamera(805, "Canon400D", "Canon EOS 400D", "", false, false, false, false, false, false, false);
  AddCamera(810, "Canon450D", "Canon EOS 450D", "", false, false, false, false, false, false, false);
  AddCamera(815, "Canon500D", "Canon EOS 500D", "", false, false, false, false, false, false, false);
  AddCamera(820, "Canon550D", "Canon EOS 550D", "", false, false, false, false, false, false, false);
  AddCamera(900, "Canon30D", "Canon EOS 30D", "", false, false, false, false, false, false, false);
  AddCamera(905, "Canon40D", "Canon EOS 40D", "", false, false, false, false, false, false, false);
  AddCamera(910, "Canon50D", "Canon EOS 50D", "", false, false, false, false, false, false, false);
  AddCamera(915, "Canon60D", "Canon EOS 60D", "", false, false, false, false, false, false, false);
  AddCamera(920, "Canon70D", "Canon EOS 70D", "", false, false, false, false, false, false, false);
  AddCamera(925, "Canon80D", "Canon EOS 80D", "", false, false, false, false, false, false, false);
  AddCamera(928, "Canon90D", "Canon EOS 90D", "", false, false, false, false, false, false, false);
  AddCamera(930, "Canon1DII", "Canon EOS-1D Mark II", "", false, false, false, false, false, false, false);
  AddCamera(935, "Canon1DIII", "Canon EOS-1D Mark III", "", false, false, false, false, false, false, false);
  AddCamera(1000, "Canon5D", "Canon EOS 5D", "", false, false, false, false, false, false, false);
  AddCamera(1002, "Canon5DS", "Canon EOS 5DS", "", true, false, false, false, false, false, false);
  AddCamera(1005, "Canon5DII", "Canon EOS 5D Mark II", "", false, false, false, false, false, false, false);
  AddCamera(1010, "Canon5DIII", "Canon EOS 5D Mark III", "", false, false, false, false, false, false, false);
  AddCamera(1015, "Canon5DIV", "Canon EOS 5D Mark IV", "", false, false, false, false, false, false, false);
  AddCamera(1030, "Canon6D", "Canon EOS 6D", "", false, false, false, false, false, false, false);
  AddCamera(1050, "Canon7D", "Canon EOS 7D", "", false, false, false, false, false, false, false);
  AddCamera(1051, "Canon7DII", "Canon EOS 7D Mark II", "", false, false, false, false, false, false, false);
  AddCamera(1070, "CanonRP", "Canon EOS RP", "", false, false, false, false, false, false, false);
  AddCamera(1071, "CanonR10", "Canon EOS R10", "", false, false, false, false, false, false, false);
  AddCamera(1072, "CanonR8", "Canon EOS R8", "", false, false, false, false, false, false, false);
  AddCamera(1100, "NikonD1", "Nikon D1", "", false, false, false, false, false, false, false);
  AddCamera(1110, "NikonD2X", "Nikon D2X", "", false, false, false, false, false, false, false);
  AddCamera(1115, "NikonD3", "Nikon D3", "", false, false, false, false, false, false, false);
  AddCamera(1120, "NikonD3X", "Nikon D3X", "", false, false, false, false, false, false, false);
  AddCamera(1125, "NikonD4", "Nikon D4", "", false, false, false, false, false, false, false);
  AddCamera(1126, "NikonD4S", "Nikon D4S", "", false, false, false, false, false, false, false);
  AddCamera(1130, "NikonD5", "Nikon D5", "", false, false, false, false, false, false, false);
  AddCamera(1145, "NikonD6", "Nikon D6", "", false, false, false, false, false, false, false);
  AddCamera(1200, "NikonD200", "Nikon D200", "", false, false, false, false, false, false, false);
  AddCamera(1205, "NikonD300", "Nikon D300", "", false, false, false, false, false, false, false);
  AddCamera(1206, "NikonD300S", "Nikon D300S", "", false, false, false, false, false, false, false);
  AddCamera(1225, "NikonD600", "Nikon D600", "", false, false, false, false, false, false, false);
  AddCamera(1230, "NikonD610", "Nikon D610", "", false, false, false, false, false, false, false);
  AddCamera(1250, "NikonD700", "Nikon D700", "", false, false, false, false, false, false, false);
  AddCamera(1290, "NikonD750", "Nikon D750", "", false, false, false, false, false, false, false);
  AddCamera(1292, "NikonD780", "Nikon D780", "", false, false, false, false, false, false, false);
  AddCamera(1300, "NikonD800", "Nikon D800", "", false, false, false, false, false, false, false);
  AddCamera(1305, "NikonD800E", "Nikon D800E", "", false, false, false, false, false, false, false);
  AddCamera(1306, "NikonD810", "Nikon D810", "", false, false, false, false, false, false, false);
  AddCamera(1307, "NikonD810A", "Nikon D810A", "", false, false, false, false, false, false, false);
  // Type 1311 is the only row with LD set, and it also sets S1.
  AddCamera(1311, "NikonD850", "Nikon D850", "", true, false, false, false, false, true, false);
  // Types 1355 and 1357 are the only rows with S5 set, each together with DW.
  AddCamera(1355, "FujifilmXT100", "Fujifilm X-T100", "", false, true, false, false, true, false, false);
  AddCamera(1357, "FujifilmXT200", "Fujifilm X-T200", "", false, true, false, false, true, false, false);
  AddCamera(1362, "FujifilmGFX50R", "Fujifilm GFX 50R", "", true, true, false, false, false, false, false);
  AddCamera(1364, "FujifilmGFX50S", "Fujifilm GFX 50S", "", true, true, false, false, false, false, false);
  AddCamera(1370, "FujifilmGFX100", "Fujifilm GFX 100", "", true, true, false, false, false, false, false);
  AddCamera(1371, "FujifilmGFX100II", "Fujifilm GFX 100 II", "", true, false, false, false, false, false, false);
  AddCamera(1375, "FujifilmGFX100S", "Fujifilm GFX 100S", "", true, false, false, false, false, false, false);
  AddCamera(1376, "FujifilmGFX100SII", "Fujifilm GFX 100S II", "", true, false, false, false, false, false, false);
  // Type 1380 sets S1, LW and MW. With MW set, RenderCostInputsFor counts a warp whatever the
  // opcode lists hold, unless lens correction is off.
  AddCamera(1380, "FujifilmGFX100RF", "Fujifilm GFX 100RF", "", true, false, true, true, false, false, false);
  AddCamera(1400, "OlympusOMDEM5", "Olympus E-M5", "", false, true, false, false, false, false, false);
  AddCamera(1401, "OlympusOMDEM5II", "Olympus E-M5 Mark II", "", false, true, false, false, false, false, false);
  AddCamera(1402, "OlympusOMDEM5III", "Olympus E-M5 Mark III", "", false, true, false, false, false, false, false);
  AddCamera(1410, "OlympusE300", "Olympus E-300", "", false, false, false, false, false, false, false);
  AddCamera(1420, "OlympusE500", "Olympus E-500", "", false, false, false, false, false, false, false);
  // Every type from 1490 to 1530 sets MW. Types 1501, 1502, 1508 and 1509 pair it with DW, and the
  // other nine pair it with LW.
  AddCamera(1490, "SonyA1", "Sony ILCE-1", "", true, false, true, true, false, false, false);
  AddCamera(1500, "SonyA7", "Sony ILCE-7", "", false, false, true, true, false, false, false);
  AddCamera(1501, "SonyA7C", "Sony ILCE-7C", "", false, true, false, true, false, false, false);
  AddCamera(1502, "SonyA7CR", "Sony ILCE-7CR", "", true, true, false, true, false, false, false);
  AddCamera(1503, "SonyA7CM2", "Sony ILCE-7CM2", "", false, false, true, true, false, false, false);
  AddCamera(1505, "SonyA7R", "Sony ILCE-7R", "", true, false, true, true, false, false, false);
  AddCamera(1506, "SonyA7RII", "Sony ILCE-7RM2", "", true, false, true, true, false, false, false);
  AddCamera(1507, "SonyA7RIII", "Sony ILCE-7RM3", "", true, false, true, true, false, false, false);
  AddCamera(1508, "SonyA7RIV", "Sony ILCE-7RM4", "", true, true, false, true, false, false, false);
  AddCamera(1509, "SonyA7RIVA", "Sony ILCE-7RM4A", "", true, true, false, true, false, false, false);
  AddCamera(1520, "SonyA7S", "Sony ILCE-7S", "", false, false, true, true, false, false, false);
  AddCamera(1525, "SonyA7SII", "Sony ILCE-7SM2", "", false, false, true, true, false, false, false);
  AddCamera(1530, "SonyA7SIII", "Sony ILCE-7SM3", "", false, false, true, true, false, false, false);
  AddCamera(1550, "SonyA850", "Sony DSLR-A850", "", false, false, false, false, false, false, false);
  AddCamera(1555, "SonyA900", "Sony DSLR-A900", "", false, false, false, false, false, false, false);
  AddCamera(1700, "SigmaFP", "SIGMA fp", "", false, true, false, false, false, false, false);
  AddCamera(1710, "SigmaFPL", "SIGMA fp L", "", true, true, false, false, false, false, false);
  AddCamera(1820, "RicohGRIII", "RICOH GR III", "", false, false, false, false, false, false, false);
  AddCamera(1822, "RicohGRIIIX", "RICOH GR IIIx", "", false, false, false, false, false, false, false);
  AddCamera(1890, "PentaxMX1", "PENTAX MX-1", "", false, false, false, false, false, false, false);
  AddCamera(1900, "PentaxK1", "PENTAX K-1", "", false, false, false, false, false, false, false);
  AddCamera(1910, "PentaxK1MarkII", "PENTAX K-1 Mark II", "", true, false, false, false, false, false, false);
  // Types 1920 and 1921 carry alternative models that differ from the model, so either string
  // matches.
  AddCamera(1920, "PentaxK3II", "PENTAX K-3 II", "PENTAX K-3 Mark II", false, false, false, false, false, false, false);
  AddCamera(1921, "PentaxK3III", "PENTAX K-3 III", "PENTAX K-3 Mark III", false, false, false, false, false, false, false);
  AddCamera(1930, "Pentax645Z", "PENTAX 645Z", "", true, false, false, false, false, false, false);
  // Comes after the last AddCamera, so every record, including type 25 in the program table, is
  // present when the divergence pass runs.
  SetDefaultDivergence();
}

// The alternative model is taken by value so that it can be filled in and then moved into the
// record.
void SupportedCameras::AddCamera(int32_t type, const std::string& iniName, const std::string& model,
                                 std::string alternativeModel, bool spareFlag1, bool applyDngWarp, bool libraryMakerWarp,
                                 bool makerDataWarp, bool spareFlag5, bool lookupDecompress, bool monochromeSensor) {
  // A record's alternative model is empty only when its model is empty too.
  if (alternativeModel.empty()) alternativeModel = model;
  // A later duplicate is dropped without an error and without changing the existing record.
  if (fCameras.count(type)) return;  // the first record of a type stays
  fCameras.emplace(type, std::make_unique<Camera>(type, iniName, model, std::move(alternativeModel), spareFlag1,
                                                  applyDngWarp, libraryMakerWarp, makerDataWarp, spareFlag5,
                                                  lookupDecompress, monochromeSensor));
}

// A linear scan that compares the exact string with both model fields, returning the first match
// in the map's iteration order. A return of 0 means no match, which is unambiguous only because no
// record here has type 0.
int32_t SupportedCameras::GetCameraTypeOnCameraModel(const std::string& model) const {
  for (const auto& [type, c] : fCameras) {
    if (c->Model == model || c->AlternativeModel == model) return type;
  }
  return 0;
}

// The int16 argument is widened to the int32 key, so only types that fit in 16 bits can be found
// this way; every type added here fits.
Camera* SupportedCameras::GetCameraOnType(int16_t type) const {
  auto it = fCameras.find(static_cast<int32_t>(type));
  return it == fCameras.end() ? nullptr : it->second.get();
}

// A linear, case-sensitive scan by ini name that returns null when nothing matches. Names are not
// checked for duplicates, so the first in iteration order would win.
Camera* SupportedCameras::GetCamera(const std::string& iniName) const {
  for (const auto& [type, c] : fCameras) {
    if (c->IniName == iniName) return c.get();
  }
  return nullptr;
}

bool SupportedCameras::IsCameraSupportedIniString(const std::string& iniName) const { return GetCamera(iniName) != nullptr; }

// Relies on 0 meaning no match in GetCameraTypeOnCameraModel.
bool SupportedCameras::IsCameraSupportedModelString(const std::string& model) const {
  return GetCameraTypeOnCameraModel(model) != 0;
}

// Sets the six live fields, then calls ResetCache so the cached copies match; any cached edit not
// yet committed is lost.
void SupportedCameras::StoreDivergence(Camera& c, float vng, float acp, float lmmse, float bc, bool red, bool blue) {
  c.VNG = vng;
  c.ACP = acp;
  c.LMMSE = lmmse;
  c.BC = bc;
  c.RedOverspill = red;
  c.BlueOverspill = blue;
  c.ResetCache();
}

namespace {
// An ini file with no keys: every read gives its default.
struct EmptyIni {
  // Each read ignores the section and key and returns the default it was passed.
  double ReadFloat(const std::string&, const std::string&, double d) const { return d; }
  bool ReadBool(const std::string&, const std::string&, bool d) const { return d; }
};
}  // namespace

void SupportedCameras::SetDefaultDivergence() {
  EmptyIni empty;
  // Through this ini, every value ReadDivergence reads comes out as the default it supplies.
  ReadDivergence(empty);
}
