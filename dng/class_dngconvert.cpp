/*
 * Opens DNG files through the DNG SDK for three uses: a full render into OutputBitmap (Open, then
 * MakePreview and RenderImage), an embedded preview picture (OpenDNGForPreview) and metadata text
 * (OpenDNGForExif). Each parses the file with the shared host, records the camera identity fields
 * and goes on only for files bearing kProductMark or whose model the camera table knows. The
 * render keeps info, stream and negative in members across its steps: the decode cost is granted
 * before stage 1 is read, and the stream is closed once the render ends. Results come back as
 * integer codes, some after a message box.
 */
#include "dng/class_dngconvert.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "dng/class_sblm_negative.h"
#include "dng/dng_metadata_text.h"
#include "dng/render_cost.h"
#include "dng/render_divisor.h"
#include "platform/core/message_box.h"
#include "platform/core/regular_file.h"
#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_file_stream.h"
#include "sdk/stage/dng_opcode_warp.h"
#include "sdk/stage/dng_warp_params.h"

// Matched against any IFD's preview application name or the Exif software tag; a file bearing it
// is accepted even when its camera model is not in the table.
const char* const kProductMark = "Sablemere";

namespace {

const char* const kBugText = "Whoa... that's a bug...\n\nFailed to process this DNG...";
const char* const kUnsupportedText =
    "Unsupported camera... \n\nCurrently Tavrolin can only show you DNGs from Leica, Canon, Nikon, Sony and Olympus "
    "cameras (see website for the models), Sablemere and JPG / JXR / GIF / Moving GIF / PNG / TIFF / BMP / ICO from "
    "any source.\n\nIf you have set a secondary application to open DNG (in 'Settings') Tavrolin will now try to "
    "open the DNG in that application.";

// Models whose JPEG previews the strip uses.
const char* const kJpegPreviewModels[] = {
    "LEICA M (Typ 240)", "LEICA M (Typ 262)", "LEICA M-D (Typ 262)", "LEICA CL", "LEICA S (Typ 006)", "LEICA S3",
    "LEICA T (Typ 701)", "Leica S2", "S2", "LEICA S (Typ 007)", "LEICA M10", "LEICA M10-P", "LEICA M10-D",
    "LEICA M10-R", "LEICA M11", "LEICA M MONOCHROM (Typ 246)", "LEICA SL (Typ 601)", "LEICA SL2", "LEICA SL2-S",
    "LEICA SL3", "LEICA SL3-S", "LEICA Q (Typ 116)", "LEICA Q2", "LEICA Q2 MONO", "LEICA Q3", "LEICA Q3 43",
    "LEICA TL", "LEICA TL2", "LEICA X VARIO (Typ 107)", "Leica V-Lux 5", "Leica D-Lux 7", "LEICA D-Lux 8",
    "SIGMA fp", "SIGMA fp L"};
// JPEG previews of these models lose their top 14 rows; those in kCut8Models lose 8 rows at top
// and bottom.
const char* const kCutTop14JpegModels[] = {"LEICA M (Typ 240)", "LEICA M (Typ 262)", "LEICA M-D (Typ 262)",
                                           "LEICA M MONOCHROM (Typ 246)", "Leica S2", "S2"};
const char* const kCut8Models[] = {"RICOH GR III", "RICOH GR IIIx",   "PENTAX K-1",
                                   "PENTAX K-1 Mark II", "PENTAX K-3 II", "PENTAX K-3 Mark III"};

// Exact, case-sensitive match, so "Leica S2" and "S2" need separate entries.
template <size_t N>
bool InList(const std::string& model, const char* const (&list)[N]) {
  for (const char* m : list)
    if (model == m) return true;
  return false;
}

std::string Text(const dng_string& s) { return s.Get() ? std::string(s.Get()) : std::string(); }

// Each byte in decimal with no separators or padding: bytes 0, 255, 7 give "02557".
void AppendDecimalBytes(std::string& out, const dng_fingerprint& f) {
  for (uint8 b : f.data) out += std::to_string(static_cast<unsigned>(b));
}

// Truncates toward zero: 5999/2 gives 2999.
int32_t TruncRational(const dng_urational& r) { return static_cast<int32_t>(std::trunc(r.As_real64())); }

void ShowFailure(const char* title) { tav::ShowMessageBox(title, kBugText, tav::MsgIcon::Warning); }

// As a picture of any other kind that cannot be read says it.
void ShowCannotRead(const std::string& path, const std::string& reason) {
  tav::ShowMessageBox("Tavrolin", "Cannot read " + path + ": " + reason, tav::MsgIcon::Error);
}

// Appends a one-plane rectilinear warp with radial k0..k3 to a cleared opcode list 3.
void ReplaceWithWarp(dng_negative& negative, const float k[4]) {
  // One plane, four radial and two zero tangential coefficients, centred at 0.5, 0.5.
  real64 rad[1][4] = {{k[0], k[1], k[2], k[3]}};
  real64 tan[1][2] = {{0.0, 0.0}};
  dng_warp_params_rectilinear params(1, rad, tan, 0.5, 0.5);
  // Clearing first makes the warp the only opcode in list 3, so a second call replaces the first
  // warp.
  negative.OpcodeList3().Clear();
  AutoPtr<dng_opcode> warp(new dng_opcode_WarpRectilinear(params, 0));
  negative.OpcodeList3().Append(warp);
}

// Reads the preview's strips as one run; false when they are not one contiguous run inside the file.
bool ReadPreviewBytes(dng_stream& stream, const dng_ifd& ifd, std::vector<uint8>& bytes) {
  if (ifd.fTileOffset.empty() || ifd.fTileOffset.size() != ifd.fTileByteCount.size()) return false;
  uint64 total = 0;
  for (size_t i = 0; i < ifd.fTileOffset.size(); ++i) {
    // Each strip must begin where the previous one ended: offsets 1000 and 1500 with a first count
    // of 500 pass.
    if (ifd.fTileOffset[i] != ifd.fTileOffset[0] + total) return false;
    total += ifd.fTileByteCount[i];
  }
  const uint64 start = ifd.fTileOffset[0];
  // Written as total > Length - start after checking start <= Length, so start + total is never
  // formed and cannot wrap.
  if (total == 0 || start > stream.Length() || total > stream.Length() - start) return false;
  // One spare zero byte is allocated and dropped again once the strips are read.
  bytes.assign(static_cast<size_t>(total) + 1, 0);
  stream.SetReadPosition(start);
  stream.Get(bytes.data(), static_cast<uint32>(total));
  bytes.resize(static_cast<size_t>(total));
  return true;
}

}  // namespace

