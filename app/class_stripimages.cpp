#include "app/class_stripimages.h"
#include "app/class_stripimages_local.h"

#include <QFile>
#include <QMovie>
#include <algorithm>
#include <stdexcept>
#include <sys/stat.h>
#include <time.h>

#include "app/class_scrollboxscroll.h"
#include "app/main_filelist.h"
#include "app/main_settings.h"
#include "app/strip_geometry.h"
#include "app/strip_handover.h"
#include "dng/class_dngconvert.h"
#include "dng/render_divisor.h"
#include "metadata/class_iccprofile.h"
#include "metadata/class_proofing.h"
#include "platform/core/regular_file.h"
#include "platform/core/utf16.h"
#include "platform/gui/bitmap_qimage.h"
#include "platform/gui/image_decode.h"
#include "platform/gui/off_main_wait.h"

namespace {

std::atomic<uint64_t> gNextFrameId{1};

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

size_t ImageBytes(const QImage& image) { return image.isNull() ? 0 : static_cast<size_t>(image.sizeInBytes()); }

// The file moved on while it was loaded, or since the strip last read it, and was written a
// moment ago: a copy still coming in. A file left unchanged for longer is plainly unreadable.
bool StillBeingWritten(const StripImage& frame, const FileStamp& before) {
  constexpr int64_t kRecentNs = 5'000'000'000;
  const FileStamp now = StampOf(frame.FullPath);
  if (!now.Valid()) return false;
  if (!(now == before)) return true;
  if (!frame.ReadState.ReadStamp.Valid() || now == frame.ReadState.ReadStamp) return false;
  struct timespec t {};
  clock_gettime(CLOCK_REALTIME, &t);
  const int64_t nowNs = static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  return nowNs - now.ModifiedNs < kRecentNs;
}

}  // namespace

std::string ProblemOverlayText(int32_t code) {
  switch (code) {
    case kProblemUnsupported: return "Not supported";
    case kProblemPreview: return "Preview damaged";
    case kProblemUnknown: return "Unknown error";
    case kProblemDamaged: return "Damaged";
    default: return {};
  }
}

std::string ProblemSentence(int32_t code) {
  switch (code) {
    case kProblemUnsupported:
      return "This DNG is not supported by Tavrolin (unsupported camera) and can't be shown.";
    case kProblemPreview:
      return "The preview image of this DNG is damaged... trying to load the full image, which might also be "
             "damaged, please hold...";
    case kProblemUnknown: return "This image has an unknown problem and can't be shown.";
    case kProblemDamaged: return "This DNG is damaged and can't be shown.";
    default: return {};
  }
}

int SelectionDivisor(int sizeCode) {
  return (sizeCode == 15 || sizeCode == 30) ? 0 : DivisorForSizeCode(sizeCode, 0);
}

// ---------------------------------------------------------------------------------------------
// StripImage

StripImage::StripImage(StripImages* owner, int64_t creationTime, int64_t lastWriteTime)
    : Panel(this), Owner(owner), CreationTime(creationTime), LastWriteTime(lastWriteTime), fId(gNextFrameId++) {}

StripImage::~StripImage() { StopLoop(); }

int StripImage::AddContent(const std::string& fileName, const std::string& folder, int height, int32_t kind,
                           bool selected) {
  FullPath = folder + fileName;
  Folder = folder;
  FileName = fileName;
  PathHash = std::hash<std::string>{}(FullPath);
  // The mount point is what the delete command tests; a folder's first component stands in.
  DriveRoot = folder.size() >= 1 && folder[0] == '/' ? "/" : folder.substr(0, 2) + "/";
  Kind = kind;
  Panel.StateColor = kColorNew;
  Panel.Visible = true;
  Panel.Height = height;
  Panel.Width = StripGeometry::FrameWidth(height);
  Panel.Top = StripGeometry::kFrameTop;
  Panel.Hint = QFile::decodeName(QByteArray::fromStdString(fileName));
  Selected = selected;
  return Panel.Width;
}

QImage StripImage::Picture() const {
  if (PictureHidden) return {};
  return Kind == fkDNG ? Preview.Image() : Thumbnail;
}

size_t StripImage::PictureBytes() const {
  if (Kind == fkDNG) return ImageBytes(Preview.Image()) + ImageBytes(PreviewGrayscale.Image());
  return ImageBytes(Thumbnail);
}

size_t StripImage::StepPictureBytes() const {
  const QImage& step = Step.Picture;
  if (step.isNull()) return 0;
  const QImage& strip = Kind == fkDNG ? Preview.Image() : Thumbnail;
  return step.cacheKey() == strip.cacheKey() ? 0 : ImageBytes(step);
}

void StripImage::DropPicture(bool wanted) {
  Preview = TJPEGImage();
  PreviewGrayscale = TJPEGImage();
  Thumbnail = QImage();
  PictureSource = QSize();
  Step = StepPicture();
  ReadState.PictureFittedTo = 0;
  ReadState.PictureWanted = wanted;
}

