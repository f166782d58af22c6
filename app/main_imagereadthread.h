#pragma once
// The strip's loading thread: reads the previews in passes (near the visible part first, then the
// rest, again near the view after a scroll), then replaces the folder watcher. It reads DNG
// previews with a converter of its own and hands every frame and control change to the main
// thread through Synchronize, which gives up once the thread is told to stop.
#include <QImage>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/class_rendercache.h"
#include "platform/core/tthread.h"
#include "platform/gui/tjpegimage.h"

class DNGConvert;
class StripImages;
class TScrollBoxScroll;

// What a DNG preview read leaves for its frame.
struct DngPreviewRead {
  int32_t Problem = -2;  // -2 read; 0, 2, 5 from the converter; 3 any other failure
  TJPEGImage Preview;
  int32_t CropSizeH = 0;
  int32_t CropSizeV = 0;
  int32_t Orientation = 0;
  std::string CacheFile;
  FileStamp KeyStamp;  // the file as it was when its cache key was read
  bool CacheFound = false;
  float ScaleX = 0;
  float ScaleY = 0;
  int FittedTo = 0;  // the strip height the preview was made smaller for, 0 when whole
};
// The preview in grey, as a grey JPEG decode gives it: the luma of each pixel. (Qt's own
// conversion goes through a colour-space transform that costs far more than the decode.)
void GreyCopy(const TJPEGImage& preview, TJPEGImage& grey);

// Reads the embedded preview of a DNG with conv (any thread, one converter per thread). startup:
// the start file's scales, not truncated; no cache test and no width check.
DngPreviewRead ReadDngPreview(DNGConvert& conv, const std::string& path, int sizeCode, const std::string& cacheFolder,
                              bool startup);

// What a thumbnail read leaves for its frame.
struct ThumbnailRead {
  bool Ok = false;       // false: the file could not be decoded
  QImage Thumbnail;
  int32_t Orientation = 0;
  float ScaleX = 0;
  float ScaleY = 0;
  int FittedTo = 0;  // the strip height the thumbnail was made smaller for, 0 when whole
};
// Decodes a non-DNG file into a thumbnail of about 200 pixels width (integer factor, area
// filter), turned by its EXIF orientation. startup: scales without the exchange for 5 to 8.
ThumbnailRead ReadThumbnail(const std::string& path, int32_t kind, bool startup);

// The strip keeps a frame's picture at the size its frame shows: a picture larger than
// boxWidth x boxHeight becomes the largest one with its aspect ratio that fits (area filter; a
// grey picture stays grey). True when it was made smaller.
bool FitStripPicture(QImage& picture, int boxWidth, int boxHeight);
// The box a frame of the strip's height shows its picture in.
void StripPictureBox(int stripHeight, int& boxWidth, int& boxHeight);

// The main form's side of the loading thread (called on the main thread).
class ImageReadHost {
 public:
  virtual ~ImageReadHost() = default;
  virtual void LoadingShown() = 0;        // "Loading images from folder(s)..." shown, progress 0
  virtual void FirstPassDone() = 0;       // loading panel hidden, default cursor, progress 0
  virtual void ReplaceWatcher(const std::string& folder) = 0;
};

class ImageReadThread : public TThread {
 public:
  // Created running.
  ImageReadThread(const std::string& folder, TScrollBoxScroll* strip, StripImages* model, ImageReadHost* host,
                  int sizeCode, const std::string& cacheFolder, bool start = true);
  ~ImageReadThread() override;

  // Runs fn on the main thread; false when the thread was told to stop first. An exception of fn
  // goes to the standard exception dialog there, and the passes go on.
  bool RunOnMain(const std::function<void()>& fn);
  DNGConvert& Converter() { return *fConverter; }
  int SizeCode() const { return fSizeCode; }
  const std::string& CacheFolder() const { return fCacheFolder; }
  const std::string& Folder() const { return fFolder; }
  // Passes run so far (for tests).
  int Passes() const { return fPasses.load(); }

 protected:
  void Execute() override;

 private:
  std::string fFolder;
  TScrollBoxScroll* fStrip;
  StripImages* fModel;
  ImageReadHost* fHost;
  int fSizeCode;
  std::string fCacheFolder;
  std::unique_ptr<DNGConvert> fConverter;
  std::atomic<int> fPasses{0};
};