bool HasProductMark(const dng_info& info) {
  for (const auto& ifd : info.fIFD)
    if (ifd && Text(ifd->fPreviewApplicationName) == kProductMark) return true;
  return info.fExif && Text(info.fExif->fSoftware) == kProductMark;
}

// The raw-data unique ID comes first, then the Exif image unique ID; files with neither all share
// the key "invalid".
std::string BuildCacheKey(const dng_info& info) {
  std::string key;
  if (info.fShared && info.fShared->fRawDataUniqueID.IsValid()) {
    AppendDecimalBytes(key, info.fShared->fRawDataUniqueID);
  } else if (info.fExif && info.fExif->fImageUniqueID.IsValid()) {
    AppendDecimalBytes(key, info.fExif->fImageUniqueID);
  } else {
    key = "invalid";
  }
  return key;
}

// fHost receives fAllocator.get(), so fAllocator must be declared before fHost for this order of
// initialisation to hand over a live allocator.
DNGConvert::DNGConvert()
    : fExif1(std::make_unique<JPGExif>()),
      fExif2(std::make_unique<JPGExif>()),
      fAllocator(std::make_unique<dng_memory_allocator>()),
      fHost(std::make_unique<SBLMHost>(fAllocator.get(), &SBLMNegative::Make)),
      fCameras(std::make_unique<SupportedCameras>(CameraTableKind::Program)) {}