void StripImage::SetProblem(int32_t code) {
  Problem = code;
  const std::string text = ProblemOverlayText(code);
  if (!text.empty()) Panel.OverlayText = QString::fromStdString(text);
  PictureHidden = true;
  Panel.ShowHint = true;
  Panel.Hint = QFile::decodeName(QByteArray::fromStdString(FileName));
  Owner->RepaintFrame(this);
}

void StripImage::SetFullImage(std::shared_ptr<const TBitmap> image) {
  if (FullImage && Owner->CurrentBitmap == FullImage.get()) Owner->CurrentBitmap = nullptr;
  FullImage = std::move(image);
}

void StripImage::TakeFullImage(TBitmap picture, bool cacheIt) {
  auto untransformed = std::make_shared<const TBitmap>(std::move(picture));
  TBitmap converted;
  if (ColorManagement(*untransformed, converted)) SetFullImage(std::make_shared<const TBitmap>(std::move(converted)));
  else SetFullImage(untransformed);
  if (cacheIt) Owner->CacheWriter.Enqueue(CacheFile, std::move(untransformed));
}

void StripImage::DeleteFullImage() {
  if (!Selected) ReleaseFullImage();
}

void StripImage::ReleaseFullImage() {
  SetFullImage(nullptr);
  ReleaseDecoded();
  // The animation holds its file open and its current frame: it goes with the full image.
  Animation.reset();
  Animated = false;
  FullLoaded = false;
}

bool StripImage::HoldsFullPicture() const {
  return FullImage || !FullImageWIC.Empty() || !FullImageMonitor.Empty() || !ScratchBitmap.Empty() || Animation;
}

void StripImage::ReleaseDecoded() {
  if (Owner->CurrentBitmap == &FullImageWIC) Owner->CurrentBitmap = nullptr;
  FullImageWIC = TBitmap();
  ReleaseScratch();
}

void StripImage::ReleaseScratch() {
  if (Owner->CurrentBitmap == &ScratchBitmap) Owner->CurrentBitmap = nullptr;
  ScratchBitmap = TBitmap();
  FullImageMonitor = TBitmap();
  FullImageMonitorTransform.reset();
}

void StripImage::ColorManagement(TBitmap& bitmap) {
  TBitmap converted;
  if (ColorManagement(bitmap, converted)) bitmap = std::move(converted);
}

tav::colour::TransformHandle StripImage::MonitorTransform() {
  StripHost* host = Owner->Host();
  const TavrolinSettings& s = host->Settings();
  if (!s.Management) return nullptr;
  if (Kind == fkDNG && s.SkipDNG) return nullptr;
  if (NoColorManagement) return nullptr;
  Proofing* proofing = host->ViewerProofing();
  if (!proofing || !proofing->DestinationProfile) return nullptr;
  const ICCProfile* monitor = proofing->DestinationProfile;
  if (monitor->DeviceClass() == ICCProfile::kMonitorClass) {
    proofing->CreateSingleColorTransform(monitor);
  } else {
    const ICCProfile* def = host->ViewerDefaultProfile();
    if (!def) return nullptr;
    proofing->CreateSingleColorTransform(def, monitor);
  }
  return proofing->GetColorTransformHandle(s.RenderingIntent == 1 ? 1 : 0, true);
}

bool StripImage::ColorManagement(const TBitmap& source, TBitmap& converted) {
  const tav::colour::TransformHandle transform = MonitorTransform();
  // Without a transform the picture stays as it is.
  if (!transform) return false;
  // Every pixel of a destination of the source's size is written, so it needs no copy first.
  TBitmap out(source.Width(), source.Height());
  tav::colour::TranslateBitmapBits(transform, source, out);
  converted = std::move(out);
  return true;
}

const TBitmap* StripImage::GetBitmapFull() {
  if (Kind > 7) return nullptr;
  if (Kind == fkDNG) {
    // The preview's copy for the viewer is not needed once the full picture is there.
    ReleaseScratch();
    static const TBitmap kNone;
    return FullImage ? FullImage.get() : &kNone;
  }
  // The monitor's colours go into the viewer's copy; the decoded picture keeps the file's, for
  // a later selection under another transform. The decode's converted copy serves while its
  // transform is still the one that applies.
  TBitmap made = std::move(FullImageMonitor);
  const tav::colour::TransformHandle madeUnder = std::move(FullImageMonitorTransform);
  ReleaseScratch();
  const tav::colour::TransformHandle transform = MonitorTransform();
  if (!transform) return &FullImageWIC;
  if (transform == madeUnder && made.Width() == FullImageWIC.Width() && made.Height() == FullImageWIC.Height()) {
    ScratchBitmap = std::move(made);
    return &ScratchBitmap;
  }
  made = TBitmap();  // the stale copy goes before the new one is made
  tav::colour::TranslateBitmapBits(transform, FullImageWIC, ScratchBitmap);
  return &ScratchBitmap;
}

