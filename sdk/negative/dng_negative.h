#pragma once
// The negative: everything the DNG layer knows about one raw image, and its stage images
// (stage 1 as read, stage 2 linearised, stage 3 demosaiced).
#include <utility>
#include <vector>
#include <memory>
#include <mutex>

#include "sdk/base/dng_auto_ptr.h"
#include "sdk/base/dng_fingerprint.h"
#include "sdk/base/dng_memory.h"
#include "sdk/base/dng_rect.h"
#include "sdk/base/dng_string.h"
#include "sdk/base/dng_types.h"
#include "sdk/colour/dng_camera_profile.h"
#include "sdk/image/dng_image.h"
#include "sdk/stage/dng_linearization_info.h"
#include "sdk/stage/dng_mosaic_info.h"
#include "sdk/stage/dng_opcode_list.h"
#include "sdk/colour/dng_matrix.h"
#include "sdk/colour/dng_xy_coord.h"
#include "sdk/tiff/dng_metadata.h"
#include "sdk/tiff/dng_shared.h"

class dng_host;
class dng_info;
class dng_stream;

class dng_negative {
 public:
  // A new negative on the host, initialised; throws the memory error when none can be made.
  static dng_negative* Make(dng_host& host);
  virtual ~dng_negative();
  dng_negative(const dng_negative&) = delete;
  dng_negative& operator=(const dng_negative&) = delete;

  dng_memory_allocator& Allocator() const { return fAllocator; }

  // Parsed fields from the file's directories (bodies with the parser, dng_negative_parse.cpp).
  void Parse(dng_host& host, dng_stream& stream, dng_info& info);
  void PostParse(dng_host& host, dng_stream& stream, dng_info& info);

  // Reads the main raw directory's pixels into stage 1 (16-bit for integer data, float otherwise).
  virtual void ReadStage1Image(dng_host& host, dng_stream& stream, dng_info& info);
  // Checks the raw image digests read from the file; a mismatch marks the negative damaged.
  virtual void ValidateRawImageDigest(dng_host& host);

  void SetModelName(const char* name) { fModelName.Set(name); }
  const dng_string& ModelName() const { return fModelName; }
  void SetLocalName(const char* name) { fLocalName.Set(name); }
  const dng_string& LocalName() const { return fLocalName; }

  void SetColorChannels(uint32 channels) { fColorChannels = channels; }
  uint32 ColorChannels() const { return fColorChannels; }

  void SetDefaultCropSize(const dng_urational& h, const dng_urational& v) {
    fDefaultCropSizeH = h;
    fDefaultCropSizeV = v;
  }
  void SetDefaultCropSize(uint32 h, uint32 v) { SetDefaultCropSize(dng_urational(h, 1), dng_urational(v, 1)); }
  const dng_urational& DefaultCropSizeH() const { return fDefaultCropSizeH; }
  const dng_urational& DefaultCropSizeV() const { return fDefaultCropSizeV; }
  void SetDefaultCropOrigin(const dng_urational& h, const dng_urational& v) {
    fDefaultCropOriginH = h;
    fDefaultCropOriginV = v;
  }
  void SetDefaultCropOrigin(uint32 h, uint32 v) { SetDefaultCropOrigin(dng_urational(h, 1), dng_urational(v, 1)); }
  const dng_urational& DefaultCropOriginH() const { return fDefaultCropOriginH; }
  const dng_urational& DefaultCropOriginV() const { return fDefaultCropOriginV; }
  // The default crop in stage-3 pixels (scaled by the raw-to-full factors, kept inside stage 3).
  dng_rect DefaultCropArea() const;

  void SetDefaultScale(const dng_urational& h, const dng_urational& v) {
    fDefaultScaleH = h;
    fDefaultScaleV = v;
  }
  const dng_urational& DefaultScaleH() const { return fDefaultScaleH; }
  const dng_urational& DefaultScaleV() const { return fDefaultScaleV; }
  void SetBestQualityScale(const dng_urational& scale) { fBestQualityScale = scale; }
  const dng_urational& BestQualityScale() const { return fBestQualityScale; }
  void SetRawToFullScale(real64 h, real64 v) {
    fRawToFullScaleH = h;
    fRawToFullScaleV = v;
  }
  real64 RawToFullScaleH() const { return fRawToFullScaleH; }
  real64 RawToFullScaleV() const { return fRawToFullScaleV; }
  // Sets the original default-crop sizes from the current default crop (after the image changed).
  void SetDefaultOriginalSizes();
  dng_point OriginalDefaultFinalSize() const { return fOriginalDefaultFinalSize; }
  dng_point OriginalBestQualityFinalSize() const { return fOriginalBestQualityFinalSize; }

