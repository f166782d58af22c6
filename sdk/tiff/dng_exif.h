#pragma once
// EXIF, TIFF/EP, GPS and interoperability data of a file, and the IFD-0 texts
// (Make, Model, Software, Artist, Copyright, DateTime) that EXIF readers expect beside them.
#include "sdk/base/dng_fingerprint.h"
#include "sdk/base/dng_string.h"
#include "sdk/base/dng_types.h"
#include "sdk/tiff/dng_date_time.h"
#include "sdk/tiff/dng_sdk_limits.h"

class dng_stream;

class dng_exif {
 public:
  dng_exif() = default;
  virtual ~dng_exif() = default;

  // Parses one entry of IFD 0 (parentCode 0), the EXIF, GPS or interoperability IFD;
  // returns false for tags it does not hold. The stream is positioned at tagOffset.
  virtual bool ParseTag(dng_stream& stream, uint32 parentCode, bool isMainIFD, uint32 tagCode, uint32 tagType,
                        uint32 tagCount, uint64 tagOffset);
  // Joins subseconds and time zones to their dates and fills the serial number fallback.
  virtual void PostParse(const dng_string& dngCameraSerialNumber);

  // IFD 0 texts.
  dng_string fImageDescription;
  dng_string fMake;
  dng_string fModel;
  dng_string fSoftware;
  dng_string fArtist;
  dng_string fCopyright;   // photographer part
  dng_string fCopyright2;  // editor part (after the first zero byte)
  dng_string fUserComment;

  dng_date_time_info fDateTime;
  dng_date_time_info fDateTimeOriginal;
  dng_date_time_info fDateTimeDigitized;
  dng_string fSubsecTime, fSubsecTimeOriginal, fSubsecTimeDigitized;
  dng_string fOffsetTime, fOffsetTimeOriginal, fOffsetTimeDigitized;

  uint32 fTIFF_EP_StandardID = 0;
  uint32 fExifVersion = 0;      // four ASCII digits packed, "0230" = 0x30323330
  uint32 fFlashPixVersion = 0;

  // Exposure.
  dng_urational fExposureTime;
  dng_urational fFNumber;
  dng_srational fShutterSpeedValue;
  dng_urational fApertureValue;
  dng_srational fBrightnessValue;
  dng_srational fExposureBiasValue;
  dng_urational fMaxApertureValue;
  dng_urational fSubjectDistance;
  dng_urational fFocalLength;
  dng_urational fExposureIndex;
  dng_urational fFlashEnergy;
  dng_urational fDigitalZoomRatio;
  dng_urational fCompressedBitsPerPixel;
  dng_urational fApproximateFocusDistance;  // from XMP (aux); kept here as the SDK does
  dng_urational fGamma;

  uint32 fExposureProgram = 0xFFFFFFFF;
  uint32 fMeteringMode = 0xFFFFFFFF;
  uint32 fLightSource = 0xFFFFFFFF;
  uint32 fFlash = 0xFFFFFFFF;
  uint32 fSensingMethod = 0xFFFFFFFF;
  uint32 fColorSpace = 0xFFFFFFFF;
  uint32 fFileSource = 0xFFFFFFFF;
  uint32 fSceneType = 0xFFFFFFFF;
  uint32 fCustomRendered = 0xFFFFFFFF;
  uint32 fExposureMode = 0xFFFFFFFF;
  uint32 fWhiteBalance = 0xFFFFFFFF;
  uint32 fSceneCaptureType = 0xFFFFFFFF;
  uint32 fGainControl = 0xFFFFFFFF;
  uint32 fContrast = 0xFFFFFFFF;
  uint32 fSaturation = 0xFFFFFFFF;
  uint32 fSharpness = 0xFFFFFFFF;
  uint32 fSubjectDistanceRange = 0xFFFFFFFF;
  uint32 fFocalLengthIn35mmFilm = 0;
  uint32 fComponentsConfiguration = 0;
  uint32 fPixelXDimension = 0;
  uint32 fPixelYDimension = 0;

  uint32 fISOSpeedRatings[3] = {};
  uint32 fSensitivityType = 0;
  uint32 fStandardOutputSensitivity = 0;
  uint32 fRecommendedExposureIndex = 0;
  uint32 fISOSpeed = 0;
  uint32 fISOSpeedLatitudeyyy = 0;
  uint32 fISOSpeedLatitudezzz = 0;

  uint32 fSubjectAreaCount = 0;
  uint32 fSubjectArea[4] = {};

  dng_urational fFocalPlaneXResolution;
  dng_urational fFocalPlaneYResolution;
  uint32 fFocalPlaneResolutionUnit = 0xFFFFFFFF;

  uint32 fCFARepeatPatternRows = 0;
  uint32 fCFARepeatPatternCols = 0;
  uint8 fCFAPattern[kMaxCFAPattern][kMaxCFAPattern] = {};

  // BatteryLevel: a rational or a text.
  dng_urational fBatteryLevelR;
  dng_string fBatteryLevelA;

  // ImageUniqueID: 32 hex digits held as 16 bytes (null when absent or not hex).
  dng_fingerprint fImageUniqueID;

  // Camera and lens.
  dng_string fCameraOwnerName;
  dng_string fCameraSerialNumber;  // BodySerialNumber, else the DNG CameraSerialNumber
  dng_urational fLensInfo[4];      // LensSpecification
  dng_string fLensMake;
  dng_string fLensName;  // LensModel
  dng_string fLensSerialNumber;

  // MakerNote position (the bytes stay in the file).
  uint32 fMakerNoteCount = 0;
  uint64 fMakerNoteOffset = 0;
  bool fMakerNoteBigEndian = false;

  // GPS.
  uint32 fGPSVersionID = 0;
  dng_string fGPSLatitudeRef;
  dng_urational fGPSLatitude[3];
  dng_string fGPSLongitudeRef;
  dng_urational fGPSLongitude[3];
  uint32 fGPSAltitudeRef = 0xFFFFFFFF;
  dng_urational fGPSAltitude;
  dng_urational fGPSTimeStamp[3];
  dng_string fGPSSatellites;
  dng_string fGPSStatus;
  dng_string fGPSMeasureMode;
  dng_urational fGPSDOP;
  dng_string fGPSSpeedRef;
  dng_urational fGPSSpeed;
  dng_string fGPSTrackRef;
  dng_urational fGPSTrack;
  dng_string fGPSImgDirectionRef;
  dng_urational fGPSImgDirection;
  dng_string fGPSMapDatum;
  dng_string fGPSDestLatitudeRef;
  dng_urational fGPSDestLatitude[3];
  dng_string fGPSDestLongitudeRef;
  dng_urational fGPSDestLongitude[3];
  dng_string fGPSDestBearingRef;
  dng_urational fGPSDestBearing;
  dng_string fGPSDestDistanceRef;
  dng_urational fGPSDestDistance;
  dng_string fGPSProcessingMethod;
  dng_string fGPSAreaInformation;
  dng_string fGPSDateStamp;
  uint32 fGPSDifferential = 0xFFFFFFFF;
  dng_urational fGPSHPositioningError;

  // Interoperability.
  dng_string fInteroperabilityIndex;
  uint32 fInteroperabilityVersion = 0;
};
