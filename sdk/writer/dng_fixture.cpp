/*
 * Builds test DNG files from a dng_fixture_spec. MakeFixtureNegative fills a dng_negative with
 * model names, crop and scale, a colour profile, mosaic and linearization data, opcode lists and
 * metadata, then stores the samples (given, or drawn from a synthetic scene) as its stage-1 image.
 * WriteFixtureDNG adds the requested previews and hands the negative to dng_image_writer with the
 * spec's tile size, byte order, backward version and compression. The helpers share only the spec;
 * zero or empty spec values fall back to derived defaults such as a white level from the bit depth
 * and a crop that fills the active area.
 */
#include "sdk/writer/dng_fixture.h"

#include <cmath>
#include <memory>

#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_file_stream.h"
#include "sdk/codecs/dng_baseline_jpeg_encoder.h"
#include "sdk/host/dng_host.h"
#include "sdk/image/dng_image.h"
#include "sdk/image/dng_pixel_buffer.h"
#include "sdk/image/dng_simple_image.h"
#include "sdk/negative/dng_negative.h"
#include "sdk/stage/dng_linearization_info.h"
#include "sdk/stage/dng_mosaic_info.h"
#include "sdk/stage/dng_opcode_list.h"
#include "sdk/tiff/dng_shared.h"
#include "sdk/writer/dng_image_writer.h"
#include "sdk/writer/dng_preview.h"
#include "sdk/writer/dng_synthetic_scene.h"