const TBitmap* StripImage::GetBitmapPreview(bool grey) {
  float scaleX = 0, scaleY = 0;
  return GetBitmapPreview(grey, scaleX, scaleY, false);
}

const TBitmap* StripImage::GetBitmapPreview(bool grey, float& scaleX, float& scaleY, bool passingOver) {
  if (Kind > 7) return nullptr;
  scaleX = ScaleX;
  scaleY = ScaleY;
  const bool step = !Step.Picture.isNull();
  if (Kind == fkDNG) {
    const TJPEGImage* preview = &Preview;
    TJPEGImage* greyPreview = &PreviewGrayscale;
    TJPEGImage other, otherGrey;
    if (ReadState.PictureFittedTo > 0 || Preview.Empty()) {
      // The strip holds a small picture or none. Passing over, its step picture stands in while
      // the file is still the one its key was read from; otherwise the viewer gets the whole
      // preview, read again (its scales are the whole preview's), and the read vouches for the
      // key as well.
      if (passingOver && step && KeyStamp.Valid() && StampOf(FullPath) == KeyStamp) {
        other.Assign(Step.Picture);
        scaleX = Step.ScaleX;
        scaleY = Step.ScaleY;
      } else {
        RereadCacheKey(&other);
      }
      if (!other.Empty()) {
        preview = &other;
        greyPreview = &otherGrey;
      }
    }
    // The grey copy is made the first time the grey output profile asks for it.
    if (grey && greyPreview->Empty() && !preview->Empty()) GreyCopy(*preview, *greyPreview);
    ScratchBitmap = (grey ? *greyPreview : *preview).ToBitmap();
    return &ScratchBitmap;
  }
  if (step) {
    scaleX = Step.ScaleX;
    scaleY = Step.ScaleY;
  }
  QImageToBitmap(step ? Step.Picture : Thumbnail, ScratchBitmap);
  return &ScratchBitmap;
}

void StripImage::LoadActualFullImage() {
  StripHost* host = Owner->Host();
  const TavrolinSettings& s = host->Settings();
  if (Kind == fkDNG) {
    // A file replaced or rewritten since its key was read has another key (and crop): both are
    // read again, so the old contents' cache file is never shown for it.
    if (!CacheFile.empty() && !(KeyStamp.Valid() && StampOf(FullPath) == KeyStamp)) RereadCacheKey();
    if (s.UseCache && !CacheBad && !CacheFile.empty() && KeyStamp.Valid()) {
      Owner->CacheWriter.WaitFor(CacheFile);
      if (FileExists(CacheFile)) {
        host->ViewerSetIndicatorColor(kColorCached);
        TBitmap cached;
        int ew = 0, eh = 0;
        ExpectedRenderSize(CropSizeH > 1 ? CropSizeH : 0, CropSizeV, s.Size, Orientation, ew, eh);
        // The monitor conversion runs in the decoding bands, each row while it is fresh.
        const tav::colour::TransformHandle monitor = MonitorTransform();
        CacheRowTransform toMonitor;
        if (monitor)
          toMonitor = [&monitor](const uint8_t* in, uint8_t* out, int width) {
            tav::colour::TranslateRows(monitor, in, out, width, 1, TBitmap::StrideFor(width));
          };
        if (ReadCacheFile(CacheFile, cached, toMonitor) && CacheSizeMatches(cached.Width(), cached.Height(), ew, eh)) {
          DisplayState = 2;
          FullLoaded = true;
          SetFullImage(std::make_shared<const TBitmap>(std::move(cached)));
          return;
        }
        // Never shown broken: the file goes and the render below writes a good one.
        DeleteCacheFile(CacheFile);
        CacheBad = true;
      }
    }
    host->ViewerSetIndicatorColor(kColorRendering);
    DNGConvert& conv = host->MainConverter();
    int32_t divisor = 1;
    const FileStamp stamp = StampOf(FullPath);
    const int32_t result = conv.Open(FullPath, s.Size, s.ColorProfile, s.LensCorrectionOff, divisor);
    if (result != kOpenRendered && result != kOpenRenderedMonochrome) {
      SetProblem(result == kOpenNotDNG ? kProblemDamaged : kProblemUnknown);
      return;
    }
    // The render is cached under the key of the contents it was made from.
    if (!CacheFile.empty())
      CacheFile = CacheFileName(host->CacheFolder(), conv.CacheKey, conv.CameraSerial, conv.UniqueModel, FullPath);
    KeyStamp = stamp;
    host->ViewerSetRenderDivisor(divisor);
    if (result == kOpenRenderedMonochrome) NoColorManagement = true;
    const bool cacheIt = !CacheFile.empty() && s.UseCache && conv.OutputBitmap.Width() <= kMaxCachedSide &&
                         conv.OutputBitmap.Height() <= kMaxCachedSide;
    // The cache file keeps the untransformed picture, encoded on the writer's thread.
    TakeFullImage(std::move(conv.OutputBitmap), cacheIt);
    conv.OutputBitmap = TBitmap();
    host->ViewerSetIndicatorColor(kColorInMemory);
    Panel.StateColor = kColorInMemory;
    DisplayState = 2;
    FullLoaded = true;
    return;
  }
  if (Kind >= 0 && Kind <= 7) {
    host->ViewerSetIndicatorColor(kColorCached);
    QString error;
    // The pictures kept before go first (the viewer has its own copy), the monitor's included:
    // the decode makes both anew.
    ReleaseDecoded();
    const int orientation = Kind == fkJPEG || Kind == fkTIFF ? Orientation : 1;
    // The decode runs off the main thread, whose window stays painted meanwhile; the keys
    // pressed meanwhile follow once the picture is shown. It also makes the monitor's copy,
    // with the transform taken here, on the main thread.
    const tav::colour::TransformHandle monitor = MonitorTransform();
    TBitmap picture, shown;
    bool decoded = false;
    const std::string path = FullPath;
    const int32_t kind = Kind;
    tav::RunOffMainServingPaints([&] {
      decoded = tav::DecodeImageFileUpright(path, kind, orientation, picture, &error, monitor, &shown);
    });
    if (!decoded) throw std::runtime_error("Cannot read " + FullPath + ": " + error.toStdString());
    FullImageWIC = std::move(picture);
    if (!shown.Empty()) {
      FullImageMonitor = std::move(shown);
      FullImageMonitorTransform = monitor;
    }
    FullLoaded = true;
    host->ViewerSetIndicatorColor(kColorInMemory);
    DisplayState = 2;
    if (Kind == fkGIF) {
      Animation = tav::OpenAnimation(FullPath);
      Animated = Animation != nullptr;
    }
  }
}