DNGConvert::~DNGConvert() {
  // The negative is cleaned before the stream it was read from is closed.
  DropNegative();
  fStream.reset();
}

void DNGConvert::ResetHostSizes() {
  fHost->SetMinimumSize(0);
  fHost->SetPreferredSize(0);
  fHost->SetMaximumSize(0);
  fHost->ValidateSizes();
}

void DNGConvert::TakeIdentity(const dng_info& info) {
  CameraSerial = info.fExif ? Text(info.fExif->fCameraSerialNumber) : std::string();
  UniqueModel = info.fShared ? Text(info.fShared->fUniqueCameraModel) : std::string();
  CacheKey = BuildCacheKey(info);
}

void DNGConvert::DropNegative() {
  if (fNegative) fNegative->Clean();
  fNegative.reset();
}

int DNGConvert::TranslateOrientationToAdobe(int tiffOrientation) {
  return SBLMNegative::TranslateOrientationToAdobe(tiffOrientation);
}

// Returns null only when opening fails for a reason RegularFileProblem reports other than none or
// not found, keeping it in ReadProblem; those two cases rethrow to the caller's catch.
std::unique_ptr<dng_file_stream> DNGConvert::OpenStream(const std::string& path) {
  ReadProblem = tav::FileProblem::None;
  try {
    return std::make_unique<dng_file_stream>(path.c_str(), false, 4096);
  } catch (const dng_exception&) {
    const tav::FileProblem problem = tav::RegularFileProblem(path);
    if (problem == tav::FileProblem::None || problem == tav::FileProblem::NotFound) throw;
    ReadProblem = problem;
  }
  return nullptr;
}

void DNGConvert::ShowUnreadableMessage(const std::string& path) const {
  ShowCannotRead(path, tav::FileProblemText(ReadProblem));
}

void DNGConvert::ShowUnsupportedMessage() const {
  tav::ShowMessageBox("Unsupported camera", kUnsupportedText, tav::MsgIcon::Information);
}

// Returns kOpenFailed, kOpenNotDNG, kOpenRendered or kOpenRenderedMonochrome; divisor receives the
// scale RenderImage chose.
int32_t DNGConvert::Open(const std::string& path, int sizeCode, int outputSpace, bool lensCorrectionOff,
                         int32_t& divisor) {
  // The previous negative and stream go first, before anything can throw.
  DropNegative();
  fStream.reset();
  fLensCorrectionOff = lensCorrectionOff;
  fOutputSpace = outputSpace;
  try {
    fStream = OpenStream(path);
    if (!fStream) {
      ShowUnreadableMessage(path);
      return kOpenFailed;
    }
    ResetHostSizes();

    fInfo = std::make_unique<dng_info>();
    fInfo->Parse(*fHost, *fStream);
    fInfo->PostParse(*fHost);
    // Not a DNG: returned with no message.
    if (!fInfo->IsValidDNG()) return kOpenNotDNG;
    // The cache key of what this open renders (the file may have changed since its preview).
    TakeIdentity(*fInfo);

    std::unique_ptr<dng_negative> made(fHost->Make_dng_negative());
    // made owns the negative until the cast succeeds; on failure the throw unwinds and made
    // deletes it, otherwise release hands it to fNegative.
    auto* negative = dynamic_cast<SBLMNegative*>(made.get());
    if (!negative) ThrowProgramError("host made a foreign negative");
    made.release();
    fNegative.reset(negative);
    fNegative->Parse(*fHost, *fStream, *fInfo);
    fNegative->PostParse(*fHost, *fStream, *fInfo);

    const std::string model = TrimModelText(Text(fNegative->ModelName()));
    const int32_t type = fCameras->GetCameraTypeOnCameraModel(model);
    // Unknown models (type 0) pass only with the product mark.
    if (!HasProductMark(*fInfo) && type == 0) {
      ShowUnsupportedMessage();
      fNegative->Clean();
      return kOpenFailed;
    }
    CameraType = static_cast<int16_t>(type);

    // The render is booked at the gate before stage 1 is read: a small file may claim gigabytes.
    QString refusal;
    // GrantDecode runs here, before MakePreview reads stage 1, so a refused cost stops the open
    // after parsing only.
    if (!tav::GrantDecode(RenderCostOf(sizeCode), &refusal)) {
      ShowCannotRead(path, refusal.toStdString());
      fNegative->Clean();
      return kOpenFailed;
    }

    const bool ok = MakePreview(sizeCode, divisor);
    // The stream is closed whether or not the render worked.
    fStream.reset();
    if (!ok) return kOpenFailed;
    return fNegative->ColorChannels() == 1 ? kOpenRenderedMonochrome : kOpenRendered;
  } catch (...) {  // SDK errors, memory, file failures
  }
  // Any exception from the steps above ends here with a generic warning.
  ShowFailure("Tavrolin error");
  return kOpenFailed;
}