namespace {

uint32 WhiteLevel(const dng_fixture_spec& spec) {
  // Zero means the full range of the bit depth; for example, 12 bits give 4095.
  return spec.fWhiteLevel ? spec.fWhiteLevel : (1u << spec.fBitsPerSample) - 1;
}

dng_synthetic_camera Camera(const dng_fixture_spec& spec) {
  dng_synthetic_camera cam;
  if (spec.fColorMatrix1.size() == 9)
    for (int i = 0; i < 9; i++) cam.fColorMatrix[i / 3][i % 3] = spec.fColorMatrix1[i];
  for (int i = 0; i < 4; i++) cam.fCFA[i] = spec.fCFAPattern[i];
  cam.fChannels = spec.fCFA ? 3 : 1;
  // Only the first black level is used, rounded to the nearest integer.
  cam.fBlack = spec.fBlackLevel.empty() ? 0 : (uint32)std::lround(spec.fBlackLevel[0]);
  cam.fWhite = WhiteLevel(spec);
  return cam;
}

// Preview pixels: the scene itself for synthetic samples, else plane 0 of the given samples
// scaled to 8 bits, as grey.
std::vector<uint8> PreviewPixels(const dng_fixture_spec& spec, uint32 w, uint32 h, uint32 planes) {
  std::vector<uint8> rgb;
  if (spec.fSamples.empty()) {
    rgb = SyntheticPreviewRGB(w, h);
  } else {
    rgb.resize((size_t)w * h * 3);
    const real64 white = WhiteLevel(spec);
    for (uint32 y = 0; y < h; y++)
      for (uint32 x = 0; x < w; x++) {
        // Nearest-neighbour sampling: output pixel (x, y) reads source pixel (x*fWidth/w,
        // y*fHeight/h), and only its first plane. For example, a 4000-wide image shown 250 wide
        // reads every 16th column.
        const size_t src = ((size_t)(y * spec.fHeight / h) * spec.fWidth + x * spec.fWidth / w) * spec.fPlanes;
        // Divided by the white level and pinned to 0..1 before mapping to 0..255, so values above
        // white become 255.
        const uint8 v = (uint8)std::lround(Pin(0.0, spec.fSamples[src] / white, 1.0) * 255.0);
        for (int c = 0; c < 3; c++) rgb[((size_t)y * w + x) * 3 + c] = v;
      }
  }
  if (planes == 3) return rgb;
  std::vector<uint8> grey((size_t)w * h);
  // The weights 77 + 150 + 29 add to 256, so the shift by 8 keeps the result in 0..255; white
  // (255, 255, 255) stays 255.
  for (size_t i = 0; i < grey.size(); i++) grey[i] = (uint8)((rgb[3 * i] * 77 + rgb[3 * i + 1] * 150 + rgb[3 * i + 2] * 29) >> 8);
  return grey;
}

std::unique_ptr<dng_preview> MakePreview(dng_host& host, const dng_fixture_spec& spec, const dng_fixture_preview& p) {
  const uint32 w = std::max<uint32>(1, p.fWidth);
  // The height follows the raw aspect ratio, rounded and at least 1. For example, a 6000x4000 raw
  // with width 300 gives 200.
  const uint32 h = std::max<uint32>(1, (uint32)std::lround((real64)w * spec.fHeight / spec.fWidth));
  const uint32 planes = p.fKind == dng_fixture_preview::grey ? 1 : 3;
  std::vector<uint8> pixels = PreviewPixels(spec, w, h, planes);

  std::unique_ptr<dng_preview> preview;
  if (p.fKind == dng_fixture_preview::jpeg) {
    auto jpeg = std::make_unique<dng_jpeg_preview>();
    jpeg->fPreviewSize = dng_point((int32)h, (int32)w);
    // A JPEG preview is never of the grey kind, so pixels hold three channels here and the row
    // step is w*3.
    EncodeBaselineJPEG(pixels.data(), (ptrdiff_t)w * 3, w, h, 3, 90, jpeg->fCompressedData);
    preview = std::move(jpeg);
  } else {
    auto image = std::make_unique<dng_image_preview>();
    image->fImage.Reset(host.Make_dng_image(dng_rect(h, w), planes, ttByte));
    dng_pixel_buffer buffer(dng_rect(h, w), 0, planes, ttByte, pcInterleaved, pixels.data());
    image->fImage->Put(buffer);
    preview = std::move(image);
  }
  preview->fInfo.fApplicationName.Set(p.fApplicationName);
  preview->fInfo.fApplicationVersion.Set(p.fApplicationVersion);
  preview->fInfo.fSettingsName.Set(p.fSettingsName);
  preview->fInfo.fColorSpace = planes == 3 ? previewColorSpace_sRGB : previewColorSpace_GrayGamma22;
  return preview;
}

dng_matrix Matrix(const std::vector<real64>& v, uint32 rows) {
  if (v.empty()) return dng_matrix();
  // The entries must fill whole rows: 9 values with 3 rows give a 3x3 matrix, while 8 values
  // throw.
  if (v.size() % rows) ThrowProgramError("fixture matrix size");
  const uint32 cols = (uint32)v.size() / rows;
  dng_matrix m(rows, cols);
  for (uint32 i = 0; i < v.size(); i++) m[i / cols][i % cols] = v[i];
  return m;
}

void SetColour(const dng_fixture_spec& spec, dng_negative& negative) {
  const uint32 channels = negative.ColorChannels();
  if (channels < 2) return;  // one channel: no colour matrix
  dng_camera_profile_info profile;
  std::vector<real64> m1 = spec.fColorMatrix1;
  if (m1.empty()) {
    // Without a matrix in the spec, the profile uses the same default matrix that Camera gives the
    // synthetic scene when fColorMatrix1 is empty.
    const dng_synthetic_camera cam;
    for (int i = 0; i < 9; i++) m1.push_back(cam.fColorMatrix[i / 3][i % 3]);
  }
  profile.fColorPlanes = channels;
  profile.fColorMatrix1 = Matrix(m1, channels);
  profile.fCalibrationIlluminant1 = spec.fIlluminant1;
  if (!spec.fColorMatrix2.empty()) {
    profile.fColorMatrix2 = Matrix(spec.fColorMatrix2, channels);
    profile.fCalibrationIlluminant2 = spec.fIlluminant2;
  }
  negative.AddProfileInfo(profile);

  dng_vector neutral(channels);
  if (!spec.fAsShotNeutral.empty()) {
    // A given neutral must have one value per channel. Otherwise the synthetic camera's neutral
    // fills at most the first three channels.
    if (spec.fAsShotNeutral.size() != channels) ThrowProgramError("fixture neutral size");
    for (uint32 i = 0; i < channels; i++) neutral[i] = spec.fAsShotNeutral[i];
  } else {
    dng_synthetic_camera cam = Camera(spec);
    real64 n[3];
    cam.Neutral(n);
    for (uint32 i = 0; i < channels && i < 3; i++) neutral[i] = n[i];
  }
  negative.SetCameraNeutral(neutral);
  dng_vector balance(channels);
  balance.SetIdentity(channels);
  negative.SetAnalogBalance(balance);
}

void SetMosaic(const dng_fixture_spec& spec, dng_negative& negative) {
  if (!spec.fCFA) return;
  negative.NeedMosaicInfo();
  dng_mosaic_info& m = *negative.GetMosaicInfo();
  m.fCFAPatternSize = dng_point(2, 2);
  // Pattern codes are taken modulo 3 so every cell names one of the three planes; for example,
  // code 4 maps to plane 1.
  for (int i = 0; i < 4; i++) m.fCFAPattern[i / 2][i % 2] = spec.fCFAPattern[i] % 3;
  m.fColorPlanes = 3;
  m.fCFAPlaneColor[0] = 0, m.fCFAPlaneColor[1] = 1, m.fCFAPlaneColor[2] = 2;
  m.fCFALayout = 1;
}

void SetLinearization(dng_host& host, const dng_fixture_spec& spec, dng_negative& negative) {
  negative.NeedLinearizationInfo();
  dng_linearization_info& l = *negative.GetLinearizationInfo();
  l.fActiveArea = spec.fActiveArea;
  const std::vector<real64>& black = spec.fBlackLevel;
  // Four values form a 2x2 repeating pattern, a count equal to the plane count gives one value per
  // plane, and a single value applies to all planes. The tests run in that order, so with four
  // planes, four values are read as the 2x2 pattern.
  if (black.size() == 4) {
    l.fBlackLevelRepeatRows = l.fBlackLevelRepeatCols = 2;
    for (int i = 0; i < 4; i++) l.fBlackLevel[i / 2][i % 2][0] = black[i];
  } else if (black.size() == spec.fPlanes) {
    for (uint32 p = 0; p < spec.fPlanes; p++) l.fBlackLevel[0][0][p] = black[p];
  } else if (black.size() == 1) {
    for (uint32 p = 0; p < spec.fPlanes; p++) l.fBlackLevel[0][0][p] = black[0];
  } else {
    ThrowProgramError("fixture black levels");
  }
  for (uint32 p = 0; p < spec.fPlanes; p++) l.fWhiteLevel[p] = WhiteLevel(spec);
  if (!spec.fLinearizationTable.empty()) {
    // The table is copied into host memory as uint16 entries, one per value in the spec.
    l.fLinearizationTable.Reset(host.Allocate(spec.fLinearizationTable.size() * sizeof(uint16)));
    std::copy(spec.fLinearizationTable.begin(), spec.fLinearizationTable.end(), l.fLinearizationTable->Buffer_uint16());
  }
}

void SetOpcodes(dng_host& host, const std::vector<uint8>& bytes, dng_opcode_list& list) {
  if (bytes.empty()) return;
  dng_stream stream(bytes.data(), bytes.size());
  // Opcode lists are parsed big-endian whatever byte order the file is written in.
  stream.SetBigEndian(true);
  list.Parse(host, stream, (uint32)bytes.size(), 0);
}

void SetMetadata(dng_host& host, const dng_fixture_spec& spec, dng_negative& negative) {
  dng_metadata& meta = negative.Metadata();
  dng_exif& exif = *meta.GetExif();
  exif.fMake.Set(spec.fMake);
  exif.fModel.Set(spec.fExifModel);
  exif.fSoftware.Set(spec.fSoftware);
  exif.fCameraSerialNumber.Set(spec.fSerial);
  exif.fImageUniqueID = spec.fImageUniqueID;
  dng_orientation orientation;
  orientation.SetTIFF(spec.fOrientation);
  meta.SetBaseOrientation(orientation);
  if (!spec.fXMP.empty()) {
    auto xmp = std::make_unique<dng_xmp>();
    // A packet exempi cannot parse throws here, so a bad fXMP fails the whole fixture.
    xmp->Parse(host, spec.fXMP.data(), (uint32)spec.fXMP.size());
    meta.SetXMP(std::move(xmp));
  }
}

}  // namespace

