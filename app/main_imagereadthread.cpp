#include "app/main_imagereadthread.h"

#include <sys/stat.h>

#include <algorithm>

#include "app/class_rendercache.h"
#include "app/class_scrollboxscroll.h"
#include "app/class_stripimages.h"
#include "dng/class_dngconvert.h"
#include "dng/render_divisor.h"
#include "metadata/class_exifitems.h"
#include "platform/core/message_box.h"
#include "platform/gui/image_decode.h"
#include "platform/gui/image_orientation.h"

namespace {

constexpr int kThumbnailWidth = 200;

// Divisor L of the size setting for the preview's scales.
int PreviewDivisor(int sizeCode, int cropSizeH) {
  switch (sizeCode) {
    case 2: return 8;
    case 5: return 4;
    case 10: return 2;
    case 30: return GetDivOnLongEdge(cropSizeH);
    default: return 1;
  }
}

// The orientation query reads no member of its table, so one shared object serves every thread.
const ExifItems& OrientationReader() {
  static const ExifItems items;
  return items;
}

}  // namespace

DngPreviewRead ReadDngPreview(DNGConvert& conv, const std::string& path, int sizeCode, const std::string& cacheFolder,
                              bool startup) {
  DngPreviewRead r;
  try {
    // Before the open: a file changed after it no longer matches, and is rendered afresh.
    r.KeyStamp = StampOf(path);
    const int32_t result = conv.OpenDNGForPreview(path, r.Preview);
    if (result == 0 || result == 2 || result == 5) {
      r.Problem = result;
      return r;
    }
    r.CropSizeH = conv.CropSizeH;
    r.CropSizeV = conv.CropSizeV;
    const int L = PreviewDivisor(sizeCode, conv.CropSizeH);
    r.CacheFile = CacheFileName(cacheFolder, conv.CacheKey, conv.CameraSerial, conv.UniqueModel, path);
    const int o = conv.PreviewOrientation;
    if (o >= 2 && !r.Preview.Empty()) r.Preview.Assign(tav::ApplyOrientation(r.Preview.Image(), o));
    r.Orientation = o;
    const int pw = r.Preview.Width(), ph = r.Preview.Height();
    if (startup) {
      if (pw <= 0 || ph <= 0) {
        r.Problem = 3;
        return r;
      }
      const float ch = static_cast<float>(conv.CropSizeH) / L, cv = static_cast<float>(conv.CropSizeV) / L;
      r.ScaleX = o < 5 ? ch / pw : ch / ph;
      r.ScaleY = o < 5 ? cv / ph : cv / pw;
      return r;
    }
    if (pw == 0) {
      r.Problem = 3;
      return r;
    }
    const int ch = conv.CropSizeH / L, cv = conv.CropSizeV / L;
    r.ScaleX = static_cast<float>(ch) / static_cast<float>(o > 4 ? ph : pw);
    r.ScaleY = static_cast<float>(cv) / static_cast<float>(o > 4 ? pw : ph);
    struct stat st {};
    r.CacheFound = !r.CacheFile.empty() && ::stat(r.CacheFile.c_str(), &st) == 0;
  } catch (...) {
    r.Problem = 3;
  }
  return r;
}

void GreyCopy(const TJPEGImage& preview, TJPEGImage& grey) {
  if (preview.Grayscale()) {
    grey = preview;
    return;
  }
  const QImage rgb = preview.Image().convertToFormat(QImage::Format_RGB888);
  QImage y(rgb.width(), rgb.height(), QImage::Format_Grayscale8);
  for (int row = 0; row < rgb.height(); ++row) {
    const uint8_t* s = rgb.constScanLine(row);
    uint8_t* d = y.scanLine(row);
    for (int x = 0; x < rgb.width(); ++x)
      d[x] = static_cast<uint8_t>((s[3 * x] * 19595 + s[3 * x + 1] * 38470 + s[3 * x + 2] * 7471 + 32768) >> 16);
  }
  grey.Assign(y);
}