bool DNGConvert::MakePreview(int sizeCode, int32_t& divisor) {
  try {
    fNegative->ReadStage1Image(*fHost, *fStream, *fInfo);
    fNegative->ValidateRawImageDigest(*fHost);
    fNegative->Metadata().SynchronizeMetadata();

    const Camera* camera = fCameras->GetCameraOnType(CameraType);
    const bool makerWarp = camera && camera->MakerDataWarp;
    // The maker-data warp replaces opcode list 3 only when the camera table sets MakerDataWarp; if
    // both reads succeed, the second warp replaces the first.
    if (fNegative->ReadSonyLensDistort() && makerWarp) ReplaceWithWarp(*fNegative, fNegative->SonyLensCoefficients());
    if (fNegative->ReadFujiRFLensDistort() && makerWarp) ReplaceWithWarp(*fNegative, fNegative->FujiLensCoefficients());

    CropSizeH = TruncRational(fNegative->DefaultCropSizeH());
    RenderImage(sizeCode, divisor);
    return true;
  } catch (...) {
  }
  ShowFailure("Oops");
  return false;
}

// Reads fNegative, fStream and fInfo, so it works only between parsing and the stream's close in
// Open.
tav::DecodeCost DNGConvert::RenderCostOf(int sizeCode) const {
  const RenderCostInputs in = RenderCostInputsFor(*fNegative, fCameras->GetCameraOnType(CameraType), sizeCode,
                                                  fLensCorrectionOff, fHost->CropFactor());
  return RenderCost(*fInfo, *fStream, *fNegative, in);
}

void DNGConvert::RenderImage(int sizeCode, int32_t& divisor) {
  const int div = DivisorForSizeCode(sizeCode, CropSizeH);
  divisor = div;
  // For example, CropSizeH 6000 with divisor 4 asks for 1500; a negative quotient becomes 0.
  fHost->SetPreferredSize(static_cast<uint32>(std::max(0, CropSizeH / div)));
  fNegative->BuildStage2Image(*fHost);
  fNegative->BuildFinalImage(*fHost, static_cast<float>(div));
  // Stages 1 and 2 are freed once the final image exists, before the warp and bitmap steps.
  fNegative->CleanStage1();
  fNegative->CleanStage2();
  const Camera* camera = fCameras->GetCameraOnType(CameraType);
  // Skipped when lens correction is off or the camera table sets neither warp flag.
  if (!fLensCorrectionOff && camera && (camera->ApplyDngWarp || camera->MakerDataWarp)) fNegative->ApplyWarp(*fHost);
  fNegative->InitializeForBitmapShowing(*fHost, fOutputSpace);
  // Rendered aside, so that a failure leaves the last picture in place.
  TBitmap bitmap;
  fNegative->MakeBitmapFromStage3(bitmap);
  // OutputBitmap changes only after MakeBitmapFromStage3 returns; stage 3 is freed after that.
  OutputBitmap = std::move(bitmap);
  fNegative->CleanStage3();
}