std::vector<uint16> FixtureSamples(const dng_fixture_spec& spec) {
  const size_t count = (size_t)spec.fWidth * spec.fHeight * spec.fPlanes;
  if (!spec.fSamples.empty()) {
    // Given samples must match width x height x planes exactly, and are returned as they are.
    if (spec.fSamples.size() != count) ThrowProgramError("fixture samples do not match the size");
    return spec.fSamples;
  }
  if (spec.fPlanes != 1) ThrowNotYetImplemented("synthetic scene with several planes");
  std::vector<uint16> samples(count);
  SyntheticMosaic(Camera(spec), spec.fWidth, spec.fHeight, samples.data(), spec.fWidth);
  return samples;
}

dng_negative* MakeFixtureNegative(dng_host& host, const dng_fixture_spec& spec) {
  if (spec.fWidth == 0 || spec.fHeight == 0 || spec.fPlanes == 0 || spec.fPlanes > 4) ThrowProgramError("fixture size");
  if (spec.fCFA && spec.fPlanes != 1) ThrowProgramError("a CFA fixture has one plane");
  AutoPtr<dng_negative> negative(host.Make_dng_negative());

  negative->SetModelName(spec.fModel.c_str());
  negative->SetLocalName(spec.fLocalizedModel.c_str());
  negative->SetColorChannels(spec.fCFA ? 3 : spec.fPlanes);
  negative->SetBaselineExposure(spec.fBaselineExposure);
  negative->SetRawDataUniqueID(spec.fRawDataUniqueID);
  negative->SetOriginalRawFileName(spec.fOriginalRawFileName.c_str());

  const dng_rect active = spec.fActiveArea.IsEmpty() ? dng_rect(spec.fHeight, spec.fWidth) : spec.fActiveArea;
  negative->SetDefaultCropOrigin(spec.fCropOriginH, spec.fCropOriginV);
  // A zero crop size fills the active area beyond the crop origin; for example, width 4000 with
  // origin 8 gives 3992.
  negative->SetDefaultCropSize(spec.fCropSizeH ? spec.fCropSizeH : active.W() - spec.fCropOriginH,
                               spec.fCropSizeV ? spec.fCropSizeV : active.H() - spec.fCropOriginV);
  negative->SetDefaultScale(spec.fDefaultScaleH, spec.fDefaultScaleV);
  negative->SetBestQualityScale(spec.fBestQualityScale);
  negative->SetDefaultOriginalSizes();

  SetColour(spec, *negative);
  SetMosaic(spec, *negative);
  SetLinearization(host, spec, *negative);
  SetOpcodes(host, spec.fOpcodeList1, negative->OpcodeList1());
  SetOpcodes(host, spec.fOpcodeList2, negative->OpcodeList2());
  SetOpcodes(host, spec.fOpcodeList3, negative->OpcodeList3());
  SetMetadata(host, spec, *negative);

  // Stage 1 holds the samples; the synthetic scene is drawn straight into it.
  AutoPtr<dng_image> stage1(host.Make_dng_image(dng_rect(spec.fHeight, spec.fWidth), spec.fPlanes, ttShort));
  // Drawing straight into the buffer needs a dng_simple_image; other image types and given samples
  // go through a temporary buffer and Put.
  dng_simple_image* simple = dynamic_cast<dng_simple_image*>(stage1.Get());
  if (spec.fSamples.empty() && spec.fPlanes == 1 && simple) {
    dng_pixel_buffer& b = simple->Buffer();
    // Passes the buffer's row step rather than the width, so rows are addressed the way the image
    // lays them out.
    SyntheticMosaic(Camera(spec), spec.fWidth, spec.fHeight, b.DirtyPixel_uint16(0, 0), (uint32)b.fRowStep);
  } else {
    std::vector<uint16> samples = FixtureSamples(spec);
    dng_pixel_buffer buffer(stage1->Bounds(), 0, spec.fPlanes, ttShort, pcInterleaved, samples.data());
    stage1->Put(buffer);
  }
  negative->SetStage1Image(stage1);
  // Ownership of the negative passes to the caller.
  return negative.Release();
}

void WriteFixtureDNG(dng_host& host, dng_stream& stream, const dng_fixture_spec& spec) {
  AutoPtr<dng_negative> negative(MakeFixtureNegative(host, spec));
  dng_preview_list previews;
  for (const dng_fixture_preview& p : spec.fPreviews) previews.Append(MakePreview(host, spec, p));
  dng_image_writer writer;
  writer.SetRawTileSize(spec.fTileSize);
  stream.SetBigEndian(spec.fBigEndian);
  // A compression code of 1 (ccUncompressed) sets the last WriteDNG argument; every other code
  // clears it.
  writer.WriteDNG(host, stream, *negative, &previews, spec.fMaxBackwardVersion, spec.fCompression == 1);
}

void WriteFixtureDNG(const dng_fixture_spec& spec, const std::string& path) {
  dng_host host;
  dng_file_stream stream(path.c_str(), true, 64 * 1024);
  WriteFixtureDNG(host, stream, spec);
}
