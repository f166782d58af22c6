#pragma once
// The thumbnail strip's model: StripImage, one frame (file identity and kind, preview and full
// images, cache file, problem code, display state), and StripImages, the ordered frames with the
// selection, the showing of the selected image, the bounded set of full images in memory, the
// frame colours and the GIF animation. Main thread only: a preview pass claims frames and applies
// what was read here, and reads in between on its own thread through a StripHandOver.
#include <QImage>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/class_rendercache.h"
#include "app/class_stripimagepanel.h"
#include "app/strip_readers.h"
#include "app/strip_readstate.h"
#include "platform/core/tbitmap.h"
#include "platform/gui/colour_system.h"
#include "platform/gui/tjpegimage.h"

class DNGConvert;
class ICCProfile;
class Proofing;
class StripHandOver;
class QMovie;
class StripImages;
class TScrollBoxScroll;
struct TavrolinSettings;

// What the strip needs of the main form and its viewer. Main thread only.
class StripHost {
 public:
  virtual ~StripHost() = default;
  // The viewer.
  virtual void ViewerSetBitmap(const TBitmap* bitmap, bool transparent, float scaleX, float scaleY) = 0;
  virtual void ViewerSetProblemText(const std::string& text, bool show) = 0;
  virtual void ViewerPrepareNewBitmap() = 0;
  // The viewer shows nothing: no picture to copy, no sentence, no zoom figures.
  virtual void ViewerClear() = 0;
  virtual void ViewerSetSettingsZoom(int style) = 0;
  virtual void ViewerSetRenderDivisor(int divisor) = 0;
  // Colours and repaints the load-state indicator at once (0x00BBGGRR).
  virtual void ViewerSetIndicatorColor(int colour) = 0;
  virtual Proofing* ViewerProofing() = 0;
  virtual const ICCProfile* ViewerDefaultProfile() = 0;
  // The selected frame may have changed (another frame, none, or the strip emptied).
  virtual void SelectionChanged() {}
  // The main form.
  virtual const TavrolinSettings& Settings() const = 0;
  virtual std::string CacheFolder() const = 0;  // empty: no cache
  virtual DNGConvert& MainConverter() = 0;
  virtual void SetProgressMax(int maximum) = 0;
};

// The frame's overlay text and the viewer's sentence of a problem code (empty for others).
std::string ProblemOverlayText(int32_t code);
std::string ProblemSentence(int32_t code);

// Frame state colours (0x00BBGGRR).
enum : int {
  kColorNew = 0xC0C0C0,
  kColorSelected = 0xFF0000,
  kColorNoCache = 0x808080,
  kColorCached = 0xA0A050,
  kColorInMemory = 0x568000,
  kColorHover = 0xCCCC00,
  kColorHoverInMemory = 0x00D200,
  kColorDormant = 0x80ECFF,
  kColorRendering = 0x0000FF,
};

class StripImage {
 public:
  StripImage(StripImages* owner, int64_t creationTime, int64_t lastWriteTime);
  ~StripImage();
  StripImage(const StripImage&) = delete;
  StripImage& operator=(const StripImage&) = delete;

  // Completes a new frame; returns the panel's width.
  int AddContent(const std::string& fileName, const std::string& folder, int height, int32_t kind, bool selected);
  void LoadActualFullImage();
  // The bitmaps handed to the viewer; owned by the frame, nullptr for kinds above 7. The viewer
  // copies what it gets: a frame keeps the copy only while it is the selected full picture.
  const TBitmap* GetBitmapFull();
  const TBitmap* GetBitmapPreview(bool grey);
  // The same, with the scales that make the preview given the full picture's size. passingOver:
  // the frame is passed over by held keys, and a DNG's step picture stands in for a preview the
  // strip made smaller while the file is unchanged (a selection that loads the full picture gets
  // the whole embedded preview, read again). A non-DNG frame always gets its step picture.
  const TBitmap* GetBitmapPreview(bool grey, float& scaleX, float& scaleY, bool passingOver);
  void SetProblem(int32_t code);
  // Drops every copy of the full picture (the rendered or decoded image, its converted copy, the
  // animation) unless the frame is selected.
  void DeleteFullImage();
  // The same, selected or not.
  void ReleaseFullImage();
  // Some copy of the full picture is in memory.
  bool HoldsFullPicture() const;
  // The viewer's copy of a picture goes (the viewer keeps its own).
  void ReleaseScratch();
  // A non-DNG file's decoded full picture goes, with that copy.
  void ReleaseDecoded();
  // The picture goes; read again when the frame comes near the view (with wanted).
  void DropPicture(bool wanted);
  // Takes a DNG preview read's cache key, crop and orientation.
  void TakeKey(const DngPreviewRead& read);
  // Converts bitmap in place when monitor colour management applies to this frame.
  void ColorManagement(TBitmap& bitmap);
  // Writes source converted for the monitor into converted; false, converted untouched, when
  // no conversion applies.
  bool ColorManagement(const TBitmap& source, TBitmap& converted);
  // The monitor transform that applies to this frame's shown bitmaps, built afresh as for every
  // converted bitmap; null when none applies.
  tav::colour::TransformHandle MonitorTransform();
  void StartLoop();
  void StopLoop();

