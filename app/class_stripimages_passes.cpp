// StripImages: the preview passes (claim, read, apply), the kept-picture set and change marks.
#include "app/class_stripimages.h"
#include "app/class_stripimages_local.h"

#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "app/class_scrollboxscroll.h"
#include "app/main_settings.h"
#include "app/strip_geometry.h"
#include "app/strip_handover.h"
#include "dng/class_dngconvert.h"

namespace {

// Pictures kept besides those of the frames near the view: a few screens of frames the user may
// scroll back to, at any strip height.
constexpr size_t kKeptPictures = 400;
constexpr size_t kKeptPictureBytes = size_t{32} << 20;

// A pass run on the main thread itself: no hand-over, the main converter, one frame at a time.
class OnMainThread : public StripHandOver {
 public:
  explicit OnMainThread(StripHost& host) : fHost(host), fCacheFolder(host.CacheFolder()) {}
  bool RunOnMain(const std::function<void()>& fn) override {
    fn();
    return true;
  }
  bool Stopped() const override { return false; }
  DNGConvert& Converter() override { return fHost.MainConverter(); }
  int SizeCode() const override { return fHost.Settings().Size; }
  const std::string& CacheFolder() const override { return fCacheFolder; }
  size_t Batch() const override { return 1; }
  bool OffMain() const override { return false; }

 private:
  StripHost& fHost;
  std::string fCacheFolder;
};

}  // namespace

bool StripImages::NearView(const StripImage& f) const {
  const int pos = fStrip ? fStrip->Position() : 0;
  const int w = fStrip ? fStrip->ClientWidth() : 0;
  const int fw = f.Panel.Width;
  return f.StripLeft >= pos - w / 2 && f.StripLeft <= pos + 2 * w + 1.5 * fw + 20;
}

int64_t StripImages::DistanceFromView(const StripImage& f) const {
  const int pos = fStrip ? fStrip->Position() : 0, w = fStrip ? fStrip->ClientWidth() : 0;
  return ViewDistance(f.StripLeft, f.Panel.Width, pos, w);
}

bool StripImages::WantsPicture(const StripImage& f) const {
  return f.ReadState.WantsPicture(f.PreviewLoaded, f.Problem != kProblemNone);
}

void StripImages::ViewMoved() {
  // Whatever moved the view, the reads start again from it.
  ++fViewMoves;
  if (!OnReadsWanted || !fStrip || Items.empty()) return;
  const int pos = fStrip->Position(), w = fStrip->ClientWidth();
  // The frames are ordered by StripLeft: only those near the view are looked at.
  auto it = std::lower_bound(Items.begin(), Items.end(), pos - w / 2,
                             [](const std::unique_ptr<StripImage>& f, int v) { return f->StripLeft < v; });
  for (; it != Items.end() && NearView(**it); ++it) {
    if (!WantsPicture(**it)) continue;
    OnReadsWanted();
    return;
  }
}

void StripImages::KeepPicture(StripImage* f) {
  f->ReadState.PictureWanted = false;
  if (f->ReadState.PictureKept) return;
  f->ReadState.PictureKept = true;
  fPictured.push_back(f->Id());
}

