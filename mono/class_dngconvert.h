#pragma once
// The library's converter: opens one colour DNG, interpolates it, mixes red and blue into the
// green plane and writes the monochrome DNG beside it. One converter serves one DoMonochrome
// call on one thread.
#include <cstdint>
#include <memory>
#include <string>

#include "mono/class_dngconvertbase.h"
#include "sdk/base/dng_file_stream.h"
#include "sdk/tiff/dng_info.h"
#include "sdk/tiff/dng_orientation.h"
#include "sdk/writer/dng_preview.h"

namespace sblm {

// Results of Open (and of DoMonochrome).
enum : int32_t {
  kMonoWritten = 1,
  kMonoUnsupportedCamera = 0,
  kMonoFailed = 3,
  kMonoOneChannel = 4,
  kMonoNotDNG = 5,
};

class DNGConvert : public DNGConvertBase {
 public:
  DNGConvert() = default;
  ~DNGConvert() override;

  // 1 written, 0 camera not in the table, 3 any other failure, 4 one colour channel (not the
  // "LEICA Q2 MONO"), 5 TIFF-structured but not a valid DNG. The source is only read.
  int32_t Open(const std::u16string& sourcePath, const std::u16string& secondPath, bool uncompressed, int red, int blue,
               int hrStrength, bool quiet);
  // 1 when the conversion completed and the file was written, else 0.
  int32_t StartWorking(bool unused, bool uncompressed, int red, int blue, int hrStrength);
  void InitializeStage1();
  // False when the code names no interpolation or the driver refused the mosaic.
  bool DoInterpolation(int code, bool recordAbbreviation);
  bool PrepareAndSave(bool uncompressed);
  // Writes to a temporary file beside name and renames it over name once complete.
  bool SaveAsDNG(const std::u16string& name, bool uncompressed);

  // RawDataUniqueID from the text of a UUID's first field: eight hexadecimal digits, each as a
  // little-endian 16-bit code unit.
  static dng_fingerprint UniqueIDFromText(const std::string& uuidText);

  // Orientation operations (no conversion path calls them); they only record PendingOrientation.
  void RotateLeft();
  void RotateRight();
  void MirrorHorizontal();
  void MirrorVertical();

  int16_t InterpolationCode = -1;
  int32_t OutputCounter = 1;
  bool NegativeFilm = false;
  const std::string& Abbreviation() const { return fAbbreviation; }
  const std::u16string& WrittenName() const { return fWrittenName; }
  DNGNegative* GetNegative() { return Negative.get(); }

 private:
  // The first SubIFD's BitsPerSample (the main image's when the file has no SubIFD).
  uint32 SourceBitsPerSample() const;
  void ApplyOrientationTable(const uint8_t (&table)[8]);

  bool QuitRequested = false;
  dng_image_preview OutputPreview;
  std::u16string SourcePath;
  std::u16string SecondPath;
  std::unique_ptr<dng_info> SourceInfo;
  std::unique_ptr<dng_file_stream> SourceStream;
  int32_t ActiveAreaLeft = 0;
  int32_t ActiveAreaTop = 0;
  std::string fAbbreviation;
  bool OpcodeList3Removed = false;
  dng_orientation PendingOrientation;
  bool PendingOrientationSet = false;
  std::unique_ptr<dng_image> ResultImage;
  std::u16string fWrittenName;
};

}  // namespace sblm