  // The graphic the panel draws (preview or thumbnail); null when hidden or not read.
  QImage Picture() const;
  // The picture the frame keeps for the strip (and its grey copy), in bytes.
  size_t PictureBytes() const;
  // The step picture's own bytes (none where it is the strip's picture itself).
  size_t StepPictureBytes() const;
  uint64_t Id() const { return fId; }

  TJPEGImage Preview;
  TJPEGImage PreviewGrayscale;
  // A DNG's rendered or cached picture, null when none. Never changed in place: the cache
  // writer may be encoding the same pixels.
  std::shared_ptr<const TBitmap> FullImage;
  QImage Thumbnail;          // a non-DNG file's thumbnail
  // The size (as shown) of the preview or thumbnail that the strip's picture was fitted from:
  // the frame places its picture by these proportions (StripImagePanel::Paint).
  QSize PictureSource;
  // What the viewer shows of the frame before its full picture: kept with the strip's picture
  // for the frames near the view (a bounded set), null otherwise.
  StepPicture Step;
  bool StepListed = false;  // in the strip's set of step pictures
  // A non-DNG file's full picture, upright, in the file's colours: the one decoded copy, handed
  // to the viewer as it is when no colour transform applies.
  TBitmap FullImageWIC;
  // FullImageWIC in the monitor's colours, made by the decode under FullImageMonitorTransform and
  // kept until the viewer's copy takes it (or another transform applies by then).
  TBitmap FullImageMonitor;
  tav::colour::TransformHandle FullImageMonitorTransform;
  std::unique_ptr<QMovie> Animation;
  TBitmap ScratchBitmap;
  StripImagePanel Panel;
  bool Selected = false;
  std::string FullPath;
  std::string Folder;
  std::string FileName;
  size_t PathHash = 0;  // of FullPath, for finding a frame by its path
  std::string DriveRoot;
  int32_t Kind = 10;
  float ScaleX = 0;
  float ScaleY = 0;
  bool CacheBad = false;
  StripImages* Owner;
  bool Animated = false;
  int64_t CreationTime;
  int64_t LastWriteTime;
  bool PreviewLoaded = false;
  int32_t Problem = kProblemNone;
  int32_t Orientation = 1;
  bool NoColorManagement = false;
  int32_t CropSizeH = 1;
  int32_t CropSizeV = 0;     // kept to check a cache file's size
  bool Hover = false;
  bool PictureHidden = false;  // the picture holder is hidden once a problem is shown
  bool FullLoaded = false;
  bool CacheFound = false;
  int32_t DisplayState = 0;
  int StripLeft = 0;
  std::string CacheFile;
  // The file as it was when the key of CacheFile was read, or the full image made; the cache is
  // read, and a full image in memory kept, only while the file still matches it.
  FileStamp KeyStamp;
  // What the preview passes know of the frame besides its pictures.
  FrameReadState ReadState;

 private:
  // The untransformed picture becomes the full image (converted for the monitor when that
  // applies); with cacheIt the writer encodes the untransformed pixels, shared, not copied.
  void TakeFullImage(TBitmap picture, bool cacheIt);
  void SetFullImage(std::shared_ptr<const TBitmap> image);
  // After the file changed: its cache key, crop and orientation as it is now, from a preview
  // read; the preview itself when wholePreview is given.
  void RereadCacheKey(TJPEGImage* wholePreview = nullptr);

  uint64_t fId;
};

class StripImages : public QObject {
 public:
  StripImages(StripHost* host, TScrollBoxScroll* strip);
  ~StripImages() override;

  StripHost* Host() const { return fHost; }
  TScrollBoxScroll* Strip() const { return fStrip; }