void DNGConvert::CutPreviewTopOff(TJPEGImage& image, int /*bitsPerPixel*/, int rows) {
  // A picture with no more rows than the cut is left as it is.
  if (rows <= 0 || image.Height() <= rows) return;
  // For example, height 1000 with rows 14 calls KeepRows(14, 986).
  image.KeepRows(rows, image.Height() - rows);
}

void DNGConvert::CutPreviewBottomOff(TJPEGImage& image, int /*bitsPerPixel*/, int rows) {
  if (rows <= 0 || image.Height() <= rows) return;
  image.KeepRows(0, image.Height() - rows);
}

// Returns 0 for an unsupported camera, 1 when handled (preview set only if a usable one was
// found), 2 for unreadable files, damaged JPEG or exceptions, and 5 for non-DNG files.
int32_t DNGConvert::OpenDNGForPreview(const std::string& path, TJPEGImage& preview) {
  PreviewOrientation = 0;
  try {
    const std::unique_ptr<dng_file_stream> opened = OpenStream(path);
    if (!opened) return 2;
    dng_file_stream& stream = *opened;
    ResetHostSizes();
    dng_info info;
    info.Parse(*fHost, stream);
    info.PostParse(*fHost);
    if (!info.IsValidDNG()) return 5;

    // The identity fields and CacheKey now describe this file, though no negative is made.
    TakeIdentity(info);
    // The model here is the unique camera model, not the negative's model name that Open checks.
    const std::string model = UniqueModel;
    if (!HasProductMark(info) && fCameras->GetCameraTypeOnCameraModel(TrimModelText(model)) == 0) return 0;

    for (const auto& ifd : info.fIFD) {
      // Orientation comes from the first IFD that is either a main image with non-zero orientation
      // or a reduced-resolution image (subfile type 1).
      if ((ifd->fNewSubFileType == 0 && ifd->fOrientation != 0) || ifd->fNewSubFileType == 1) {
        PreviewOrientation = static_cast<int32_t>(ifd->fOrientation);
        break;
      }
    }
    for (const auto& ifd : info.fIFD) {
      if (ifd->fNewSubFileType == 0) {
        CropSizeH = TruncRational(ifd->fDefaultCropSizeH);
        CropSizeV = TruncRational(ifd->fDefaultCropSizeV);
        break;
      }
    }

    const bool jpegModel = InList(model, kJpegPreviewModels);
    const dng_ifd* chosen = nullptr;
    // Takes the first reduced-resolution IFD 1..2000 wide that is uncompressed, or JPEG for the
    // listed models, and passes the per-model minimum widths.
    for (const auto& ifd : info.fIFD) {
      const uint32 w = ifd->fImageWidth;
      if (ifd->fNewSubFileType != 1 || w < 1 || w > 2000) continue;
      if (!(ifd->fCompression == 1 || (ifd->fCompression == 7 && jpegModel))) continue;
      if (model == "LEICA M11" && w <= 179) continue;
      if (model == "Leica V-Lux 5" && w < 257) continue;
      chosen = ifd.get();
      break;
    }
    if (!chosen) return 1;

    std::vector<uint8> bytes;
    // Strips that are not one run inside the file give no usable preview.
    if (!ReadPreviewBytes(stream, *chosen, bytes)) return 1;

    // Photometric interpretation 1 is read as 8-bit gray, anything else as 24-bit colour.
    const int bpp = chosen->fPhotometricInterpretation == 1 ? 8 : 24;
    TJPEGImage loaded;
    if (chosen->fCompression == 7) {
      // Decoded here only for a row cut; otherwise a damaged preview shows when it is drawn.
      const bool cut = InList(model, kCutTop14JpegModels) || InList(model, kCut8Models) || model == "M8 Digital Camera";
      if (!cut) loaded.HoldBytes(bytes.data(), bytes.size());
      else if (!loaded.LoadFromBytes(bytes.data(), bytes.size())) return 2;  // damaged JPEG preview
      if (InList(model, kCutTop14JpegModels)) CutPreviewTopOff(loaded, bpp, 14);
    } else {
      const uint32 w = chosen->fImageWidth, h = chosen->fImageLength;
      const uint32 spp = bpp == 8 ? 1 : 3;
      // Only 8-bit samples stored contiguously; fewer bytes than the picture needs give none.
      if (chosen->fBitsPerSample[0] != 8 || chosen->fSamplesPerPixel != spp) return 1;
      // Computed in 64 bits, so w * h * spp cannot wrap before the size check.
      if (static_cast<uint64>(w) * h * spp > bytes.size()) return 1;
      if (bpp == 8) {
        loaded.AssignGray(bytes.data(), static_cast<int>(w), static_cast<int>(h), w);
      } else {
        TBitmap bitmap(static_cast<int>(w), static_cast<int>(h));
        for (uint32 y = 0; y < h; ++y) {
          const uint8* src = bytes.data() + static_cast<size_t>(y) * w * 3;
          uint8_t* dst = bitmap.ScanLine(static_cast<int>(y));
          for (uint32 x = 0; x < w; ++x) {
            // The strips hold R, G, B and the bitmap wants B, G, R, so bytes 0 and 2 swap.
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
          }
        }
        loaded.Assign(bitmap);
      }
    }
    // These cuts apply after loading for both compressions; the M8 model string loses 14 rows at
    // each end.
    if (InList(model, kCut8Models)) {
      CutPreviewTopOff(loaded, bpp, 8);
      CutPreviewBottomOff(loaded, bpp, 8);
    } else if (model == "M8 Digital Camera") {
      CutPreviewTopOff(loaded, bpp, 14);
      CutPreviewBottomOff(loaded, bpp, 14);
    }
    preview = std::move(loaded);
    return 1;
  } catch (...) {
    return 2;
  }
}

