#pragma once
// The program's DNG converter: opens a DNG, accepts it by the camera table or by the conversion
// library's mark, renders it into an oriented 24-bit bitmap, and reads embedded previews, cache
// keys and metadata text for the strip. One thread at a time uses a converter.
#include <memory>
#include <string>

#include "dng/shared/class_sblmhost.h"
#include "dng/shared/class_supportedcameras.h"
#include "dng/shared/model_text.h"
#include "metadata/class_jpgexif.h"
#include "platform/core/regular_file.h"
#include "platform/core/tbitmap.h"
#include "platform/core/tstringlist.h"
#include "platform/gui/decode_gate.h"
#include "platform/gui/tjpegimage.h"
#include "sdk/base/dng_memory.h"
#include "sdk/tiff/dng_info.h"

class dng_file_stream;
class SBLMNegative;

// Results of Open.
enum : int32_t { kOpenRendered = 1, kOpenRenderedMonochrome = -3, kOpenFailed = 0, kOpenNotDNG = 100006 };

class DNGConvert {
 public:
  DNGConvert();
  ~DNGConvert();
  DNGConvert(const DNGConvert&) = delete;
  DNGConvert& operator=(const DNGConvert&) = delete;

  // Renders the DNG into OutputBitmap. Returns 1 (colour), -3 (one colour channel), 0 (not
  // rendered; a message was shown) or 100006 (not a valid DNG); divisor receives the render divisor.
  // CameraSerial, UniqueModel and CacheKey are those of the file as this call read it. A file
  // that is there but cannot be read says why ("Cannot read <path>: Permission denied").
  int32_t Open(const std::string& path, int sizeCode, int outputSpace, bool lensCorrectionOff, int32_t& divisor);
  bool MakePreview(int sizeCode, int32_t& divisor);
  void RenderImage(int sizeCode, int32_t& divisor);

  // Reads the embedded preview into preview: 1 read, 0 unsupported camera, 5 not a DNG, 2 failure
  // (ReadProblem set when the file could not be read at all; no message).
  int32_t OpenDNGForPreview(const std::string& path, TJPEGImage& preview);
  static void CutPreviewTopOff(TJPEGImage& image, int bitsPerPixel, int rows);
  static void CutPreviewBottomOff(TJPEGImage& image, int bitsPerPixel, int rows);

  // Fills MetadataText: 1 built, 0 unsupported camera or failure, 100006 not a valid DNG.
  int32_t OpenDNGForExif(const std::string& path, bool flag);

  static int TranslateOrientationToAdobe(int tiffOrientation);
  void ShowUnsupportedMessage() const;
  bool SaveAsDNG(const std::string&) { return false; }
  bool SaveAsJPG(const std::string&) { return false; }

  int16_t CameraType = 0;
  std::string CameraSerial;
  std::string UniqueModel;
  std::string CacheKey;
  int32_t CropSizeH = 0;
  int32_t CropSizeV = 0;
  int32_t PreviewOrientation = 0;
  TBitmap OutputBitmap;
  TStringList MetadataText;
  // Why the last call could not open its file, when the file is there (no permission, not a
  // regular file); None when it opened, or is missing (the opening failure of any other kind).
  tav::FileProblem ReadProblem = tav::FileProblem::None;

  const SupportedCameras& Cameras() const { return *fCameras; }
  SBLMNegative* Negative() { return fNegative.get(); }

 private:
  void DropNegative();
  void ResetHostSizes();
  // The stream on path; none for a file that is there but cannot be read (ReadProblem says why).
  // Any other failure throws as the stream does.
  std::unique_ptr<dng_file_stream> OpenStream(const std::string& path);
  void ShowUnreadableMessage(const std::string& path) const;
  // What rendering the parsed file at the size code will hold at its largest.
  tav::DecodeCost RenderCostOf(int sizeCode) const;
  // Serial, unique model and cache key of a parsed file.
  void TakeIdentity(const dng_info& info);

  std::unique_ptr<dng_info> fInfo;
  std::unique_ptr<JPGExif> fExif1;
  std::unique_ptr<JPGExif> fExif2;
  std::unique_ptr<dng_memory_allocator> fAllocator;
  std::unique_ptr<SBLMHost> fHost;
  std::unique_ptr<SupportedCameras> fCameras;
  std::unique_ptr<SBLMNegative> fNegative;
  std::unique_ptr<dng_file_stream> fStream;
  bool fLensCorrectionOff = false;
  int fOutputSpace = 0;
};

// The library's and the program's mark on their own output.
extern const char* const kProductMark;
// True when some directory's PreviewApplicationName or the EXIF Software equals the mark.
bool HasProductMark(const dng_info& info);
// The cache key: decimal bytes of RawDataUniqueID, else of the EXIF ImageUniqueID, else "invalid".
std::string BuildCacheKey(const dng_info& info);
