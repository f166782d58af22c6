#pragma once
// A JPEG byte stream as its list of marker sections, the EXIF block of its APP1 section
// decoded into a summary of camera and exposure facts, a quality estimate from the
// quantisation tables, and the writing of a JPEG that joins one reader's picture with
// another reader's EXIF section.
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

class TMemoryStream;

struct JpegSection {
  std::vector<uint8_t> Data;  // from the two length bytes on (for 0x123: the bytes after the scan header)
  int32_t Type = 0;           // marker byte; 0x10E1 APP1 with XMP; 0x123 data after start of scan
  uint32_t Size = 0;          // the length field (for 0x123 the number of bytes that followed)
};

struct ImageSummary {
  uint8_t JfifPresent;
  int8_t JfifUnits;
  uint16_t JfifXDensity;
  uint16_t JfifYDensity;
  char Make[32];
  char Model[40];
  char Taken[20];
  int32_t Height, Width;
  int32_t Orientation;
  int32_t IsColour;
  int32_t Process;
  int32_t Flash;
  float FocalLength;
  float ExposureTime;
  float FNumber;
  float Distance;
  float SensorWidth;
  float ExposureBias;
  float DigitalZoom;
  int32_t FocalLength35;
  int32_t WhiteBalance;
  int32_t MeteringMode;
  int32_t ExposureProgram;
  int32_t ExposureMode;
  int32_t IsoSpeed;
  int32_t LightSource;
  int32_t DistanceRange;
  float XResolution, YResolution;
  int32_t ResolutionUnit;
  char Comment[16000];
  int32_t CommentWideChars;
  uint32_t ThumbnailOffset, ThumbnailSize;
  uint32_t FurthestOffset;
  uint8_t ThumbnailAfterData;
  int32_t ThumbnailSizeOffset;
  int32_t DateOffsets[10];
  int32_t DateCount;
  int32_t EstimatedQuality;
};

// Bit flags: 1 reads the metadata sections, 2 keeps the compressed data after the scan header.
enum ReadMode_t : int32_t { READ_METADATA = 1, READ_IMAGE = 2, READ_ALL = 3 };

// When set, the reader prints diagnostics to standard output. Nothing sets it.
extern uint8_t ShowTags;

class JPGExif {
 public:
  JPGExif();
  JPGExif(const JPGExif&) = delete;
  JPGExif& operator=(const JPGExif&) = delete;

  // 1 when the start of scan was reached, 0 otherwise.
  int32_t ReadJpegSections(TMemoryStream& stream, ReadMode_t mode);
  void CheckSectionsAllocated();

  // Handlers of one section; the buffer starts with the two length bytes.
  void Process_DQT(const uint8_t* data, uint32_t size);
  void Process_DHT(const uint8_t* data, uint32_t size);
  void Process_COM(const uint8_t* data, uint32_t size);
  void Process_EXIF(const uint8_t* data, uint32_t size);
  void Process_SOFn(const uint8_t* data, int32_t marker, uint32_t size);
  // Decodes the directory at dirStart of the TIFF block base .. base + length.
  void ProcessExifDir(const uint8_t* dirStart, const uint8_t* base, uint32_t length, int32_t depth);
  void ProcessMakerNote() {}

  // A value of TIFF field type format (for 11 and 12 in the machine's own order).
  double ConvertAnyFormat(const uint8_t* value, int32_t format);
  uint16_t Get16u(const uint8_t* p) const;
  uint32_t Get32u(const uint8_t* p) const;
  int32_t Get32s(const uint8_t* p) const;
  static uint16_t Get16m(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

  // The data after the scan header, when it was read.
  const uint8_t* GetImageData() const;
  int32_t GetImageDataSize() const;

  // Writes image's sections with this reader's EXIF section; the close result of the file
  // (non-zero, too, when any write failed), -1 when it cannot be created.
  int32_t WriteJpegFile(const std::string& fileName, const JPGExif& image);

  const std::vector<JpegSection>& Sections() const { return fSections; }
  int32_t SectionCount() const { return fSectionCount; }
  int32_t SectionCapacity() const { return fSectionCapacity; }
  int32_t ImageDataRead() const { return fImageDataRead; }
  const ImageSummary& Summary() const { return fSummary; }
  int32_t BigEndian() const { return fBigEndian; }
  int32_t OrientationCount() const { return fOrientationCount; }
  int32_t MapSwitch = 0;

 private:
  void ResetSummary();
  void DropLastSection();
  // ConvertAnyFormat on a value of which only avail bytes may be read.
  double Convert(const uint8_t* value, int32_t format, uint64_t avail);

  std::vector<JpegSection> fSections;
  int32_t fSectionCapacity = 0;
  int32_t fSectionCount = 0;
  int32_t fImageDataRead = 0;
  double fFocalPlaneXResolution = 0;
  double fFocalPlaneUnit = 0;
  int32_t fExifWidth = 0;
  int32_t fBigEndian = 0;
  ImageSummary fSummary{};
  // Where the first two Orientation values lie, as offsets into the TIFF block (-1: none).
  int64_t fOrientationValue[2] = {-1, -1};
  int32_t fOrientationFormat[2] = {0, 0};
  int32_t fOrientationCount = 0;
  // Offset in the TIFF block of the directory that held tag 513 (-1: none).
  int64_t fThumbnailDirectory = -1;
  bool fCommentSeen = false;
  // Directory offsets decoded in the current EXIF block, and whether a link back was reported.
  std::unordered_set<uint32_t> fVisitedDirs;
  bool fRevisitReported = false;
};

// The reader's message boxes ("JPGExif error", error icon), all through this one call.
void JpgExifMessage(const std::string& text);
