#include "app/strip_readers.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "app/class_stripimagepanel.h"
#include "app/main_filelist.h"
#include "app/strip_geometry.h"
#include "dng/class_dngconvert.h"
#include "dng/render_divisor.h"
#include "metadata/class_exifitems.h"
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

// A side of the render at a divisor: the crop over the divisor, to the nearest pixel, and then
// down to a multiple of 4, as the converter's bitmaps are. A preview scaled by anything else
// changes its size by a few pixels when its render replaces it.
int RenderSide(int crop, int divisor) {
  return static_cast<int>(std::lround(static_cast<double>(crop) / divisor)) / 4 * 4;
}

// The orientation query reads no member of its table, so one shared object serves every thread.
const ExifItems& OrientationReader() {
  static const ExifItems items;
  return items;
}

}  // namespace

QSize ThumbnailSize(QSize size, int target) {
  const int w = size.width();
  target = std::max(1, target);
  if (w <= target) return size;
  const int d = w / target;
  return QSize(w / d, std::max(1, size.height() / d));
}

int ThumbnailTarget(QSize size, bool quarter, int frameHeight, double pixelRatio) {
  if (frameHeight <= 0) return kThumbnailWidth;
  QSize fitted;
  // A picture that fits the frame's box as it is is read whole.
  if (!FittedStripSize(quarter ? size.transposed() : size, frameHeight, fitted, pixelRatio)) return size.width();
  if (quarter) fitted.transpose();
  return std::max(kThumbnailWidth, fitted.width());
}