  // Adds a frame at the end; returns its panel's width.
  int Add(const std::string& fileName, const std::string& folder, int64_t creationTime, int64_t lastWriteTime,
          int height, int32_t kind, bool selected);

  // One preview pass (see the loading thread): frames claimed and, after the read on the pass's
  // thread, applied on the main thread. thread null: on the main thread with the main converter.
  // True when the strip was neither scrolled nor asked for reads during the pass.
  bool LoadFiles(StripPass kind, StripHandOver* thread);
  // The start file's preview, read on the main thread: -2 read, else its problem code 0, 2, 5.
  // Throws on any other failure.
  int32_t LoadSelectedDNGPreviewForStartup(StripImage* frame);
  void LoadSelectedTIFFPreviewForStartup(StripImage* frame);

  // How much of a selection runs. Frames that held keys pass over show their preview only; the
  // frame where the keys stop then gets its full picture, its preview already on screen.
  enum class SelectStage { Whole, PreviewOnly, FullOnly };
  // Selects the frame and shows it; nullptr only re-applies the zoom style.
  void ImageSelect(StripImage* frame, SelectStage stage = SelectStage::Whole);
  void LoadFullImage(StripImage* frame);
  void ShowMainImage(int32_t kind);
  void PaintSelected();
  int RedoHeight(int height);
  void HideImages();
  void ShowImages();
  void ScrollSelectedInView();
  bool IsSelectedInView() const;
  StripImage* GetSelectedStripImage() const;
  void RemoveSelection();
  int RemoveImageOnFilename(const std::string& path);
  // The frame of a full path, or nullptr.
  StripImage* FindByPath(const std::string& path) const;
  // RemoveImageOnFilename, then the strip laid out again at its scroll position and repainted.
  int RemoveImageAndRelayout(const std::string& path);
  bool Next();
  bool Previous();
  // Moves the selection delta frames (up to an end) with the preview only; false when nothing is
  // selected or the selection is at that end. The loading thread reads near the new view.
  bool StepPreview(int delta);
  // The selected frame, stepped to with its preview only, gets its full picture, and the preview
  // pass of Next runs; false when no full picture waits.
  bool LandSelection();
  // The selected frame shows its preview only: its full picture waits for the keys to stop.
  bool FullPictureWaits() const;
  bool SelectOnIndex(int position);
  void Sort(int type);
  void CheckMaximumImagesLoaded();

  void pnHolderMouseEnter(StripImage* frame);
  void pnHolderMouseLeave(StripImage* frame);
  void pnHolderMouseUp(StripImage* frame) { ImageSelect(frame); }

  // The loading thread's frames: a result is applied only to a frame that still exists.
  StripImage* FindById(uint64_t id) const;
  // Frees the claims of a pass that was stopped before it handed its result over.
  void ReleaseClaims();
  // After the frames' height changed: pictures far from the view go, larger ones near it are made
  // smaller at once, and the ones the strip grew past are read again. True when reads are due.
  bool FitPicturesTo(int frameHeight);
  // The view moved or changed its size: the passes read from the new view on, and
  // OnReadsWanted is called when a frame near it wants its picture.
  void ViewMoved();
  // The file of a frame changed (written, replaced): its problem and failed read are forgotten,
  // a full picture not shown is dropped, and the loading thread reads it again. False when the
  // file is unchanged since a read that could not decode it (it is not tried again).
  bool MarkChanged(StripImage* frame);
  // Reads are due that only a loading thread does: it asks the running pass for another one
  // (false when none runs, the caller then starts one).
  void AskAnotherPass() { fAnotherPass = true; }
  bool TakeAnotherPass() { return std::exchange(fAnotherPass, false); }
  // Called when frames near the view want reading by a loading thread (pictures let go, a
  // taller strip, changed files); the main form's strip starts or continues one.
  std::function<void()> OnReadsWanted;
  // Repaints the frame's rectangle in the strip.
  void RepaintFrame(StripImage* frame);
  // The strip's device pixels per logical pixel (1 without a strip).
  double PixelRatio() const;
  // A selection is loading its image (a render's message box runs the event loop meanwhile,
  // so a removal must wait until it ends).
  bool Busy() const { return fLoadDepth > 0; }

  std::vector<std::unique_ptr<StripImage>> Items;
  StripImagePanel* SelectedPanel = nullptr;
  std::deque<StripImage*> FullImageQueue;
  int MaxFullImages = 4;
  QTimer TrimTimer;
  std::atomic<bool> ReloadRequested{false};
  // A loading thread runs, or is about to, and reads what the view wants: the passes of the steps
  // on the main thread then read nothing (they would hold the main thread meanwhile).
  bool ThreadReads = false;
  const TBitmap* CurrentBitmap = nullptr;
  bool Closing = false;
  RenderCacheWriter CacheWriter;