void StripImages::TrimPictures() {
  size_t bytes = 0;
  std::deque<uint64_t> kept;
  for (uint64_t id : fPictured) {
    StripImage* f = FindById(id);
    if (!f) continue;
    const size_t b = f->PictureBytes();
    if (b == 0) {
      f->ReadState.PictureKept = false;
      continue;
    }
    bytes += b;
    kept.push_back(id);
  }
  fPictured = std::move(kept);
  if (fPictured.size() <= kKeptPictures && bytes <= kKeptPictureBytes) return;
  // The farthest from the view go first; the frames near it keep theirs whatever the bound.
  std::vector<std::pair<int64_t, StripImage*>> byDistance;
  byDistance.reserve(fPictured.size());
  for (uint64_t id : fPictured) {
    StripImage* f = FindById(id);
    byDistance.emplace_back(DistanceFromView(*f), f);
  }
  std::stable_sort(byDistance.begin(), byDistance.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  size_t count = fPictured.size();
  for (const auto& [distance, f] : byDistance) {
    if (count <= kKeptPictures && bytes <= kKeptPictureBytes) break;
    if (NearView(*f)) continue;
    bytes -= f->PictureBytes();
    --count;
    f->DropPicture(f->PreviewLoaded && f->Problem == kProblemNone);
    f->ReadState.PictureKept = false;
  }
  std::erase_if(fPictured, [this](uint64_t id) { return !FindById(id)->ReadState.PictureKept; });
}

bool StripImages::FitPicturesTo(int frameHeight) {
  const double ratio = PixelRatio();
  bool due = false;
  for (auto& fp : Items) {
    StripImage* f = fp.get();
    const bool near = NearView(*f);
    if (f->PictureBytes() == 0) {
      due = due || (near && WantsPicture(*f));
      continue;
    }
    const bool readable = f->PreviewLoaded && f->Problem == kProblemNone;
    if (!near) {
      f->DropPicture(readable);
      continue;
    }
    const int fittedTo = f->ReadState.PictureFittedTo;
    if (fittedTo > 0 && fittedTo < frameHeight) {
      // Shown enlarged until it is read again at the new size.
      f->ReadState.PictureWanted = readable;
      due = due || readable;
      continue;
    }
    // A picture larger than the new frames is made smaller here; no read.
    if (f->Kind == fkDNG) {
      QImage picture = f->Preview.Image();
      if (!FitStripPicture(picture, f->PictureSource, frameHeight, ratio)) continue;
      f->Preview.Assign(picture);
      f->PreviewGrayscale = TJPEGImage();
    } else {
      ThumbnailRead fit;
      fit.Ok = true;
      fit.Thumbnail = std::move(f->Thumbnail);
      fit.Source = f->PictureSource;
      fit.ScaleX = f->ScaleX;
      fit.ScaleY = f->ScaleY;
      FitThumbnail(fit, frameHeight, ratio);
      f->Thumbnail = std::move(fit.Thumbnail);
      f->ScaleX = fit.ScaleX;
      f->ScaleY = fit.ScaleY;
      if (!fit.FittedTo) continue;
    }
    f->ReadState.PictureFittedTo = frameHeight;
    RepaintFrame(f);
  }
  TrimPictures();
  return due;
}

bool StripImages::MarkChanged(StripImage* f) {
  // A file that could not be read is tried again only once it is no longer what was read.
  if (f->ReadState.ReadFailed && StampOf(f->FullPath) == f->ReadState.FailedStamp) return false;
  f->ReadState.Changed();
  f->CacheBad = false;
  if (f->Problem != kProblemNone) {
    f->Problem = kProblemNone;
    f->Panel.OverlayText.clear();
    f->PictureHidden = false;
    RepaintFrame(f);
  }
  // A full picture not shown is of the old contents: it goes (the shown one is replaced once
  // the file has been read again).
  f->DeleteFullImage();
  return true;
}

void StripImages::ApplyDngPreview(StripImage* f, DngPreviewRead& r, bool keep) {
  if (r.Unreadable) {
    // As a thumbnail that cannot be read: no picture, read again only once the file changes.
    f->DropPicture(false);
    f->CacheFile.clear();
    f->FullLoaded = false;
    f->ReadState.Failed(r.KeyStamp);
    RepaintFrame(f);
    return;
  }
  if (r.Problem == kProblemNone || r.Problem == kProblemUnknown) {
    // A full picture in memory is vouched for by the key it was made under: made from other
    // contents, it is made again.
    if (f->FullLoaded && f->KeyStamp.Valid() && !(r.KeyStamp == f->KeyStamp)) {
      if (f->Selected) f->FullLoaded = false;
      else f->DeleteFullImage();
    }
    f->TakeKey(r);
    f->PreviewGrayscale = TJPEGImage();
    if (keep && r.Problem == kProblemNone && !r.Preview.Empty()) {
      f->Preview = std::move(r.Preview);
      f->PictureSource = r.Source;
      f->ReadState.PictureFittedTo = r.FittedTo;
      KeepPicture(f);
      KeepStepPicture(f, std::move(r.Step));
    } else {
      f->DropPicture(r.Problem == kProblemNone);
    }
  }
  if (r.Problem != kProblemNone) {
    // A frame with a problem shows no picture.
    f->DropPicture(false);
    f->SetProblem(r.Problem);
    return;
  }
  f->ScaleX = r.ScaleX;
  f->ScaleY = r.ScaleY;
  f->CacheFound = r.CacheFound;
  f->PreviewLoaded = true;
  RepaintFrame(f);
}

bool StripImages::ApplyThumbnail(StripImage* f, ThumbnailRead& r, const FileStamp& stamp, bool keep) {
  f->ReadState.ReadStamp = stamp;
  if (!r.Ok) {
    // Tried again only when the file changes; a picture of what it held before goes.
    f->DropPicture(false);
    f->CacheFile.clear();
    f->FullLoaded = false;
    f->ReadState.Failed(stamp);
    RepaintFrame(f);
    return false;
  }
  f->ReadState.ReadFailed = false;
  if (keep && !r.Thumbnail.isNull()) {
    f->Thumbnail = std::move(r.Thumbnail);
    f->PictureSource = r.Source;
    f->ReadState.PictureFittedTo = r.FittedTo;
    KeepPicture(f);
    KeepStepPicture(f, std::move(r.Step));
  } else {
    f->DropPicture(true);
  }
  f->Orientation = r.Orientation;
  f->ScaleX = r.ScaleX;
  f->ScaleY = r.ScaleY;
  // A frame passed over by held keys gets its full picture only where they stop.
  if (f->Selected && f->Id() != fPreviewOnly) {
    try {
      LoadFullImage(f);
    } catch (...) {  // the selection reports its own load failures
    }
  }
  f->PreviewLoaded = true;
  RepaintFrame(f);
  return true;
}

bool StripImages::PutOffWhileBusy(StripImage* f, std::function<void(StripImage*)> then) {
  if (!Busy()) return false;
  // Reported while the selection loads (its window served meanwhile): once it has loaded, so
  // the new contents are what stays shown, for the frame still selected.
  QTimer::singleShot(100, this, [this, id = f->Id(), then = std::move(then)] {
    StripImage* g = FindById(id);
    if (g && g->Selected) then(g);
  });
  return true;
}

void StripImages::ReloadShown(StripImage* f) {
  if (PutOffWhileBusy(f, [this](StripImage* g) {
        g->FullLoaded = false;
        ReloadShown(g);
      }))
    return;
  if (f->Problem != kProblemNone) {
    fHost->ViewerSetProblemText(ProblemSentence(f->Problem), true);
    return;
  }
  LoadDepth depth(fLoadDepth);
  const TBitmap* bitmap = nullptr;
  try {
    if (!LoadAndGetFull(f, bitmap)) return;
  } catch (...) {
    return;  // not readable yet: the next change tries again
  }
  fHost->ViewerSetProblemText("", false);
  CurrentBitmap = bitmap;
  if (f->Animated) f->StartLoop();
  SetRenderDivisorFor(f->Kind);
  fHost->ViewerSetBitmap(CurrentBitmap, f->Kind == fkICO, 1.0f, 1.0f);
  PaintSelected();
}

void StripImages::ClearShown(StripImage* f) {
  if (PutOffWhileBusy(f, [this](StripImage* g) {
        if (g->ReadState.ReadFailed) ClearShown(g);
      }))
    return;
  CurrentBitmap = nullptr;
  f->ReleaseFullImage();
  fHost->ViewerClear();
  fHost->SelectionChanged();
}

std::vector<uint64_t> StripImages::ViewOrder(bool nearOnly) const {
  // The frames in view outward from the selection when it is in view (where held keys landed, at
  // the view's edge), else in strip order. A selection whose full picture is being decoded now
  // comes after the others in view: its read would decode the file a second time beside that
  // one (a JPEG XR's helper the whole picture, and one of unknown size holds every other read).
  const StripImage* selected = GetSelectedStripImage();
  if (selected && DistanceFromView(*selected) != 0) selected = nullptr;
  const bool selectedLoads = selected && FullLoadOnStack(selected->Id());
  struct Place {
    int64_t distance, fromSelected;
    uint64_t id;
  };
  std::vector<Place> places;
  places.reserve(Items.size());
  for (const auto& f : Items) {
    if (nearOnly && !NearView(*f)) continue;
    const int64_t d = DistanceFromView(*f);
    int64_t s = 0;
    if (selected && d == 0)
      s = f.get() == selected && selectedLoads ? INT64_MAX : std::abs(int64_t{f->StripLeft} - selected->StripLeft);
    places.push_back(Place{d, s, f->Id()});
  }
  // Frames at the same place stay in strip order.
  std::stable_sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
    return a.distance != b.distance ? a.distance < b.distance : a.fromSelected < b.fromSelected;
  });
  std::vector<uint64_t> order;
  order.reserve(places.size());
  for (const Place& p : places) order.push_back(p.id);
  return order;
}