void StripImage::RereadCacheKey(TJPEGImage* wholePreview) {
  StripHost* host = Owner->Host();
  DngPreviewRead r = ReadDngPreview(host->MainConverter(), FullPath, host->Settings().Size, host->CacheFolder());
  if (wholePreview && r.Problem == kProblemNone) *wholePreview = std::move(r.Preview);
  // A frame that never had a key (selected before the passes reached it) gets none here, and
  // the key of a full picture in memory stays the one it was made under.
  if (CacheFile.empty() || FullLoaded) return;
  KeyStamp = FileStamp();
  if (r.Problem != kProblemNone && r.Problem != kProblemUnknown) return;  // no key: the render decides
  if (r.CacheFile.empty()) return;
  TakeKey(r);
  CacheFound = r.CacheFound;
}

void StripImage::TakeKey(const DngPreviewRead& r) {
  CropSizeH = r.CropSizeH;
  CropSizeV = r.CropSizeV;
  CacheFile = r.CacheFile;
  KeyStamp = r.KeyStamp;
  Orientation = r.Orientation;
}

void StripImage::StartLoop() {
  if (!Animation) return;
  QMovie* movie = Animation.get();
  QObject::disconnect(movie, nullptr, Owner, nullptr);
  QObject::connect(movie, &QMovie::frameChanged, Owner, [this](int) { Owner->tmAnimateNotify(this); });
  tav::PlayAnimationFromStart(*movie);
}

void StripImage::StopLoop() {
  if (Animation) Animation->stop();
}

// ---------------------------------------------------------------------------------------------
// StripImages

StripImages::StripImages(StripHost* host, TScrollBoxScroll* strip) : fHost(host), fStrip(strip) {
  TrimTimer.setInterval(1000);
  QObject::connect(&TrimTimer, &QTimer::timeout, this, [this] { CheckMaximumImagesLoaded(); });
  TrimTimer.start();
  if (fStrip) fStrip->SetModel(this);
}

StripImages::~StripImages() {
  TrimTimer.stop();
  Closing = true;
  if (fStrip && fStrip->Model() == this) fStrip->SetModel(nullptr);
  StopAnimations();
  FullImageQueue.clear();
  fById.clear();
  Items.clear();
}

int StripImages::Add(const std::string& fileName, const std::string& folder, int64_t creationTime,
                     int64_t lastWriteTime, int height, int32_t kind, bool selected) {
  auto frame = std::make_unique<StripImage>(this, creationTime, lastWriteTime);
  const int width = frame->AddContent(fileName, folder, height, kind, selected);
  // Placed after the last frame, so the geometry stays ordered before the next layout.
  int left = 0;
  if (!Items.empty()) left = Items.back()->StripLeft + Items.back()->Panel.Width;
  frame->StripLeft = left;
  frame->Panel.Left = left;
  if (selected) SelectedPanel = &frame->Panel;
  fById[frame->Id()] = frame.get();
  Items.push_back(std::move(frame));
  return width;
}

