#pragma once
// The camera table: which DNGs the system works on, and the per-camera treatment each gets.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

class Camera {
 public:
  Camera(int32_t type, std::string iniName, std::string model, std::string alternativeModel, bool spareFlag1,
         bool applyDngWarp, bool libraryMakerWarp, bool makerDataWarp, bool spareFlag5, bool lookupDecompress,
         bool monochromeSensor);

  // Copies the cached divergence values and overspill flags into the live ones.
  void CommitCache();
  // Copies the live divergence values and overspill flags into the cached ones.
  void ResetCache();

  int32_t Type;
  std::string IniName;
  std::string Model;
  std::string AlternativeModel;

  // Divergence per interpolation family, read by the library's diverging-green median filter.
  float VNG = 0.0f;
  float ACP = 0.0f;
  float LMMSE = 0.0f;
  float BC = 0.0f;
  bool RedOverspill = false;
  bool BlueOverspill = false;

  // Editing copy of the six values above.
  float CachedVNG = 0.0f;
  float CachedACP = 0.0f;
  float CachedLMMSE = 0.0f;
  float CachedBC = 0.0f;
  bool CachedRedOverspill = false;
  bool CachedBlueOverspill = false;

  bool LibraryMakerWarp;
  bool ApplyDngWarp;
  bool MakerDataWarp;
  bool SpareFlag5;
  bool SpareFlag1;
  bool LookupDecompress;
  bool MonochromeSensor;
};

// Which build of the table: the library's lacks the row of type 25.
enum class CameraTableKind { Program, Library };

class SupportedCameras {
 public:
  explicit SupportedCameras(CameraTableKind kind = CameraTableKind::Program);
  ~SupportedCameras() = default;
  SupportedCameras(const SupportedCameras&) = delete;
  SupportedCameras& operator=(const SupportedCameras&) = delete;

  void AddCamera(int32_t type, const std::string& iniName, const std::string& model, std::string alternativeModel,
                 bool spareFlag1, bool applyDngWarp, bool libraryMakerWarp, bool makerDataWarp, bool spareFlag5,
                 bool lookupDecompress, bool monochromeSensor);

  // Type of the camera whose Model or AlternativeModel equals the text exactly; 0 when none does.
  int32_t GetCameraTypeOnCameraModel(const std::string& model) const;
  // Borrowed; null when the type has no row.
  Camera* GetCameraOnType(int16_t type) const;
  Camera* GetCamera(const std::string& iniName) const;
  bool IsCameraSupportedIniString(const std::string& iniName) const;
  bool IsCameraSupportedModelString(const std::string& model) const;

  // Fills divergence values and overspill flags from an ini file (any class with the ini file's
  // ReadFloat and ReadBool); rows with MonochromeSensor are left as they are.
  template <class Ini>
  void ReadDivergence(Ini& ini);

  // Gives every row the divergence reader's defaults, as if read from an empty ini file.
  void SetDefaultDivergence();

  size_t Count() const { return fCameras.size(); }
  const std::map<int32_t, std::unique_ptr<Camera>>& Cameras() const { return fCameras; }

 private:
  struct DivergenceDefaults {
    const char* section;
    float vng, acp, lmmse, bc;
    bool redOverspill, blueOverspill;
  };
  static const DivergenceDefaults kGeneralDefaults;
  static const DivergenceDefaults kSectionDefaults[7];

  static void StoreDivergence(Camera& c, float vng, float acp, float lmmse, float bc, bool red, bool blue);

  std::map<int32_t, std::unique_ptr<Camera>> fCameras;
};

template <class Ini>
void SupportedCameras::ReadDivergence(Ini& ini) {
  auto readInto = [&ini](Camera& c, const std::string& section, const DivergenceDefaults& d) {
    StoreDivergence(c, static_cast<float>(ini.ReadFloat(section, "VNG", d.vng)),
                    static_cast<float>(ini.ReadFloat(section, "ACP", d.acp)),
                    static_cast<float>(ini.ReadFloat(section, "LMMSE", d.lmmse)),
                    static_cast<float>(ini.ReadFloat(section, "BC", d.bc)), ini.ReadBool(section, "RedOverspill", d.redOverspill),
                    ini.ReadBool(section, "BlueOverspill", d.blueOverspill));
  };
  for (auto& [type, camera] : fCameras) {
    if (camera->MonochromeSensor) continue;
    readInto(*camera, camera->IniName, kGeneralDefaults);
  }
  for (const DivergenceDefaults& d : kSectionDefaults) {
    if (Camera* c = GetCamera(d.section)) readInto(*c, d.section, d);
  }
}