void StripImages::ReleaseJobs(const std::vector<StripReadJob>& jobs) {
  for (const StripReadJob& job : jobs)
    if (StripImage* f = FindById(job.Id)) f->ReadState.Claimed = false;
}

std::vector<StripReadJob> StripImages::ClaimFrames(Pass& pass, size_t batch) {
  std::vector<StripReadJob> jobs;
  // A step's pass leaves the frames near the view to a loading thread, which follows the view:
  // no read here holds the main thread meanwhile.
  if (!pass.OffMain && pass.Kind == StripPass::First && ThreadReads) return jobs;
  if (!pass.Ordered || fViewMoves.load() != pass.ViewMoves) {
    // From the view as it is now, at the frames' height now.
    pass.ViewMoves = fViewMoves.load();
    pass.Order = ViewOrder(pass.Kind == StripPass::First);
    pass.Next = 0;
    pass.Ordered = true;
    if (fStrip) pass.FrameHeight = fStrip->FrameHeight();
  }
  size_t i = pass.Next;
  for (; i < pass.Order.size() && jobs.size() < batch; ++i) {
    StripImage* f = FindById(pass.Order[i]);
    if (!f) continue;  // removed meanwhile
    ClaimFacts facts;
    facts.Kind = f->Kind;
    facts.Selected = f->Selected;
    facts.HasPicture = f->PictureBytes() > 0;
    facts.FrameHeight = pass.FrameHeight;
    facts.PreviewLoaded = f->PreviewLoaded;
    facts.HasProblem = f->Problem != kProblemNone;
    facts.Near = NearView(*f);
    facts.OffMain = pass.OffMain;
    const ClaimAction action = DecideClaim(f->ReadState, facts, pass.Kind);
    if (action == ClaimAction::MarkRead) {
      f->PreviewLoaded = true;
      RepaintFrame(f);
    }
    if (action != ClaimAction::Read) continue;
    f->ReadState.Claimed = true;
    StripReadJob job;
    job.Id = f->Id();
    job.Path = f->FullPath;
    job.Kind = f->Kind;
    job.FrameHeight = pass.FrameHeight;
    job.PixelRatio = PixelRatio();
    job.WantPicture = facts.Near;
    job.ChangeCount = f->ReadState.ChangeCount;
    jobs.push_back(std::move(job));
  }
  pass.Next = i;
  return jobs;
}