StripImage* StripImages::FindById(uint64_t id) const {
  const auto it = fById.find(id);
  return it == fById.end() ? nullptr : it->second;
}

void StripImages::ReleaseClaims() {
  for (auto& f : Items) f->ReadState.Claimed = false;
}

void StripImages::RepaintFrame(StripImage* frame) {
  if (fStrip && frame) fStrip->UpdateFrame(frame->Panel);
}

double StripImages::PixelRatio() const { return fStrip ? fStrip->devicePixelRatioF() : 1.0; }

void StripImages::KeepStepPicture(StripImage* f, StepPicture step) {
  f->Step = std::move(step);
  if (f->Step.Picture.isNull()) return;
  if (!f->StepListed) {
    f->StepListed = true;
    fStepped.push_back(f->Id());
  }
  TrimStepPictures();
}

void StripImages::TrimStepPictures() {
  // A few screens of frames at the thumbnail's size, the frames near the view on a large display.
  constexpr size_t kStepPictureBytes = size_t{24} << 20;
  size_t bytes = 0;
  std::deque<uint64_t> listed;
  for (uint64_t id : fStepped) {
    StripImage* f = FindById(id);
    if (!f) continue;
    if (f->Step.Picture.isNull()) {
      f->StepListed = false;
      continue;
    }
    bytes += f->StepPictureBytes();
    listed.push_back(id);
  }
  // Oldest first; the frames near the view keep theirs whatever the bound, and one that shares
  // the strip's picture costs nothing.
  size_t putBack = 0;
  while (bytes > kStepPictureBytes && putBack < listed.size()) {
    StripImage* f = FindById(listed.front());
    listed.pop_front();
    const size_t b = f->StepPictureBytes();
    if (b == 0 || NearView(*f)) {
      listed.push_back(f->Id());
      ++putBack;
      continue;
    }
    bytes -= b;
    f->Step = StepPicture();
    f->StepListed = false;
    // Its picture alone would show a step blurred: read again once it comes near the view.
    if (f->PictureBytes() > 0 && f->PreviewLoaded && f->Problem == kProblemNone) f->ReadState.PictureWanted = true;
  }
  fStepped = std::move(listed);
}

int StripImages::RedoHeight(int height) {
  if (Items.empty()) return 0;
  const int c = StripGeometry::FrameWidth(height);
  int x = 0;
  for (auto& f : Items) {
    f->Panel.Height = height;
    f->Panel.Width = c;
    f->Panel.Left = x;
    f->StripLeft = x;
    x += c;
  }
  if (fStrip) fStrip->viewport()->update();
  return x;
}

void StripImages::PaintSelected() {
  const FrameNameDisplay names = fStrip ? fStrip->Names() : FrameNameDisplay{};
  const bool hoverName = names.Show == 2 && !names.ShowUnderAlways;
  const bool cacheOn = fHost->Settings().UseCache;
  for (auto& fp : Items) {
    StripImage* f = fp.get();
    int& colour = f->Panel.StateColor;
    if (f->Selected) {
      if (colour != kColorSelected || hoverName) {
        colour = kColorSelected;
        RepaintFrame(f);
      }
      if (f->DisplayState == 2) fHost->ViewerSetIndicatorColor(kColorInMemory);
      else if (f->DisplayState == 1) fHost->ViewerSetIndicatorColor(kColorDormant);
    } else if (f->FullLoaded) {
      if (f->DisplayState == 2 && colour != kColorInMemory) {
        colour = kColorInMemory;
        RepaintFrame(f);
      }
    } else if ((f->DisplayState == 2 && cacheOn) || f->CacheFound || f->Kind != fkDNG) {
      if (colour != kColorCached && !f->Hover) {
        colour = kColorCached;
        RepaintFrame(f);
      }
    } else if (colour != kColorNoCache) {
      colour = kColorNoCache;
      RepaintFrame(f);
    }
    if (f->DisplayState == 1) colour = kColorDormant;
  }
}

void StripImages::pnHolderMouseEnter(StripImage* frame) {
  if (!frame) return;
  frame->Hover = true;
  frame->Panel.StateColor = frame->FullLoaded ? kColorHoverInMemory : kColorHover;
  RepaintFrame(frame);
}

void StripImages::pnHolderMouseLeave(StripImage* frame) {
  if (!frame) return;
  frame->Hover = false;
  RepaintFrame(frame);
  PaintSelected();
}

void StripImages::StopAnimations() {
  for (auto& f : Items) {
    if (f->Animation) {
      f->Animation->stop();
      QObject::disconnect(f->Animation.get(), nullptr, this, nullptr);
    }
  }
}

