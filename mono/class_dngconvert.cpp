#include "mono/class_dngconvert.h"

#include <cmath>

#include "dng/shared/model_text.h"
#include "mono/conversion_cost.h"
#include "mono/output_name.h"
#include "mono/plane_access.h"
#include "platform/core/utf16.h"
#include "sdk/base/dng_errors.h"
#include "sdk/stage/dng_linearization_info.h"
#include "sdk/tiff/dng_ifd.h"
#include "sdk/tiff/dng_tag_codes.h"

namespace sblm {
namespace {

constexpr uint32 kStreamBuffer = 4096;

std::string Text(const dng_string& s) { return s.Get() ? std::string(s.Get()) : std::string(); }

int32_t Parity(int32_t v) { return ((v % 2) + 2) % 2; }

int32_t CropSide(real64 v) {
  const real64 t = std::trunc(v + 0.5);
  return t > 0.0 && t < 2147483647.0 ? static_cast<int32_t>(t) : 0;
}

std::unique_ptr<dng_image> CopyOf(const dng_image* image) {
  if (!image) ThrowProgramError("copy of a missing image");
  return CopyImage(*image);
}

}  // namespace

DNGConvert::~DNGConvert() {
  // The negative goes first (the base), then the stream closes with this object.
  ResultImage.reset();
}

int32_t DNGConvert::Open(const std::u16string& sourcePath, const std::u16string& secondPath, bool uncompressed,
                         int red, int blue, int hrStrength, bool quiet) {
  try {
    QuitRequested = false;
    MixSuppressed = false;
    if (Negative) {
      Negative->Clean();
      Negative.reset();
      ResultImage.reset();
    }
    SourcePath = sourcePath;
    SecondPath = secondPath;
    SourceStream.reset();
    std::string path;
    if (!tav::Utf16ToPath(SourcePath, path) || path.empty()) return kMonoFailed;
    // Read only: the source is never opened for writing.
    SourceStream = std::make_unique<dng_file_stream>(path.c_str(), false, kStreamBuffer);

    Host->SetMinimumSize(0);
    Host->SetPreferredSize(0);
    Host->SetMaximumSize(0);
    Host->ValidateSizes();

    SourceInfo = std::make_unique<dng_info>();
    SourceInfo->Parse(*Host, *SourceStream);
    SourceInfo->PostParse(*Host);
    if (!SourceInfo->IsValidDNG()) return kMonoNotDNG;

    std::unique_ptr<dng_negative> made(Host->Make_dng_negative());
    auto* negative = dynamic_cast<DNGNegative*>(made.get());
    if (!negative) ThrowProgramError("host made a foreign negative");
    made.release();
    Negative.reset(negative);
    Negative->Parse(*Host, *SourceStream, *SourceInfo);
    Negative->PostParse(*Host, *SourceStream, *SourceInfo);
    Negative->CameraTable = CameraTable.get();

    OutputPreview.fImage.Reset();
    if (const dng_linearization_info* info = Negative->GetLinearizationInfo()) {
      ActiveAreaLeft = info->fActiveArea.l;
      ActiveAreaTop = info->fActiveArea.t;
    }

    const std::string untrimmed = Text(Negative->ModelName());
    const int32_t type = CameraTable->GetCameraTypeOnCameraModel(TrimModelText(untrimmed));
    CameraType = static_cast<int16_t>(type);
    Negative->CameraType = CameraType;

    if (Negative->ColorChannels() == 1 && untrimmed != "LEICA Q2 MONO") {
      Negative->Clean();
      return kMonoOneChannel;
    }
    if (type == 0) {
      if (!quiet) ShowUnsupportedMessage();
      Negative->Clean();
      return kMonoUnsupportedCamera;
    }

    // Booked before stage 1 is read: a small file may claim gigabytes.
    if (!ConversionFitsTheCap(*SourceInfo, *SourceStream, *Negative)) {
      Negative->Clean();
      return kMonoFailed;
    }
    // No message pumping here: the library never touches the caller's event loop.
    return StartWorking(false, uncompressed, red, blue, hrStrength) == 1 ? kMonoWritten : kMonoFailed;
  } catch (...) {  // SDK errors, memory, file failures
  }
  return kMonoFailed;
}

int32_t DNGConvert::StartWorking(bool, bool uncompressed, int red, int blue, int hrStrength) {
  try {
    ResultImage.reset();
    PendingOrientationSet = false;

    InitializeStage1();
    Busy = true;
    Negative->CreateSpec();
    Negative->SetOffsetCompensationForPixels(Parity(ActiveAreaTop), Parity(ActiveAreaLeft));

    const Camera* camera = CameraTable->GetCameraOnType(CameraType);
    const bool monochromeSensor = camera && camera->MonochromeSensor;
    if (!monochromeSensor) {
      // A colour mosaic without an interpolation has no monochrome image: the conversion fails.
      if (!DoInterpolation(InterpolationCode, true)) {
        Busy = false;
        return 0;
      }
    }

    Negative->SetColorChannels(1);
    // Stage 1 becomes the green plane itself rather than a copy (the mix then rewrites it in
    // place), unless the negative-film mode keeps the plane. The monochrome sensor's stage 1
    // already is the image and is written unchanged.
    if (Negative->GreenPlane) {
      if (NegativeFilm) {
        Negative->TransferGreenFilteredToStage1();
      } else {
        Negative->MoveGreenToStage1();
      }
    }
    Negative->SetDefaultOriginalSizes();

    const uint32 bits = SourceBitsPerSample();
    Negative->Is12Bit = bits == 12 || CameraType == 800 || CameraType == 1200;
    Negative->Is16Bit = bits == 16;

    const bool havePlanes = Negative->RedPlane && Negative->BluePlane;
    if (havePlanes && !MixSuppressed && (red > 0 || blue > 0 || hrStrength > 0))
      Negative->CreateMixWithRedAndBlueAndHR(0, 0, red, blue, hrStrength, false, 0, 0, false, true);
    // Building the preview's stage 2 applies opcode list 1 to stage 1, while the file must carry
    // the image before it: only then is the finished image kept aside.
    if (Negative->OpcodeList1().NotEmpty()) ResultImage = CopyOf(Negative->Stage1Image());

    if (!NegativeFilm) Negative->CleanGreen();
    Negative->CleanRed();
    Negative->CleanBlue();

    const bool written = PrepareAndSave(uncompressed);
    if (!written) Busy = false;
    return written ? 1 : 0;
  } catch (...) {
  }
  Busy = false;
  return 0;
}

void DNGConvert::InitializeStage1() {
  SourceStream->SetReadPosition(0);
  SourceInfo = std::make_unique<dng_info>();
  SourceInfo->Parse(*Host, *SourceStream);
  SourceInfo->PostParse(*Host);
  (void)SourceInfo->IsValidDNG();
  Negative->Parse(*Host, *SourceStream, *SourceInfo);
  Negative->PostParse(*Host, *SourceStream, *SourceInfo);

  // The reuse of an earlier stage 1 on the same converter is not kept: one converter serves one
  // call, and the copy would cost a whole image of memory.
  Negative->ClearStage1Image();
  Negative->ClearStage2Image();
  Negative->ReadStage1Image(*Host, *SourceStream, *SourceInfo);
  Negative->ValidateRawImageDigest(*Host);
  Negative->Metadata().SynchronizeMetadata();

  const Camera* camera = CameraTable->GetCameraOnType(CameraType);
  const uint32 bits = SourceBitsPerSample();
  const dng_linearization_info* info = Negative->GetLinearizationInfo();
  const bool hasTable = info && info->LinearizationTableCount() > 0;
  if ((bits == 8 && (CameraType == 1 || CameraType == 5)) || (camera && (camera->LookupDecompress || hasTable)))
    Negative->DecompressLookup();

  const real64 scaleH = Negative->DefaultScaleH().As_real64();
  const real64 squareV = scaleH != 0.0
                             ? Negative->DefaultCropSizeV().As_real64() * Negative->DefaultScaleV().As_real64() / scaleH
                             : 0.0;
  Negative->GraduatedCropWidth = CropSide(Negative->DefaultCropSizeH().As_real64());
  Negative->GraduatedCropHeight = CropSide(squareV);
}

bool DNGConvert::DoInterpolation(int code, bool recordAbbreviation) {
  using Driver = bool (DNGNegativeBase::*)(bool, bool);
  static const Driver kDrivers[] = {&DNGNegativeBase::InterpolateColorVNG, &DNGNegativeBase::InterpolateColorACP,
                                    &DNGNegativeBase::InterpolateColorACPD, &DNGNegativeBase::InterpolateColorLMMSE,
                                    &DNGNegativeBase::InterpolateColorBicubic};
  const char* abbreviation = InterpolationAbbreviation(code);
  const Driver driver = abbreviation ? kDrivers[code] : nullptr;
  // Stage 1 is replaced by the green plane afterwards (StartWorking), without a copy in between.
  const bool ran = driver && (Negative.get()->*driver)(NegativeFilm, NegativeFilm);
  if (ran && recordAbbreviation) fAbbreviation = abbreviation;
  if (NegativeFilm) Negative->DoNegativeToPositive();
  return ran;
}

uint32 DNGConvert::SourceBitsPerSample() const {
  const dng_info& info = *SourceInfo;
  for (size_t i = 0; i < info.fIFD.size() && i < info.fIFDParentCode.size(); ++i)
    if (info.fIFDParentCode[i] >= tcFirstSubIFD && info.fIFDParentCode[i] < tcFirstChainedIFD && info.fIFD[i])
      return info.fIFD[i]->fBitsPerSample[0];
  if (info.fMainIndex >= 0 && static_cast<size_t>(info.fMainIndex) < info.fIFD.size() && info.fIFD[info.fMainIndex])
    return info.fIFD[info.fMainIndex]->fBitsPerSample[0];
  return 0;
}

void DNGConvert::ApplyOrientationTable(const uint8_t (&table)[8]) {
  if (!Negative) return;
  const uint32 now = Negative->Metadata().BaseOrientation().GetAdobe() & 7;
  PendingOrientation = dng_orientation::AdobeToDNG(table[now]);
  Negative->Metadata().SetBaseOrientation(PendingOrientation);
  PendingOrientationSet = true;
  if (Negative->GreenPlane) Negative->TransferGreenFilteredToStage1();
}

void DNGConvert::RotateLeft() {
  static const uint8_t kTable[8] = {3, 0, 1, 2, 7, 4, 5, 6};
  ApplyOrientationTable(kTable);
}
void DNGConvert::RotateRight() {
  static const uint8_t kTable[8] = {1, 2, 3, 0, 5, 6, 7, 4};
  ApplyOrientationTable(kTable);
}
void DNGConvert::MirrorHorizontal() {
  static const uint8_t kTable[8] = {4, 7, 6, 5, 0, 3, 2, 1};
  ApplyOrientationTable(kTable);
}
void DNGConvert::MirrorVertical() {
  static const uint8_t kTable[8] = {6, 5, 4, 7, 2, 1, 0, 3};
  ApplyOrientationTable(kTable);
}

}  // namespace sblm
