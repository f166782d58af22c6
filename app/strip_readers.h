#pragma once
// The strip's readers: a DNG's embedded preview and a non-DNG file's thumbnail, each read into a
// plain result that touches no frame (any thread; a DNG converter per thread), and the fit of a
// picture to the frame that shows it.
#include <QImage>
#include <cstdint>
#include <string>

#include "app/class_rendercache.h"
#include "platform/gui/tjpegimage.h"

class DNGConvert;

// Problem codes of a frame, as the readers find them.
enum : int32_t { kProblemNone = -2, kProblemUnsupported = 0, kProblemPreview = 2, kProblemUnknown = 3, kProblemDamaged = 5 };

// The picture a step onto the frame shows in the viewer while its full picture waits: the preview
// or thumbnail at the thumbnail's size (about 200 pixels wide, an integer factor of the whole),
// or the strip's own picture where that is larger. Its scales make it the size of the full picture.
struct StepPicture {
  QImage Picture;
  float ScaleX = 0;
  float ScaleY = 0;
};
// The thumbnail's size for a picture of size: the whole up to target (200) pixels wide, else the
// picture made smaller by the integer factor width div target.
QSize ThumbnailSize(QSize size, int target = 200);
// The width a thumbnail of a picture of size (as stored; quarter: shown turned by a quarter) is
// read at for a frame of frameHeight at pixelRatio: 200, or the width of the picture fitted to
// the size the frame paints it at where that is wider; the whole width where it fits as it is.
// No frame (frameHeight 0): 200.
int ThumbnailTarget(QSize size, bool quarter, int frameHeight, double pixelRatio);

// What a DNG preview read leaves for its frame.
struct DngPreviewRead {
  int32_t Problem = kProblemNone;  // or 0, 2, 5 from the converter; 3 any other failure
  TJPEGImage Preview;
  int32_t CropSizeH = 0;
  int32_t CropSizeV = 0;
  int32_t Orientation = 0;
  std::string CacheFile;
  FileStamp KeyStamp;  // the file as it was when its cache key was read
  bool CacheFound = false;
  float ScaleX = 0;
  float ScaleY = 0;
  int FittedTo = 0;  // the frame height the preview was made smaller for, 0 when whole
  // The file is there but cannot be read (no permission): no problem is claimed; the full load
  // says why, as for a picture of another kind.
  bool Unreadable = false;
  StepPicture Step;  // with fitHeight: the preview at the thumbnail's size, or the fitted one if larger
  QSize Source;      // the turned whole preview's size, which Preview was fitted from
};

// Reads the embedded preview of a DNG with conv, the frame's scales by one rule: the render's
// size at the size code's divisor over the turned preview's size. With fitHeight the preview is
// fitted to a frame of that height at pixelRatio (FittedTo) and a step picture made beside it, a
// JPEG one decoded no larger than the two need; the scales stay those of the whole preview.
DngPreviewRead ReadDngPreview(DNGConvert& conv, const std::string& path, int sizeCode, const std::string& cacheFolder,
                              int fitHeight = 0, double pixelRatio = 1);

// The preview in grey, as a grey JPEG decode gives it: the luma of each pixel. (Qt's own
// conversion goes through a colour-space transform that costs far more than the decode.)
void GreyCopy(const TJPEGImage& preview, TJPEGImage& grey);

// What a thumbnail read leaves for its frame.
struct ThumbnailRead {
  bool Ok = false;  // false: the file could not be decoded
  QString Error;    // why not
  QImage Thumbnail;
  int32_t Orientation = 0;
  float ScaleX = 0;
  float ScaleY = 0;
  int FittedTo = 0;  // the frame height the thumbnail was made smaller for, 0 when whole
  StepPicture Step;  // read for a frame: the thumbnail, or the frame's picture where larger
  QSize Source;      // the turned integer-factor thumbnail's size, which Thumbnail was fitted from
};
// The divisor to decode the thumbnail of a picture width pixels wide read at target pixels at:
// the largest whose picture still covers the thumbnail, width div target (at least 1). A JPEG
// decodes at the largest of 8, 4 and 2 not above it, a TIFF at it.
int ThumbnailReduction(int width, int target = 200);
// Decodes a non-DNG file into a thumbnail of about 200 pixels width (integer factor, area
// filter), turned by its EXIF orientation; the scales are the file's size over the turned
// thumbnail's, integer quotients. A JPEG or TIFF is decoded reduced at ThumbnailReduction of its
// width; the thumbnail's size, turn and scales are those of the whole picture's. With frameHeight
// the thumbnail is read at ThumbnailTarget's width instead, so that the frame shows it made
// smaller, never enlarged, and fitted to the size its frame paints it at (in one resampling, FittedTo
// frameHeight where it is not the whole picture), with its step picture.
ThumbnailRead ReadThumbnail(const std::string& path, int32_t kind, int frameHeight = 0, double pixelRatio = 1);

// StripGeometry::PictureBox (frameHeight) as width and height, in logical pixels.
void StripPictureBox(int frameHeight, int& boxWidth, int& boxHeight);
// The strip keeps a frame's picture at the size its frame paints it, in device pixels: a
// picture larger than that becomes that size (StripImagePanel::DevicePictureSize of source, the
// size it was first fitted from, empty for the picture's own; area filter; a grey picture stays
// grey). True when it was made smaller.
bool FitStripPicture(QImage& picture, QSize source, int frameHeight, double pixelRatio = 1);
// The size FitStripPicture gives a picture of size in a frame of frameHeight painted at
// pixelRatio; false when it fits as it is.
bool FittedStripSize(QSize size, int frameHeight, QSize& fitted, double pixelRatio = 1);
// Scales picture to size (area filter; a grey picture stays grey).
bool ScaleStripPicture(QImage& picture, QSize size);
// A thumbnail fitted to frameHeight at pixelRatio, its scales kept for the size the whole one
// stood for (the viewer shows the small thumbnail at the same size until the full image is in).
// True when it was made smaller.
bool FitThumbnail(ThumbnailRead& read, int frameHeight, double pixelRatio = 1);

// One frame a preview pass reads: copied out of the frame on the main thread.
struct StripReadJob {
  uint64_t Id = 0;
  std::string Path;
  int32_t Kind = 10;
  int FrameHeight = 0;       // the frames' height when the pass began
  double PixelRatio = 1;     // the strip's device pixels per logical pixel
  bool WantPicture = true;   // the frame is near the view: its picture is fitted and kept
  uint32_t ChangeCount = 0;  // the frame's count of reported changes when it was claimed
};

// What one frame's read gives: the file's stamp before it was read, and the preview or the
// thumbnail by the job's kind. A picture kept for the frame is fitted to its device box, with its
// step picture beside it (the same pixels where the fit left it whole).
struct StripReadResult {
  StripReadJob Job;
  FileStamp Stamp;
  DngPreviewRead Dng;
  ThumbnailRead Thumbnail;
};

// Reads one job (any thread; touches no frame). Kinds other than 0 to 7 read nothing.
StripReadResult ReadStripFrame(const StripReadJob& job, DNGConvert& conv, int sizeCode, const std::string& cacheFolder);