DngPreviewRead ReadDngPreview(DNGConvert& conv, const std::string& path, int sizeCode, const std::string& cacheFolder,
                              int fitHeight, double pixelRatio) {
  DngPreviewRead r;
  try {
    // Before the open: a file changed after it no longer matches, and is rendered afresh.
    r.KeyStamp = StampOf(path);
    const int32_t result = conv.OpenDNGForPreview(path, r.Preview);
    if (result == 2 && conv.ReadProblem != tav::FileProblem::None) {
      r.Unreadable = true;
      return r;
    }
    if (result == 0 || result == 2 || result == 5) {
      r.Problem = result;
      return r;
    }
    r.CropSizeH = conv.CropSizeH;
    r.CropSizeV = conv.CropSizeV;
    const int L = PreviewDivisor(sizeCode, conv.CropSizeH);
    r.CacheFile = CacheFileName(cacheFolder, conv.CacheKey, conv.CameraSerial, conv.UniqueModel, path);
    const int o = conv.PreviewOrientation;
    r.Orientation = o;
    // The preview's own size after the turn: from its header while it is not decoded yet.
    const QSize held = r.Preview.HeldSize();
    QSize turned = held.isValid() ? held : r.Preview.Image().size();
    if (o > 4) turned.transpose();
    QSize fitted;
    const bool fit = fitHeight > 0 && FittedStripSize(turned, fitHeight, fitted, pixelRatio);
    // The step picture has the thumbnail's size, by the rule on the preview as it is stored.
    const QSize thumb = o > 4 ? ThumbnailSize(turned.transposed()).transposed() : ThumbnailSize(turned);
    if (fit && held.isValid()) {
      // Only the fitted copy and the step picture are kept: libjpeg decodes at the largest
      // reduction that still covers both.
      const QSize cover = fitted.expandedTo(thumb);
      const QSize need = o > 4 ? cover.transposed() : cover;
      int d = 8;
      while (d > 1 && ((held.width() + d - 1) / d < need.width() || (held.height() + d - 1) / d < need.height())) d /= 2;
      r.Preview.DecodeReduced(d);
    }
    if (o >= 2 && !r.Preview.Empty()) r.Preview.Assign(tav::ApplyOrientation(r.Preview.Image(), o));
    if (r.Preview.Empty()) turned = QSize();
    const int pw = turned.width(), ph = turned.height();
    r.Source = turned;
    if (pw <= 0 || ph <= 0) {
      // A preview too large to decode is no preview; the raw picture may still render.
      r.Problem = r.Preview.TooLarge() ? kProblemPreview : kProblemUnknown;
      return r;
    }
    QImage step;
    if (fitHeight > 0) {
      const QImage decoded = r.Preview.Image();
      step = decoded;
      if (step.width() > thumb.width()) ScaleStripPicture(step, thumb);
      if (fit) {
        QImage picture = decoded;
        ScaleStripPicture(picture, fitted);
        r.Preview.Assign(picture);
        r.FittedTo = fitHeight;
        // Tall frames: the strip's own picture is the larger.
        if (picture.width() > step.width()) step = picture;
      }
    }
    const int ch = RenderSide(conv.CropSizeH, L), cv = RenderSide(conv.CropSizeV, L);
    // Each side of the turned whole preview over the same side of the render, which is turned
    // too: a preview whose proportions differ a little from the render's is shown at the
    // render's size.
    const bool quarter = o > 4;
    r.ScaleX = static_cast<float>(quarter ? cv : ch) / static_cast<float>(pw);
    r.ScaleY = static_cast<float>(quarter ? ch : cv) / static_cast<float>(ph);
    if (!step.isNull()) {
      r.Step.ScaleX = r.ScaleX * static_cast<float>(pw) / static_cast<float>(step.width());
      r.Step.ScaleY = r.ScaleY * static_cast<float>(ph) / static_cast<float>(step.height());
      r.Step.Picture = std::move(step);
    }
    struct stat st {};
    r.CacheFound = !r.CacheFile.empty() && ::stat(r.CacheFile.c_str(), &st) == 0;
  } catch (...) {
    r.Problem = kProblemUnknown;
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

int ThumbnailReduction(int width, int target) {
  // A picture narrower than two thumbnails is decoded whole.
  return std::max(1, width / std::max(1, target));
}

ThumbnailRead ReadThumbnail(const std::string& path, int32_t kind, int frameHeight, double pixelRatio) {
  ThumbnailRead r;
  QImage image;
  QSize full;
  const int o = OrientationReader().GetOrientation(kind, path);
  // A turn by a quarter exchanges the thumbnail's sides.
  const bool quarter = o >= 5 && o <= 8;
  const auto reduction = [&](QSize size) {
    return ThumbnailReduction(size.width(), ThumbnailTarget(size, quarter, frameHeight, pixelRatio));
  };
  if (!tav::DecodeImageFileReduced(path, kind, reduction, image, full, &r.Error)) return r;
  // The rule is the file's own size's, however small the decoder made the picture.
  const int w = full.width(), h = full.height();
  const int target = ThumbnailTarget(full, quarter, frameHeight, pixelRatio);
  // Sizes as stored: the integer-factor thumbnail, and the picture the frame shows.
  const QSize thumbSize = ThumbnailSize(full, target);
  QSize shownSize = thumbSize, fitted;
  const auto turned = [quarter](QSize size) { return quarter ? size.transposed() : size; };
  if (frameHeight > 0 && FittedStripSize(turned(thumbSize), frameHeight, fitted, pixelRatio)) shownSize = turned(fitted);
  // Made the frame's size in one step from the decoded picture: each further resampling softens.
  // Every later step (the frame's scaled copy) scales smoothly as well.
  const auto scaled = [&image, &full](QSize size) {
    return size == full ? tav::SmoothScalable(image) : tav::ScaleThumbnail(image, size.width(), size.height());
  };
  QImage thumb = tav::ApplyOrientation(scaled(shownSize), o);
  r.Source = turned(thumbSize);
  // The scales of the integer-factor thumbnail, carried over to a picture made smaller still.
  const int tw = thumbSize.width(), th = thumbSize.height();
  const float sx = static_cast<float>(w / tw), sy = static_cast<float>(h / th);
  r.ScaleX = sx * tw / shownSize.width();
  r.ScaleY = sy * th / shownSize.height();
  if (frameHeight > 0) {
    // Smaller than the file: read again for taller frames.
    if (shownSize != full) r.FittedTo = frameHeight;
    // The step picture: the thumbnail, or the frame's own picture where that is the larger.
    if (target > kThumbnailWidth || shownSize == thumbSize)
      r.Step = StepPicture{thumb, r.ScaleX, r.ScaleY};
    else
      r.Step = StepPicture{tav::ApplyOrientation(scaled(thumbSize), o), sx, sy};
  }
  image = QImage();
  r.Orientation = o;
  r.Thumbnail = std::move(thumb);
  r.Ok = true;
  return r;
}

void StripPictureBox(int frameHeight, int& boxWidth, int& boxHeight) {
  const QSize box = StripGeometry::PictureBox(frameHeight);
  boxWidth = box.width();
  boxHeight = box.height();
}

namespace {
// The painted size for a picture of source's proportions; false when picture is no larger.
bool FittedSize(QSize picture, QSize source, int frameHeight, double pixelRatio, QSize& fitted) {
  if (picture.isEmpty() || source.isEmpty() || frameHeight <= 0) return false;
  const QSize painted = StripImagePanel::DevicePictureSize(frameHeight, source, pixelRatio);
  if (picture.width() <= painted.width() && picture.height() <= painted.height()) return false;
  fitted = painted;
  return true;
}
}  // namespace

bool FittedStripSize(QSize size, int frameHeight, QSize& fitted, double pixelRatio) {
  return FittedSize(size, size, frameHeight, pixelRatio, fitted);
}

bool ScaleStripPicture(QImage& picture, QSize size) {
  if (picture.size() == size) return true;
  const bool grey = picture.format() == QImage::Format_Grayscale8;
  QImage fitted = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (fitted.isNull()) return false;
  if (grey && fitted.format() != QImage::Format_Grayscale8) fitted = fitted.convertToFormat(QImage::Format_Grayscale8);
  picture = std::move(fitted);
  return true;
}

bool FitStripPicture(QImage& picture, QSize source, int frameHeight, double pixelRatio) {
  QSize fitted;
  if (source.isEmpty()) source = picture.size();
  return FittedSize(picture.size(), source, frameHeight, pixelRatio, fitted) && ScaleStripPicture(picture, fitted);
}

bool FitThumbnail(ThumbnailRead& r, int frameHeight, double pixelRatio) {
  const int tw = r.Thumbnail.width(), th = r.Thumbnail.height();
  if (!r.Ok || !FitStripPicture(r.Thumbnail, r.Source, frameHeight, pixelRatio)) return false;
  r.ScaleX *= static_cast<float>(tw) / static_cast<float>(r.Thumbnail.width());
  r.ScaleY *= static_cast<float>(th) / static_cast<float>(r.Thumbnail.height());
  r.FittedTo = frameHeight;
  return true;
}

StripReadResult ReadStripFrame(const StripReadJob& job, DNGConvert& conv, int sizeCode, const std::string& cacheFolder) {
  StripReadResult out;
  out.Job = job;
  if (job.Kind == fkDNG) {
    DngPreviewRead& r = out.Dng;
    r = ReadDngPreview(conv, job.Path, sizeCode, cacheFolder, job.FrameHeight, job.PixelRatio);
    // The stamp the key was read under serves as the read's own: the file is examined once.
    out.Stamp = r.KeyStamp;
    // Far from the view, or with a problem, the frame keeps no picture.
    if (r.Problem != kProblemNone || !job.WantPicture) {
      r.Preview = TJPEGImage();
      r.FittedTo = 0;
      r.Step = StepPicture();
    }
    return out;
  }
  out.Stamp = StampOf(job.Path);
  if (job.Kind < 0 || job.Kind > 7) return out;
  ThumbnailRead& r = out.Thumbnail;
  // Far from the view only the scales are wanted: a thumbnail's size does.
  r = job.WantPicture ? ReadThumbnail(job.Path, job.Kind, job.FrameHeight, job.PixelRatio)
                      : ReadThumbnail(job.Path, job.Kind);
  if (!r.Ok) return out;
  if (!job.WantPicture) {
    r.Thumbnail = QImage();
    return out;
  }
  return out;
}