ThumbnailRead ReadThumbnail(const std::string& path, int32_t kind, bool startup) {
  ThumbnailRead r;
  QImage image;
  if (!tav::DecodeImageFile(path, kind, image)) return r;
  // Every later step (the strip's fit, the frame's scaled copy) scales smoothly as well.
  image = tav::SmoothScalable(image);
  const int o = OrientationReader().GetOrientation(kind, path);
  const int w = image.width(), h = image.height();
  QImage thumb;
  if (w <= kThumbnailWidth) {
    thumb = std::move(image);
  } else {
    const int d = w / kThumbnailWidth;
    thumb = tav::ScaleThumbnail(image, w / d, std::max(1, h / d));
  }
  thumb = tav::ApplyOrientation(thumb, o);
  r.Orientation = o;
  const int tw = thumb.width(), th = thumb.height();
  if (startup || o < 5 || o > 8) {
    r.ScaleX = tw > 0 ? static_cast<float>(w / tw) : 0;
    r.ScaleY = th > 0 ? static_cast<float>(h / th) : 0;
  } else {
    r.ScaleX = th > 0 ? static_cast<float>(w / th) : 0;
    r.ScaleY = tw > 0 ? static_cast<float>(h / tw) : 0;
  }
  r.Thumbnail = std::move(thumb);
  r.Ok = true;
  return r;
}

bool FitStripPicture(QImage& picture, int boxWidth, int boxHeight) {
  const int w = picture.width(), h = picture.height();
  if (w <= 0 || h <= 0 || boxWidth <= 0 || boxHeight <= 0 || (w <= boxWidth && h <= boxHeight)) return false;
  const bool grey = picture.format() == QImage::Format_Grayscale8;
  QImage fitted = picture.scaled(boxWidth, boxHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  if (fitted.isNull()) return false;
  if (grey && fitted.format() != QImage::Format_Grayscale8) fitted = fitted.convertToFormat(QImage::Format_Grayscale8);
  picture = std::move(fitted);
  return true;
}

void StripPictureBox(int stripHeight, int& boxWidth, int& boxHeight) {
  // The pass's picture width, and the frame's height less the painting's smallest margins.
  const int frameHeight = stripHeight - 30;
  boxWidth = std::max(1, static_cast<int>(frameHeight * 4.0 / 3.0 - 6));
  boxHeight = std::max(1, frameHeight - 14);
}

ImageReadThread::ImageReadThread(const std::string& folder, TScrollBoxScroll* strip, StripImages* model,
                                 ImageReadHost* host, int sizeCode, const std::string& cacheFolder, bool start)
    : fFolder(folder),
      fStrip(strip),
      fModel(model),
      fHost(host),
      fSizeCode(sizeCode),
      fCacheFolder(cacheFolder),
      fConverter(std::make_unique<DNGConvert>()) {
  if (start) Start();
}

ImageReadThread::~ImageReadThread() { TerminateAndWait(); }

bool ImageReadThread::RunOnMain(const std::function<void()>& fn) {
  return Synchronize([&fn] {
    try {
      fn();
    } catch (...) {
      tav::ShowApplicationException(std::current_exception());
    }
  });
}

void ImageReadThread::Execute() {
  RunOnMain([&] {
    if (fHost) fHost->LoadingShown();
  });
  RunOnMain([&] {
    if (!fStrip) return;
    fStrip->SetPosition(0);
    fStrip->SetRange(fModel->RedoHeight(fStrip->StripHeight() - 30));
    fStrip->SetPosition(0);
  });
  RunOnMain([&] {
    fModel->PaintSelected();
    fModel->ScrollSelectedInView();
  });
  fModel->LoadFiles(true, this, false);
  ++fPasses;
  RunOnMain([&] {
    if (fHost) fHost->FirstPassDone();
  });
  while (!Terminated()) {
    const bool done = fModel->LoadFiles(false, this, false);
    ++fPasses;
    if (done) break;
  }
  // A stopped thread hands nothing more over; the main form keeps its watcher then.
  RunOnMain([&] {
    if (fHost) fHost->ReplaceWatcher(fFolder);
  });
}