void StripImages::ApplyReads(std::vector<StripReadResult>& results) {
  bool wanted = false, reorder = false;
  for (StripReadResult& r : results) {
    StripImage* f = FindById(r.Job.Id);
    if (!f) continue;  // removed meanwhile
    // A read of contents that changed again since it was claimed counts for nothing more.
    const bool changed = f->ReadState.ReadBack(r.Job.ChangeCount);
    // The shown full picture is of the old contents: loaded again with the new ones.
    if (changed && f->Selected) f->FullLoaded = false;
    const bool keep = r.Job.WantPicture && NearView(*f);
    bool read = true;
    if (f->Kind == fkDNG) {
      ApplyDngPreview(f, r.Dng, keep);
      read = f->Problem == kProblemNone;
    } else {
      read = ApplyThumbnail(f, r.Thumbnail, r.Stamp, keep);
    }
    if (changed && f->Selected) {
      if (read || f->Problem != kProblemNone) ReloadShown(f);
      else ClearShown(f);
    }
    // Read for lower frames than the strip has grown to meanwhile: read again.
    const int fittedTo = f->ReadState.PictureFittedTo;
    if (read && fittedTo > 0 && fStrip && fittedTo < fStrip->FrameHeight() && f->PictureBytes() > 0)
      f->ReadState.PictureWanted = true;
    // Come near the view meanwhile, or changed again: another read.
    const bool nearAgain = NearView(*f) && WantsPicture(*f);
    reorder = reorder || nearAgain;
    wanted = wanted || nearAgain || f->ReadState.RereadDue;
  }
  // A frame near the view to be read again: the pass takes it up from the view.
  if (reorder) ++fViewMoves;
  TrimPictures();
  if (wanted && OnReadsWanted) OnReadsWanted();
}

