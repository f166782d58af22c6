#pragma once
// A camera profile: colour and forward matrices for one or two calibration illuminants,
// hue/saturation maps, look table, tone curve, name and embedding policy.
#include <memory>
#include <utility>
#include <vector>

#include "sdk/base/dng_string.h"
#include "sdk/colour/dng_hue_sat_map.h"
#include "sdk/colour/dng_matrix.h"
#include "sdk/colour/dng_xy_coord.h"
#include "sdk/tiff/dng_tag_values.h"  // pep* and encoding_* values

class dng_camera_profile_info;

// Profiles are told apart by name; an empty identifier stands for the default profile.
class dng_camera_profile_id {
 public:
  dng_camera_profile_id() = default;
  explicit dng_camera_profile_id(const char* name) { fName.Set(name); }
  explicit dng_camera_profile_id(const dng_string& name) : fName(name) {}

  const dng_string& Name() const { return fName; }
  bool IsEmpty() const { return fName.IsEmpty(); }
  bool operator==(const dng_camera_profile_id& id) const { return fName == id.fName; }

 private:
  dng_string fName;
};

class dng_camera_profile {
 public:
  dng_camera_profile() = default;

  // Takes the tag values of one profile; false (and the profile unchanged) when they
  // do not form a usable profile for a camera of colorChannels channels.
  bool SetFromInfo(const dng_camera_profile_info& info, uint32 colorChannels);

  void SetName(const char* name) { fName.Set(name); }
  const dng_string& Name() const { return fName; }
  dng_camera_profile_id ProfileID() const { return dng_camera_profile_id(fName); }

  uint32 Channels() const { return fColorMatrix1.Rows(); }

  void SetCalibrationIlluminant1(uint32 light) { fCalibrationIlluminant1 = light; }
  void SetCalibrationIlluminant2(uint32 light) { fCalibrationIlluminant2 = light; }
  uint32 CalibrationIlluminant1() const { return fCalibrationIlluminant1; }
  uint32 CalibrationIlluminant2() const { return fCalibrationIlluminant2; }
  real64 CalibrationTemperature1() const;
  real64 CalibrationTemperature2() const;

  void SetColorMatrix1(const dng_matrix& m) { fColorMatrix1 = m; }
  void SetColorMatrix2(const dng_matrix& m) { fColorMatrix2 = m; }
  void SetForwardMatrix1(const dng_matrix& m) { fForwardMatrix1 = m; }
  void SetForwardMatrix2(const dng_matrix& m) { fForwardMatrix2 = m; }
  void SetReductionMatrix1(const dng_matrix& m) { fReductionMatrix1 = m; }
  void SetReductionMatrix2(const dng_matrix& m) { fReductionMatrix2 = m; }
  const dng_matrix& ColorMatrix1() const { return fColorMatrix1; }
  const dng_matrix& ColorMatrix2() const { return fColorMatrix2; }
  const dng_matrix& ForwardMatrix1() const { return fForwardMatrix1; }
  const dng_matrix& ForwardMatrix2() const { return fForwardMatrix2; }
  const dng_matrix& ReductionMatrix1() const { return fReductionMatrix1; }
  const dng_matrix& ReductionMatrix2() const { return fReductionMatrix2; }

  // Two calibrations take part only with a second colour matrix and two distinct known illuminants.
  bool HasTwoIlluminants() const;
  // Weight of calibration 1 for a white: by inverse temperature between the two
  // illuminants' temperatures, 1 or 0 beyond them, 1 for a one-illuminant profile.
  real64 CalibrationWeight1(const dng_xy_coord& white) const;

  void SetHueSatDeltas1(const dng_hue_sat_map& m) { fHueSatDeltas1 = m; }
  void SetHueSatDeltas2(const dng_hue_sat_map& m) { fHueSatDeltas2 = m; }
  const dng_hue_sat_map& HueSatDeltas1() const { return fHueSatDeltas1; }
  const dng_hue_sat_map& HueSatDeltas2() const { return fHueSatDeltas2; }
  bool HasHueSatDeltas() const { return fHueSatDeltas1.IsValid(); }
  uint32 HueSatMapEncoding() const { return fHueSatMapEncoding; }
  void SetHueSatMapEncoding(uint32 e) { fHueSatMapEncoding = e; }
  // The map for a white (owned by the caller), or nullptr without one.
  dng_hue_sat_map* HueSatMapForWhite(const dng_xy_coord& white) const;

  void SetLookTable(const dng_hue_sat_map& m) { fLookTable = m; }
  const dng_hue_sat_map& LookTable() const { return fLookTable; }
  bool HasLookTable() const { return fLookTable.IsValid(); }
  uint32 LookTableEncoding() const { return fLookTableEncoding; }
  void SetLookTableEncoding(uint32 e) { fLookTableEncoding = e; }

  // ProfileToneCurve points (x, y), rising from (0, 0) to (1, 1); empty when absent.
  const std::vector<std::pair<real64, real64>>& ToneCurve() const { return fToneCurve; }
  void SetToneCurve(std::vector<std::pair<real64, real64>> curve) { fToneCurve = std::move(curve); }

  real64 BaselineExposureOffset() const { return fBaselineExposureOffset; }
  void SetBaselineExposureOffset(real64 v) { fBaselineExposureOffset = v; }
  uint32 DefaultBlackRender() const { return fDefaultBlackRender; }

  const dng_string& ProfileCalibrationSignature() const { return fProfileCalibrationSignature; }
  void SetProfileCalibrationSignature(const char* s) { fProfileCalibrationSignature.Set(s); }
  const dng_string& Copyright() const { return fCopyright; }
  uint32 EmbedPolicy() const { return fEmbedPolicy; }
  void SetEmbedPolicy(uint32 p) { fEmbedPolicy = p; }
  bool IsLegalToEmbed() const { return fEmbedPolicy != pepEmbedNever; }

  bool WasReadFromDNG() const { return fWasReadFromDNG; }
  void SetWasReadFromDNG(bool v = true) { fWasReadFromDNG = v; }

  // True when the matrices have the sizes a camera of colorChannels channels needs.
  bool IsValid(uint32 colorChannels) const;

 private:
  dng_string fName;
  uint32 fCalibrationIlluminant1 = 0;
  uint32 fCalibrationIlluminant2 = 0;
  dng_matrix fColorMatrix1, fColorMatrix2;
  dng_matrix fForwardMatrix1, fForwardMatrix2;
  dng_matrix fReductionMatrix1, fReductionMatrix2;
  dng_hue_sat_map fHueSatDeltas1, fHueSatDeltas2;
  uint32 fHueSatMapEncoding = encoding_Linear;
  dng_hue_sat_map fLookTable;
  uint32 fLookTableEncoding = encoding_Linear;
  std::vector<std::pair<real64, real64>> fToneCurve;
  real64 fBaselineExposureOffset = 0.0;
  uint32 fDefaultBlackRender = 0;
  dng_string fProfileCalibrationSignature;
  dng_string fCopyright;
  uint32 fEmbedPolicy = pepAllowCopying;
  bool fWasReadFromDNG = false;
};