 private:
  friend class StripImage;
  void StopAnimations();
  void tmAnimateNotify(StripImage* frame);
  bool LoadAndGetFull(StripImage* frame, const TBitmap*& bitmap);
  void SetRenderDivisorFor(int32_t kind);
  // One pass's walk over the frames by their distance from the view, by identity; made again
  // from the view whenever it has moved since.
  struct Pass {
    StripPass Kind = StripPass::First;
    bool OffMain = false;  // reads on a thread of its own
    std::vector<uint64_t> Order;
    size_t Next = 0;
    int FrameHeight = 0;
    uint64_t ViewMoves = 0;  // the view's moves when Order was made
    bool Ordered = false;
  };
  // The frames by their distance from the view, nearest first, those in view outward from the
  // selection; nearOnly: those near it.
  std::vector<uint64_t> ViewOrder(bool nearOnly) const;
  // Claims the next frames to read, at most batch (main thread); frames marked as read without a
  // read are dealt with here.
  std::vector<StripReadJob> ClaimFrames(Pass& pass, size_t batch);
  // Reads claimed and not started, taken back (they are claimed again in the view's order).
  void ReleaseJobs(const std::vector<StripReadJob>& jobs);
  // Hands what was read to the frames that still exist (main thread).
  void ApplyReads(std::vector<StripReadResult>& results);
  // Applies a read; keep: the frame keeps the picture (it is near the view).
  void ApplyDngPreview(StripImage* frame, DngPreviewRead& read, bool keep);
  bool ApplyThumbnail(StripImage* frame, ThumbnailRead& read, const FileStamp& stamp, bool keep);
  // The frame at strip position left is near the view (the pass's rule).
  bool NearView(const StripImage& frame) const;
  // The frame's distance from the view (ViewDistance), the order of the reads and of the pictures kept.
  int64_t DistanceFromView(const StripImage& frame) const;
  // A frame that is read but wants its picture, near the view.
  bool WantsPicture(const StripImage& frame) const;
  // A picture is kept: frames far from the view let theirs go, oldest first, beyond the bound.
  void KeepPicture(StripImage* frame);
  void TrimPictures();
  // The frame's step picture comes with its kept picture; beyond a bound, frames far from the
  // view let theirs go, oldest first, and are read again when they come near.
  void KeepStepPicture(StripImage* frame, StepPicture step);
  void TrimStepPictures();
  // While a selection loads: then(frame) once it has loaded, if frame is still selected; true.
  bool PutOffWhileBusy(StripImage* frame, std::function<void(StripImage*)> then);
  // After a changed file was read again: the selected frame's full picture is loaded again.
  void ReloadShown(StripImage* frame);
  // ... or, when it no longer reads, nothing of its old contents stays on screen.
  void ClearShown(StripImage* frame);

  StripHost* fHost;
  TScrollBoxScroll* fStrip;
  std::unordered_map<uint64_t, StripImage*> fById;
  // Frames that got a picture, oldest first (the bounded set near the view).
  std::deque<uint64_t> fPictured;
  // Frames that got a step picture, oldest first.
  std::deque<uint64_t> fStepped;
  // Counts the view's moves (a scroll, a sort, a resize, a relayout): the passes start again
  // from the view. Read by the loading thread between its hand-overs.
  std::atomic<uint64_t> fViewMoves{0};
  bool fAnotherPass = false;
  int fLoadDepth = 0;
  std::vector<uint64_t> fFullLoads;  // frames whose full picture is being loaded, nested
  bool FullLoadOnStack(uint64_t id) const;  // the frame's id is in fFullLoads
  // The frame selected with its preview only (0: none): its full picture is loaded when the keys
  // stop, not when a read of it is applied meanwhile.
  uint64_t fPreviewOnly = 0;
};

// Sort keys of the frames under the global Ascending.
bool compareCreateTime(const StripImage* a, const StripImage* b);
bool compareLastWriteTime(const StripImage* a, const StripImage* b);
bool compareName(const StripImage* a, const StripImage* b);

// Render divisor of the size setting for the viewer; 0 for the codes 15 and 30, where the
// viewer keeps the divisor of the last render.
int SelectionDivisor(int sizeCode);