bool StripImages::LoadFiles(StripPass kind, StripHandOver* thread) {
  OnMainThread mainThread(*fHost);
  StripHandOver& h = thread ? *thread : mainThread;
  // The pass walks the frames as they stand now, by identity: the main thread may sort or
  // remove frames between two batches.
  Pass pass;
  pass.Kind = kind;
  pass.OffMain = h.OffMain();
  if (!h.RunOnMain([&] {
        fHost->SetProgressMax(static_cast<int>(Items.size()));
        pass.FrameHeight = fStrip ? fStrip->FrameHeight() : StripGeometry::kFallbackFrameHeight;
      }))
    return true;
  h.FollowView([this, &pass] { return pass.Ordered && fViewMoves.load() != pass.ViewMoves; });
  std::vector<StripReadJob> withdrawn;
  for (;;) {
    if (h.Stopped()) break;
    // The view moved: the reads not begun yet are claimed again from the new view.
    if (pass.Ordered && fViewMoves.load() != pass.ViewMoves) {
      std::vector<StripReadJob> back = h.WithdrawReads();
      withdrawn.insert(withdrawn.end(), std::make_move_iterator(back.begin()), std::make_move_iterator(back.end()));
    }
    const size_t pending = h.ReadsPending();
    if (pending < h.Batch() || !withdrawn.empty()) {
      std::vector<StripReadJob> jobs;
      if (!h.RunOnMain([&] {
            ReleaseJobs(withdrawn);
            jobs = ClaimFrames(pass, h.Batch() - std::min(pending, h.Batch()));
          }))
        break;
      withdrawn.clear();
      if (!jobs.empty()) h.StartReads(std::move(jobs));
    }
    if (h.ReadsPending() == 0) break;
    // The reads touch no frame: the main thread may change the strip meanwhile.
    std::vector<StripReadResult> results = h.TakeReads();
    if (results.empty()) continue;  // the view moved: claimed again from it first
    if (!h.RunOnMain([&] {
          ApplyReads(results);
          h.ReadsApplied();
        }))
      break;
  }
  h.FollowView({});
  bool again = false;
  h.RunOnMain([&] {
    again = ReloadRequested.exchange(false);
    // Reads asked of a loading thread meanwhile are its own next pass.
    if (h.OffMain()) again = TakeAnotherPass() || again;
    PaintSelected();
  });
  return !again;
}

int32_t StripImages::LoadSelectedDNGPreviewForStartup(StripImage* frame) {
  if (!frame || !frame->Selected || frame->Kind != fkDNG) return kProblemNone;
  DngPreviewRead r = ReadDngPreview(fHost->MainConverter(), frame->FullPath, fHost->Settings().Size, fHost->CacheFolder());
  // Neither PreviewLoaded nor CacheFound: the first pass marks the frame as read.
  const bool loaded = frame->PreviewLoaded;
  ApplyDngPreview(frame, r, true);
  frame->PreviewLoaded = loaded;
  frame->CacheFound = false;
  return r.Problem;
}

void StripImages::LoadSelectedTIFFPreviewForStartup(StripImage* frame) {
  if (!frame || !frame->Selected || frame->Kind == fkDNG || frame->Kind < 0 || frame->Kind > 7) return;
  // Read for its frame as the passes read, so that a taller strip reads it again.
  const int frameHeight = fStrip ? fStrip->FrameHeight() : StripGeometry::kFallbackFrameHeight;
  ThumbnailRead r = ReadThumbnail(frame->FullPath, frame->Kind, frameHeight, PixelRatio());
  if (!r.Ok) throw std::runtime_error("Cannot read " + frame->FullPath + (r.Error.isEmpty() ? "" : ": " + r.Error.toStdString()));
  frame->Thumbnail = std::move(r.Thumbnail);
  frame->PictureSource = r.Source;
  frame->Orientation = r.Orientation;
  frame->ScaleX = r.ScaleX;
  frame->ScaleY = r.ScaleY;
  frame->ReadState.PictureFittedTo = r.FittedTo;
  KeepPicture(frame);
  KeepStepPicture(frame, std::move(r.Step));
}