  void SetBaselineExposure(real64 exposure) { fBaselineExposure.Set_real64(exposure, 100); }
  void SetBaselineExposure(const dng_srational& exposure) { fBaselineExposure = exposure; }
  const dng_srational& BaselineExposureR() const { return fBaselineExposure; }
  real64 BaselineExposure() const { return fBaselineExposure.As_real64(); }
  void SetBaselineExposureOffset(const dng_srational& offset) { fBaselineExposureOffset = offset; }
  const dng_srational& BaselineExposureOffsetR() const { return fBaselineExposureOffset; }
  // Baseline exposure plus the profile's offset.
  real64 TotalBaselineExposure() const { return BaselineExposure() + fBaselineExposureOffset.As_real64(); }

  void SetShadowScale(const dng_urational& scale);
  const dng_urational& ShadowScaleR() const { return fShadowScale; }
  real64 ShadowScale() const { return fShadowScale.As_real64(); }

  void SetStage3Gain(real64 gain) { fStage3Gain = gain; }
  real64 Stage3Gain() const { return fStage3Gain; }

  void SetBaselineNoise(real64 noise) { fBaselineNoise.Set_real64(noise, 100); }
  const dng_urational& BaselineNoiseR() const { return fBaselineNoise; }
  void SetBaselineSharpness(real64 sharpness) { fBaselineSharpness.Set_real64(sharpness, 100); }
  const dng_urational& BaselineSharpnessR() const { return fBaselineSharpness; }
  void SetLinearResponseLimit(real64 limit) { fLinearResponseLimit.Set_real64(limit, 100); }
  const dng_urational& LinearResponseLimitR() const { return fLinearResponseLimit; }
  void SetAntiAliasStrength(const dng_urational& s) { fAntiAliasStrength = s; }
  const dng_urational& AntiAliasStrength() const { return fAntiAliasStrength; }
  void SetChromaBlurRadius(const dng_urational& r) { fChromaBlurRadius = r; }
  const dng_urational& ChromaBlurRadius() const { return fChromaBlurRadius; }

  void SetRawDataUniqueID(const dng_fingerprint& id) { fRawDataUniqueID = id; }
  const dng_fingerprint& RawDataUniqueID() const { return fRawDataUniqueID; }
  void SetOriginalRawFileName(const char* name) { fOriginalRawFileName.Set(name); }
  const dng_string& OriginalRawFileName() const { return fOriginalRawFileName; }

  // Digests stored in the file (RawImageDigest, NewRawImageDigest); null when absent.
  void SetRawImageDigest(const dng_fingerprint& d) { fRawImageDigest = d; }
  const dng_fingerprint& RawImageDigest() const { return fRawImageDigest; }
  void SetNewRawImageDigest(const dng_fingerprint& d) { fNewRawImageDigest = d; }
  const dng_fingerprint& NewRawImageDigest() const { return fNewRawImageDigest; }
  // Digests of the current raw image, computed as the DNG format defines them.
  dng_fingerprint FindRawImageDigest(dng_host& host) const;
  dng_fingerprint FindNewRawImageDigest(dng_host& host) const;

  bool IsDamaged() const { return fIsDamaged; }
  void SetIsDamaged(bool damaged) { fIsDamaged = damaged; }
  bool IsPreview() const { return fIsPreview; }
  void SetIsPreview(bool preview) { fIsPreview = preview; }
  bool IsFloatingPoint() const { return fFloatingPoint; }
  void SetFloatingPoint(bool isFloat) { fFloatingPoint = isFloat; }

  // Stage images: owned by the negative; Set takes ownership from the AutoPtr.
  const dng_image* Stage1Image() const { return fStage1Image.Get(); }
  dng_image* Stage1Image() { return fStage1Image.Get(); }
  void SetStage1Image(AutoPtr<dng_image>& image) { fStage1Image.Reset(image.Release()); }
  void ClearStage1Image() { fStage1Image.Reset(); }
  const dng_image* Stage2Image() const { return fStage2Image.Get(); }
  dng_image* Stage2Image() { return fStage2Image.Get(); }
  void SetStage2Image(AutoPtr<dng_image>& image) { fStage2Image.Reset(image.Release()); }
  void ClearStage2Image() { fStage2Image.Reset(); }
  const dng_image* Stage3Image() const { return fStage3Image.Get(); }
  dng_image* Stage3Image() { return fStage3Image.Get(); }
  void SetStage3Image(AutoPtr<dng_image>& image) { fStage3Image.Reset(image.Release()); }
  void ClearStage3Image() { fStage3Image.Reset(); }

  // The raw image as read, kept when stage 1 is later replaced; else stage 1 itself.
  const dng_image& RawImage() const;