void StripImages::tmAnimateNotify(StripImage* frame) {
  if (!frame->Animation) return;
  QImageToBitmap(frame->Animation->currentImage(), frame->ScratchBitmap);
  // In the monitor's colours as the first picture was, or the colours jump at the first step.
  if (!frame->NoColorManagement) frame->ColorManagement(frame->ScratchBitmap);
  CurrentBitmap = &frame->ScratchBitmap;
  fHost->ViewerSetRenderDivisor(1);
  fHost->ViewerSetBitmap(CurrentBitmap, false, 1.0f, 1.0f);
}

void StripImages::SetRenderDivisorFor(int32_t kind) {
  if (kind == fkDNG) {
    const int d = SelectionDivisor(fHost->Settings().Size);
    if (d) fHost->ViewerSetRenderDivisor(d);
  } else {
    fHost->ViewerSetRenderDivisor(1);
  }
}

void StripImages::ShowMainImage(int32_t kind) {
  SetRenderDivisorFor(kind);
  fHost->ViewerSetBitmap(CurrentBitmap, false, 1.0f, 1.0f);
}

bool StripImages::FullLoadOnStack(uint64_t id) const {
  return std::find(fFullLoads.begin(), fFullLoads.end(), id) != fFullLoads.end();
}

bool StripImages::LoadAndGetFull(StripImage* frame, const TBitmap*& bitmap) {
  // The load on the stack shows it when it returns.
  if (FullLoadOnStack(frame->Id())) return false;
  const FileStamp before = StampOf(frame->FullPath);
  try {
    LoadFullImage(frame);
    bitmap = frame->GetBitmapFull();
  } catch (...) {
    // Once more without the cache; a second failure goes to the caller. A file the cache plays
    // no part in would only fail the same way again (a JPEG XR's time-out twice over).
    const bool cacheInvolved = frame->Kind == fkDNG || !frame->CacheFile.empty();
    frame->CacheFile.clear();
    frame->FullLoaded = false;
    try {
      if (!cacheInvolved) throw;
      LoadFullImage(frame);
      bitmap = frame->GetBitmapFull();
    } catch (...) {
      // A file still being copied in is no failure yet: the watcher reports it once it is
      // still, and it is read again then.
      if (!StillBeingWritten(*frame, before)) throw;
      return false;
    }
  }
  if (frame->Kind == fkDNG && !frame->FullLoaded && frame->Problem != kProblemNone) {
    fHost->ViewerSetProblemText(ProblemSentence(frame->Problem), true);
    return false;
  }
  return true;
}

void StripImages::ImageSelect(StripImage* frame, SelectStage stage) {
  struct Notify {
    StripHost* h;
    ~Notify() { h->SelectionChanged(); }
  } notify{fHost};
  const int zoomStyle = fHost->Settings().ZoomStyle;
  if (!frame) {
    fHost->ViewerSetSettingsZoom(zoomStyle);
    return;
  }
  if (tav::FileIsGone(frame->FullPath)) {
    // Deleted before the watcher reported it: the frame goes, the selection stays.
    RemoveImageAndRelayout(frame->FullPath);
    PaintSelected();
    return;
  }
  fPreviewOnly = stage == SelectStage::PreviewOnly ? frame->Id() : 0;
  LoadDepth depth(fLoadDepth);
  fHost->ViewerSetProblemText("", false);
  for (auto& f : Items) {
    // The frame shown before keeps no copy for the viewer.
    if (f->Selected && f.get() != frame) f->ReleaseScratch();
    f->Selected = false;
  }
  StopAnimations();
  SelectedPanel = &frame->Panel;
  frame->Selected = true;
  ScrollSelectedInView();
  const TBitmap* bitmap = nullptr;
  switch (frame->Problem) {
    case kProblemUnsupported:
    case kProblemUnknown:
    case kProblemDamaged:
      fHost->ViewerSetProblemText(ProblemSentence(frame->Problem), true);
      break;
    case kProblemPreview:
      fHost->ViewerSetProblemText(ProblemSentence(frame->Problem), true);
      if (!frame->FullLoaded) fHost->ViewerPrepareNewBitmap();
      if (stage == SelectStage::PreviewOnly) break;
      if (!LoadAndGetFull(frame, bitmap)) break;
      CurrentBitmap = bitmap;
      fHost->ViewerSetProblemText("", false);
      SetRenderDivisorFor(frame->Kind);
      fHost->ViewerSetBitmap(CurrentBitmap, frame->Kind == fkICO, 1.0f, 1.0f);
      break;
    case kProblemNone: {
      PaintSelected();
      ScrollSelectedInView();
      // A frame passed over shows its preview even with its full picture in memory (the
      // preview is the cheaper copy); the landing keeps the preview on screen.
      bool previewShown = false;
      if (stage == SelectStage::PreviewOnly || (stage == SelectStage::Whole && !frame->FullLoaded)) {
        fHost->ViewerPrepareNewBitmap();
        const bool grey = fHost->Settings().ColorProfile == 4;
        float scaleX = 0, scaleY = 0;
        const TBitmap* preview = frame->GetBitmapPreview(grey, scaleX, scaleY, stage == SelectStage::PreviewOnly);
        previewShown = preview && !preview->Empty();
        if (previewShown) {
          SetRenderDivisorFor(frame->Kind);
          fHost->ViewerSetBitmap(preview, frame->Kind == fkICO, scaleX, scaleY);
        }
      }
      if (stage == SelectStage::PreviewOnly) return;
      bool loaded = false;
      try {
        loaded = LoadAndGetFull(frame, bitmap);
      } catch (...) {
        // The viewer still holds the picture shown before, hidden: with none of this frame's
        // it shows nothing, so that no command acts on the other picture.
        if (!previewShown && frame->Selected) {
          CurrentBitmap = nullptr;
          fHost->ViewerClear();
        }
        throw;
      }
      if (!loaded) break;
      CurrentBitmap = bitmap;
      if (frame->Animated) frame->StartLoop();
      SetRenderDivisorFor(frame->Kind);
      fHost->ViewerSetBitmap(CurrentBitmap, frame->Kind == fkICO, 1.0f, 1.0f);
      PaintSelected();
      fHost->ViewerSetSettingsZoom(zoomStyle);
      return;
    }
    default:
      return;
  }
  PaintSelected();
  fHost->ViewerSetSettingsZoom(zoomStyle);
}

