#pragma once
// DNG files for tests and benchmarks: a negative built from given samples and settings,
// written through dng_image_writer, so fixtures are written by the same code as real output.
#include <string>
#include <vector>

#include "sdk/base/dng_fingerprint.h"
#include "sdk/base/dng_rect.h"
#include "sdk/base/dng_types.h"

class dng_host;
class dng_negative;
class dng_stream;

struct dng_fixture_preview {
  enum kind_t { rgb, jpeg, grey };
  kind_t fKind = rgb;
  uint32 fWidth = 320;  // the height follows the image's aspect ratio
  std::string fApplicationName = "Tavrolin fixture";
  std::string fApplicationVersion = "1.0";
  std::string fSettingsName;
};

struct dng_fixture_spec {
  // Raw image: width x height pixels of fPlanes samples. One plane with a CFA pattern is a
  // colour filter array; fCFA false is LinearRaw with one or three planes.
  uint32 fWidth = 256;
  uint32 fHeight = 192;
  uint32 fPlanes = 1;
  bool fCFA = true;
  uint8 fCFAPattern[4] = {0, 1, 1, 2};  // 2x2, row-major, 0 red 1 green 2 blue
  uint32 fBitsPerSample = 14;           // data range; 8 stores bytes when uncompressed
  // Given samples (width x height x planes, interleaved); empty: the synthetic scene.
  std::vector<uint16> fSamples;

  // Black levels: one value, or four for a 2x2 repeat; white level per image.
  std::vector<real64> fBlackLevel = {0};
  uint32 fWhiteLevel = 0;  // 0: 2^bits - 1
  std::vector<uint16> fLinearizationTable;
  dng_rect fActiveArea;  // empty: the whole image

  // Default crop (origin and size in pixels of the active area; size 0: the active area).
  uint32 fCropOriginH = 0, fCropOriginV = 0, fCropSizeH = 0, fCropSizeV = 0;
  dng_urational fDefaultScaleH = dng_urational(1, 1), fDefaultScaleV = dng_urational(1, 1);
  dng_urational fBestQualityScale = dng_urational(1, 1);
  uint32 fOrientation = 1;  // TIFF 1..8

  // Colour: XYZ -> camera matrices (rows = colour channels) with their illuminants
  // (EXIF light-source codes); two illuminants when fColorMatrix2 is set.
  std::vector<real64> fColorMatrix1;  // empty: the synthetic camera's matrix (colour images)
  uint32 fIlluminant1 = 21;
  std::vector<real64> fColorMatrix2;
  uint32 fIlluminant2 = 17;
  std::vector<real64> fAsShotNeutral;  // empty: the matrix's white, for colour images

  std::string fModel = "Tavrolin Fixture";  // UniqueCameraModel
  std::string fLocalizedModel;
  std::string fMake;
  std::string fExifModel;
  std::string fSoftware;
  std::string fSerial;  // CameraSerialNumber and EXIF BodySerialNumber
  std::string fXMP;     // the packet as stored in tag 700
  std::string fOriginalRawFileName;
  dng_fingerprint fRawDataUniqueID;
  dng_fingerprint fImageUniqueID;
  real64 fBaselineExposure = 0.0;

  // Opcode lists in their stored (big-endian) form; empty: none.
  std::vector<uint8> fOpcodeList1, fOpcodeList2, fOpcodeList3;

  std::vector<dng_fixture_preview> fPreviews = {dng_fixture_preview()};

  uint32 fCompression = 7;  // 1 or 7
  uint32 fTileSize = 256;   // 0: strips
  bool fBigEndian = false;
  // Backward version the writer may record at most.
  uint32 fMaxBackwardVersion = 0x01040000;
};

// The samples the fixture will hold (the given ones, or the synthetic scene).
std::vector<uint16> FixtureSamples(const dng_fixture_spec& spec);

// A negative that holds the spec, stage 1 included; owned by the caller.
dng_negative* MakeFixtureNegative(dng_host& host, const dng_fixture_spec& spec);

void WriteFixtureDNG(dng_host& host, dng_stream& stream, const dng_fixture_spec& spec);
// Writes to a file; throws the SDK's errors.
void WriteFixtureDNG(const dng_fixture_spec& spec, const std::string& path);