  // Colour data of the file as parsed (dng_negative_parse.cpp fills them).
  void SetAnalogBalance(const dng_vector& b) { fAnalogBalance = b; }
  const dng_vector& AnalogBalance() const { return fAnalogBalance; }
  // The as-shot white: a camera neutral or an xy white, never both.
  void SetCameraNeutral(const dng_vector& n) {
    fCameraNeutral = n;
    fCameraWhiteXY.Clear();
  }
  bool HasCameraNeutral() const { return fCameraNeutral.NotEmpty(); }
  const dng_vector& CameraNeutral() const { return fCameraNeutral; }
  void SetCameraWhiteXY(const dng_xy_coord& xy) {
    fCameraWhiteXY = xy;
    fCameraNeutral.Clear();
  }
  bool HasCameraWhiteXY() const { return fCameraWhiteXY.IsValid(); }
  const dng_xy_coord& CameraWhiteXY() const { return fCameraWhiteXY; }
  const dng_matrix& CameraCalibration1() const { return fCameraCalibration1; }
  const dng_matrix& CameraCalibration2() const { return fCameraCalibration2; }
  void SetCameraCalibration1(const dng_matrix& m) { fCameraCalibration1 = m; }
  void SetCameraCalibration2(const dng_matrix& m) { fCameraCalibration2 = m; }
  const dng_string& CameraCalibrationSignature() const { return fCameraCalibrationSignature; }
  // The file's camera profile first, then its extra profiles, as stored in tags.
  const std::vector<dng_camera_profile_info>& ProfileInfo() const { return fProfileInfo; }
  // The file's own profile comes first.
  void AddProfileInfo(const dng_camera_profile_info& info) { fProfileInfo.push_back(info); }
  const dng_string& AsShotProfileName() const { return fAsShotProfileName; }
  // NoiseProfile: (scale, offset) per plane; empty when the file has none.
  const std::vector<std::pair<real64, real64>>& NoiseProfile() const { return fNoiseProfile; }

  // EXIF, XMP and orientation of the file.
  dng_metadata& Metadata() { return fMetadata; }
  const dng_metadata& Metadata() const { return fMetadata; }
  dng_orientation ComputeOrientation(const dng_metadata& metadata) const { return metadata.BaseOrientation(); }
  bool HasSavedRawImage() const { return fRawImage.Get() != nullptr; }
  void SetRawImage(AutoPtr<dng_image>& image) { fRawImage.Reset(image.Release()); }
  void ClearRawImage() { fRawImage.Reset(); }

  // Linearisation and mosaic records (stage layer). Need* makes the default record when
  // there is none; Clear* drops it.
  dng_linearization_info* GetLinearizationInfo() { return fLinearizationInfo.Get(); }
  const dng_linearization_info* GetLinearizationInfo() const { return fLinearizationInfo.Get(); }
  void NeedLinearizationInfo();
  void ClearLinearizationInfo();
  dng_mosaic_info* GetMosaicInfo() { return fMosaicInfo.Get(); }
  const dng_mosaic_info* GetMosaicInfo() const { return fMosaicInfo.Get(); }
  void NeedMosaicInfo();
  void ClearMosaicInfo();

  // Opcode lists 1 (on stage 1), 2 (on stage 2) and 3 (on stage 3).
  dng_opcode_list& OpcodeList1() { return fOpcodeList1; }
  const dng_opcode_list& OpcodeList1() const { return fOpcodeList1; }
  dng_opcode_list& OpcodeList2() { return fOpcodeList2; }
  const dng_opcode_list& OpcodeList2() const { return fOpcodeList2; }
  dng_opcode_list& OpcodeList3() { return fOpcodeList3; }
  const dng_opcode_list& OpcodeList3() const { return fOpcodeList3; }

  // Opcode list 1 on stage 1, linearisation of the active area into stage 2, opcode list 2.
  // A host that saves no DNG gets the linearisation record dropped afterwards (and stage 1,
  // unless it keeps it).
  virtual void BuildStage2Image(dng_host& host);
  // Stage 3 from stage 2 (one plane of it when srcPlane >= 0), stage 2 dropped, the
  // raw-to-full scale set, opcode list 3 applied and then cleared.
  virtual void BuildStage3Image(dng_host& host, int32 srcPlane = -1);

  // Colour: calibration signature, the as-shot xy and the camera profiles built from the parsed
  // profile tags (bodies in sdk/colour/dng_negative_color.cpp).
  void SetCameraCalibrationSignature(const char* s) { fCameraCalibrationSignature.Set(s); }
  // The stored as-shot white xy; (0, 0) when the file gives none.
  const dng_xy_coord& AsShotWhiteXY() const { return fCameraWhiteXY; }

