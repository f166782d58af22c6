// Writing the output DNG: the preview, the one-channel linear-raw negative, the output name and
// the file itself.
#include <uuid/uuid.h>

#include "dng/shared/class_sblmrender.h"
#include "mono/class_dngconvert.h"
#include "mono/output_file.h"
#include "mono/output_name.h"
#include "platform/core/utf16.h"
#include "sdk/base/dng_errors.h"
#include "sdk/colour/dng_color_space.h"
#include "sdk/stage/dng_linearization_info.h"
#include "sdk/stage/dng_opcode_warp.h"
#include "sdk/writer/dng_image_writer.h"

namespace sblm {
namespace {

constexpr uint32 kStreamBuffer = 4096;

std::string NewUuidText() {
  uuid_t id;
  uuid_generate(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return text;
}

// The warp with plane 0's radial coefficients replaced by the maker's values.
AutoPtr<dng_opcode> WarpWithRadial(const dng_opcode_WarpRectilinear& warp, const float k[4]) {
  dng_warp_params_rectilinear params = warp.RectilinearParams();
  for (int i = 0; i < 4; ++i) params.fRadParams[0][i] = k[i];
  return AutoPtr<dng_opcode>(new dng_opcode_WarpRectilinear(params, warp.Flags()));
}

// Puts opcode list 3 back however the save ends.
struct OpcodeList3Aside {
  dng_negative& negative;
  dng_opcode_list held{3};
  bool& flag;
  OpcodeList3Aside(dng_negative& n, bool& removed) : negative(n), flag(removed) {
    negative.OpcodeList3().Swap(held);
    flag = true;
  }
  ~OpcodeList3Aside() {
    negative.OpcodeList3().Swap(held);
    flag = false;
  }
};

}  // namespace

dng_fingerprint DNGConvert::UniqueIDFromText(const std::string& uuidText) {
  dng_fingerprint id;
  for (size_t i = 0; i < 8 && i < uuidText.size(); ++i) {
    id.data[2 * i] = static_cast<uint8>(uuidText[i]);
    id.data[2 * i + 1] = 0;
  }
  return id;
}

bool DNGConvert::PrepareAndSave(bool uncompressed) {
  const Camera* camera = CameraTable->GetCameraOnType(CameraType);
  const bool makerWarp = camera && camera->LibraryMakerWarp;

  // 1. Maker lens values replace the first warp's coefficients for the preview.
  AutoPtr<dng_opcode> makerWarpOpcode;
  dng_opcode* warp = nullptr;
  if (Negative->OpcodeList3().NotEmpty()) warp = &Negative->OpcodeList3().Entry(0);
  if (makerWarp && warp && warp->OpcodeID() == dngOpcode_WarpRectilinear) {
    if (auto* rect = dynamic_cast<dng_opcode_WarpRectilinear*>(warp)) {
      if (Negative->ReadSonyLensDistort()) makerWarpOpcode = WarpWithRadial(*rect, Negative->SonyLensDistort);
      if (Negative->ReadFujiRFLensDistort()) makerWarpOpcode = WarpWithRadial(*rect, Negative->FujiLensDistort);
      if (makerWarpOpcode.Get()) warp = makerWarpOpcode.Get();
    }
  }

  // 2. The preview from the finished stage 1.
  Negative->BuildStage2ImageForMonochrome(*Host, ttShort, false);
  {
    SBLMRender render(*Host, *Negative);
    render.SetFinalSpace(dng_space_sRGB::Get());
    render.SetFinalPixelType(ttByte);
    render.SetMaximumSize(640);
    OutputPreview.fImage.Reset(warp ? render.RenderThumbnailForDLL(*Host, *Negative, *warp)
                                    : render.RenderThumbnailForDLL(*Host, *Negative));
  }
  makerWarpOpcode.Reset();
  Negative->ClearStage2Image();

  // 3. The mark by which the program knows the library's output.
  OutputPreview.fInfo.fApplicationName.Set("Sablemere");
  OutputPreview.fInfo.fApplicationVersion.Set("Version 1.8.0");
  OutputPreview.fInfo.fSettingsName.Set("Default");
  OutputPreview.fInfo.fColorSpace = previewColorSpace_sRGB;

  // 4-5. The source must still be a valid DNG.
  SourceStream->SetReadPosition(0);
  SourceInfo = std::make_unique<dng_info>();
  SourceInfo->Parse(*Host, *SourceStream);
  SourceInfo->PostParse(*Host);
  if (!SourceInfo->IsValidDNG()) return false;
  // Its pixels are not read again: stage 1 is replaced by the finished image at once.
  Negative->Metadata().SynchronizeMetadata();
  if (PendingOrientationSet) Negative->Metadata().SetBaseOrientation(PendingOrientation);

  // 6-7. The finished image replaces the mosaic; its samples are already linearised.
  Negative->NeedLinearizationInfo();
  Negative->GetLinearizationInfo()->fLinearizationTable.Reset();
  if (ResultImage) Negative->SetStage1(std::move(ResultImage));

  // 8-10.
  std::unique_ptr<OpcodeList3Aside> aside;
  if (makerWarp) aside = std::make_unique<OpcodeList3Aside>(*Negative, OpcodeList3Removed);
  Negative->ClearMosaicInfo();
  Negative->SetRawImageDigest(dng_fingerprint());
  Negative->SetNewRawImageDigest(dng_fingerprint());
  Negative->SetColorChannels(1);
  Negative->SetRawDataUniqueID(UniqueIDFromText(NewUuidText()));

  // 11-12.
  const bool monochromeSensor = camera && camera->MonochromeSensor;
  const std::u16string name = MonochromeOutputName(SourcePath, fAbbreviation, OutputCounter, monochromeSensor);
  SaveAsDNG(name, uncompressed);
  fWrittenName = name;
  Negative->ClearStage1Image();
  OutputPreview.fImage.Reset();
  return true;
}

bool DNGConvert::SaveAsDNG(const std::u16string& name, bool uncompressed) {
  std::string path;
  if (!tav::Utf16ToPath(name, path) || path.empty()) ThrowOpenFile();
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);

  // What an interrupted conversion left here earlier goes; then the new file is written where it
  // has no name (or a short hidden one) until it is complete, so a failed write leaves no partial
  // file and an earlier output intact.
  RemoveStaleTemporaries(folder);
  OutputFile file(path);
  {
    dng_file_stream stream(file.Descriptor(), true, kStreamBuffer);
    dng_image_writer writer;
    writer.WriteDNG(*Host, stream, *Negative, OutputPreview, nullptr, dngVersion_1_4_0_0, uncompressed);
    stream.Flush();
  }
  file.Commit();
  return true;
}

}  // namespace sblm