void StripImages::LoadFullImage(StripImage* frame) {
  if (frame->FullLoaded) {
    // A DNG replaced or rewritten since its picture was made is loaded again.
    if (frame->Kind != fkDNG || !frame->KeyStamp.Valid() || StampOf(frame->FullPath) == frame->KeyStamp) return;
    frame->FullLoaded = false;
  }
  // A load of this frame already on the stack (its wait serves the event loop, and a read applied
  // meanwhile asks for the full picture again) delivers it: no second decode inside the first.
  if (FullLoadOnStack(frame->Id())) return;
  fFullLoads.push_back(frame->Id());
  struct Done {
    std::vector<uint64_t>& loads;
    ~Done() { loads.pop_back(); }
  } done{fFullLoads};
  frame->LoadActualFullImage();
  if (!frame->FullLoaded) return;  // a failed render keeps nothing in memory
  if (std::find(FullImageQueue.begin(), FullImageQueue.end(), frame) == FullImageQueue.end())
    FullImageQueue.push_back(frame);
  CheckMaximumImagesLoaded();
}

void StripImages::CheckMaximumImagesLoaded() {
  size_t putBack = 0;
  while (FullImageQueue.size() > static_cast<size_t>(MaxFullImages) && putBack < FullImageQueue.size()) {
    StripImage* f = FullImageQueue.front();
    FullImageQueue.pop_front();
    // Every copy of a full picture counts, also one whose load was superseded.
    if ((f->FullLoaded || f->HoldsFullPicture()) && !f->Selected) {
      f->DeleteFullImage();
    } else {
      FullImageQueue.push_back(f);
      ++putBack;
    }
  }
}

StripImage* StripImages::GetSelectedStripImage() const {
  for (auto& f : Items)
    if (f->Selected) return f.get();
  return nullptr;
}

void StripImages::RemoveSelection() {
  for (auto& f : Items) {
    if (f->Selected) f->ReleaseScratch();
    f->Selected = false;
  }
  fHost->SelectionChanged();
}

bool StripImages::Next() {
  for (size_t i = 0; i < Items.size(); ++i) {
    if (!Items[i]->Selected) continue;
    if (i + 1 >= Items.size()) return false;
    ImageSelect(Items[i + 1].get());
    LoadFiles(StripPass::First, nullptr);
    return true;
  }
  return false;
}

bool StripImages::Previous() {
  for (size_t i = 0; i < Items.size(); ++i) {
    if (!Items[i]->Selected) continue;
    if (i == 0) return false;
    ImageSelect(Items[i - 1].get());
    LoadFiles(StripPass::First, nullptr);
    return true;
  }
  return false;
}

bool StripImages::StepPreview(int delta) {
  for (size_t i = 0; i < Items.size(); ++i) {
    if (!Items[i]->Selected) continue;
    const long last = static_cast<long>(Items.size()) - 1;
    const long j = std::clamp(static_cast<long>(i) + delta, 0L, last);
    if (j == static_cast<long>(i)) return false;
    const int pos = fStrip ? fStrip->Position() : 0;
    ImageSelect(Items[j].get(), SelectStage::PreviewOnly);
    // No preview pass on the main thread here: the loading thread reads near the new view
    // first, as after a scroll.
    if (fStrip && fStrip->Position() != pos) ReloadRequested = true;
    return true;
  }
  return false;
}

bool StripImages::LandSelection() {
  StripImage* f = GetSelectedStripImage();
  if (!f || f->Id() != fPreviewOnly) return false;
  ImageSelect(f, SelectStage::FullOnly);
  LoadFiles(StripPass::First, nullptr);
  return true;
}