  // The profile list holds the usable profiles of ProfileInfo (the file's own first) in the
  // order they were given; AddProfile appends, or replaces a profile of the same name.
  void AddProfile(AutoPtr<dng_camera_profile>& profile);
  void ClearProfiles();
  uint32 ProfileCount() const { return (uint32)Profiles().size(); }
  const dng_camera_profile& ProfileByIndex(uint32 index) const;
  // The profile of that name; an empty identifier, or no match with useDefaultIfNoMatch, gives
  // the default (first) profile; nullptr without profiles.
  const dng_camera_profile* ProfileByID(const dng_camera_profile_id& id, bool useDefaultIfNoMatch = true) const;
  // The profile a written DNG should carry: the first read from the file, else the first that may
  // be embedded, else the first; nullptr without profiles.
  const dng_camera_profile* ComputeCameraProfileToEmbed(const dng_metadata& metadata) const;
  // Baseline exposure plus the offset of the profile that the identifier selects.
  real64 TotalBaselineExposure(const dng_camera_profile_id& id) const;

 protected:

  virtual dng_linearization_info* MakeLinearizationInfo();
  virtual dng_mosaic_info* MakeMosaicInfo();

  // The steps of BuildStage2Image, for subclasses that vary the middle one.
  void PrepareStage2(dng_host& host);  // record finalised, opcode list 1 applied
  virtual void DoBuildStage2(dng_host& host);
  void FinishStage2(dng_host& host);  // opcode list 2, records dropped
  virtual void DoPostOpcodeList2(dng_host& /*host*/) {}
  // The steps of BuildStage3Image; applyOpcodeList3 false keeps the list for later.
  void BuildStage3(dng_host& host, int32 srcPlane, bool applyOpcodeList3);
  virtual void DoBuildStage3(dng_host& host, int32 srcPlane);

  AutoPtr<dng_linearization_info> fLinearizationInfo;
  AutoPtr<dng_mosaic_info> fMosaicInfo;
  dng_opcode_list fOpcodeList1{1};
  dng_opcode_list fOpcodeList2{2};
  dng_opcode_list fOpcodeList3{3};
  explicit dng_negative(dng_host& host);
  // Resets every field to the state of a negative that has parsed nothing.
  virtual void Initialize();

  dng_memory_allocator& fAllocator;

  dng_string fModelName;
  dng_string fLocalName;
  uint32 fColorChannels = 0;

  dng_urational fDefaultCropSizeH;
  dng_urational fDefaultCropSizeV;
  dng_urational fDefaultCropOriginH;
  dng_urational fDefaultCropOriginV;
  dng_urational fDefaultScaleH;
  dng_urational fDefaultScaleV;
  dng_urational fBestQualityScale;
  real64 fRawToFullScaleH = 1.0;
  real64 fRawToFullScaleV = 1.0;
  dng_point fOriginalDefaultFinalSize;
  dng_point fOriginalBestQualityFinalSize;

  dng_srational fBaselineExposure;
  dng_srational fBaselineExposureOffset;
  dng_urational fShadowScale;
  real64 fStage3Gain = 1.0;
  dng_urational fBaselineNoise;
  dng_urational fBaselineSharpness;
  dng_urational fLinearResponseLimit;
  dng_urational fAntiAliasStrength;
  dng_urational fChromaBlurRadius;

  dng_fingerprint fRawDataUniqueID;
  dng_string fOriginalRawFileName;
  dng_fingerprint fRawImageDigest;
  dng_fingerprint fNewRawImageDigest;
  dng_fingerprint fCompressedRawDigest;  // lossy raw data: digest of its compressed chunks

  bool fIsDamaged = false;
  bool fIsPreview = false;
  bool fFloatingPoint = false;

  dng_vector fAnalogBalance;
  dng_vector fCameraNeutral;
  dng_xy_coord fCameraWhiteXY;
  dng_matrix fCameraCalibration1;
  dng_matrix fCameraCalibration2;
  dng_string fCameraCalibrationSignature;
  std::vector<dng_camera_profile_info> fProfileInfo;
  dng_string fAsShotProfileName;
  std::vector<std::pair<real64, real64>> fNoiseProfile;
  dng_metadata fMetadata;

  AutoPtr<dng_image> fStage1Image;
  AutoPtr<dng_image> fStage2Image;
  AutoPtr<dng_image> fStage3Image;
  AutoPtr<dng_image> fRawImage;

  // Camera profiles, made from fProfileInfo on first use.
  const std::vector<std::unique_ptr<dng_camera_profile>>& Profiles() const;
  mutable std::vector<std::unique_ptr<dng_camera_profile>> fCameraProfiles;
  mutable size_t fProfileInfoUsed = 0;  // entries of fProfileInfo already turned into profiles
  mutable std::mutex fCameraProfilesMutex;
};