// Returns 1 with MetadataText filled, kOpenNotDNG for a non-DNG file and 0 otherwise.
int32_t DNGConvert::OpenDNGForExif(const std::string& path, bool /*flag*/) {
  MetadataText.Clear();
  DropNegative();
  try {
    const std::unique_ptr<dng_file_stream> opened = OpenStream(path);
    if (!opened) {
      ShowUnreadableMessage(path);
      return 0;
    }
    dng_file_stream& stream = *opened;
    ResetHostSizes();
    // ResetHostSizes set the minimum to 0, so this takes effect only if ValidateSizes left it
    // non-zero.
    if (fHost->MinimumSize() != 0) fHost->SetForPreview(true);
    dng_info info;
    info.Parse(*fHost, stream);
    info.PostParse(*fHost);
    if (!info.IsValidDNG()) return kOpenNotDNG;
    const std::string model = info.fShared ? Text(info.fShared->fUniqueCameraModel) : std::string();
    UniqueModel = model;
    if (!HasProductMark(info) && fCameras->GetCameraTypeOnCameraModel(TrimModelText(model)) == 0) return 0;
    for (const auto& ifd : info.fIFD) {
      if (ifd->fNewSubFileType == 0) {
        // Only the first main IFD is listed as the main image; every other IFD goes in as a
        // thumbnail.
        BuildImageIFD(MetadataText, "Main image", *ifd);
        break;
      }
    }
    for (const auto& ifd : info.fIFD)
      if (ifd->fNewSubFileType != 0) BuildImageIFD(MetadataText, "Thumbnail image", *ifd);
    // An empty static dng_exif is used when the file has none, so the Exif section is built either
    // way.
    static const dng_exif kNoExif;
    BuildImageEXIF(MetadataText, "Exif general", info.fExif ? *info.fExif : kNoExif);
    return 1;
  } catch (...) {
    tav::ShowMessageBox("Tavrolin error", "Whoa... that's a bug...\n\nFailed to process the metadata of this DNG...",
                        tav::MsgIcon::Warning);
    return 0;
  }
}