bool StripImages::FullPictureWaits() const {
  const StripImage* f = fPreviewOnly ? FindById(fPreviewOnly) : nullptr;
  return f && f->Selected;
}

bool StripImages::SelectOnIndex(int position) {
  if (position < 1 || position > static_cast<int>(Items.size())) return false;
  ImageSelect(Items[position - 1].get());
  LoadFiles(StripPass::First, nullptr);
  return true;
}

StripImage* StripImages::FindByPath(const std::string& path) const {
  const size_t hash = std::hash<std::string>{}(path);
  for (const auto& f : Items)
    if (f->PathHash == hash && f->FullPath == path) return f.get();
  return nullptr;
}

int StripImages::RemoveImageOnFilename(const std::string& path) {
  const int n = static_cast<int>(Items.size());
  const size_t hash = std::hash<std::string>{}(path);
  for (int k = 0; k < n; ++k) {
    StripImage* f = Items[k].get();
    if (f->PathHash != hash || f->FullPath != path) continue;
    f->Selected = false;
    f->DeleteFullImage();
    FullImageQueue.erase(std::remove(FullImageQueue.begin(), FullImageQueue.end(), f), FullImageQueue.end());
    f->Panel.Visible = false;
    if (SelectedPanel == &f->Panel) SelectedPanel = nullptr;
    if (CurrentBitmap == f->FullImage.get() || CurrentBitmap == &f->ScratchBitmap) CurrentBitmap = nullptr;
    // The strip shows the removal with the layout that follows (one paint for many removals).
    fById.erase(f->Id());
    Items.erase(Items.begin() + k);
    fHost->SelectionChanged();
    return (k + 1 < n - 1) ? k + 1 : k;
  }
  return n;
}

int StripImages::RemoveImageAndRelayout(const std::string& path) {
  const int next = RemoveImageOnFilename(path);
  if (!fStrip) return next;
  fStrip->Relayout(fStrip->Position());
  fStrip->RefreshNow();
  return next;
}

void StripImages::ScrollSelectedInView() {
  if (!fStrip) return;
  const int w = fStrip->ClientWidth();
  const int pos = fStrip->Position();
  for (auto& f : Items) {
    if (!f->Selected) continue;
    const int left = f->StripLeft - pos;
    const int sum = f->StripLeft + f->Panel.Width;
    int target = pos;
    if (left + f->Panel.Width > w) target = sum - w + 30;
    else if (left < 0) target = left + pos - 30;
    if (target != pos) {
      fStrip->SetPosition(target);
      fStrip->viewport()->update();
    }
    return;
  }
}

bool StripImages::IsSelectedInView() const {
  if (!fStrip) return false;
  const StripImage* f = GetSelectedStripImage();
  if (!f) return false;
  const int left = f->StripLeft - fStrip->Position();
  return left >= 0 && left + f->Panel.Width <= fStrip->ClientWidth();
}

void StripImages::HideImages() {
  for (auto& f : Items) f->Panel.Visible = false;
  if (fStrip) fStrip->viewport()->update();
}

void StripImages::ShowImages() {
  for (auto& f : Items) f->Panel.Visible = true;
  if (fStrip) fStrip->viewport()->update();
}

bool compareCreateTime(const StripImage* a, const StripImage* b) {
  FileAndPath x{"", "", a->CreationTime, a->LastWriteTime}, y{"", "", b->CreationTime, b->LastWriteTime};
  return compareCreateTime(x, y, Ascending.load());
}

bool compareLastWriteTime(const StripImage* a, const StripImage* b) {
  FileAndPath x{"", "", a->CreationTime, a->LastWriteTime}, y{"", "", b->CreationTime, b->LastWriteTime};
  return compareLastWriteTime(x, y, Ascending.load());
}

bool compareName(const StripImage* a, const StripImage* b) {
  // The listing's order (UTF-16 code units), on the full path.
  const int c = tav::CompareUtf16Order(a->FullPath, b->FullPath);
  return Ascending.load() ? c < 0 : c > 0;
}

void StripImages::Sort(int type) {
  bool (*less)(const StripImage*, const StripImage*) = nullptr;
  if (type == 1) less = compareCreateTime;
  else if (type == 2) less = compareLastWriteTime;
  else if (type == 3) less = compareName;
  if (!less) return;
  const bool ascending = Ascending.load();
  std::stable_sort(Items.begin(), Items.end(),
                   [less, ascending](const std::unique_ptr<StripImage>& a, const std::unique_ptr<StripImage>& b) {
                     if (less(a.get(), b.get())) return true;
                     if (less(b.get(), a.get())) return false;
                     // Equal keys as the listing orders them.
                     return EqualKeysBefore(a->FileName, a->FullPath, b->FileName, b->FullPath, ascending);
                   });
}
