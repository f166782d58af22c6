#pragma once
// A strip frame's read state: what the preview passes know of a frame besides its pictures, and
// the decision a pass makes on each frame it comes to, a pure function of what it looks at.
#include <cstdint>

#include "app/main_filelist.h"

// Which frames a preview pass reads. Every pass reads them by their distance from the view, the
// frames in view first, and starts again from the view whenever it moves.
enum class StripPass {
  First,    // only the frames near the view
  Later,    // every frame not read yet
  LoadAll,  // every frame not read yet (a file added to the folder)
};

struct FrameReadState {
  // A pass is reading this frame (no second pass reads it meanwhile).
  bool Claimed = false;
  // The frame height the picture was made smaller for; 0 when it is the whole preview or
  // thumbnail. A DNG's whole preview is read again for the viewer.
  int PictureFittedTo = 0;
  // The frame was read but keeps no picture now (it was far from the view, or the strip grew
  // past it): it is read again when it comes near the view.
  bool PictureWanted = false;
  // The picture is in the strip's bounded set of kept pictures.
  bool PictureKept = false;
  // The last read could not decode the file as it was then (stamp): it is tried again only when
  // the file changes.
  bool ReadFailed = false;
  FileStamp FailedStamp;
  // The file as the last thumbnail read found it, read or not: a full load that fails while the
  // file has moved on from it since is of a file still being written.
  FileStamp ReadStamp;
  // The file changed since it was read: the loading thread reads it again. The count tells a
  // read of the contents before the last change from one after it.
  bool RereadDue = false;
  uint32_t ChangeCount = 0;

  // The file changed: it is read again, and a read claimed before counts for nothing more.
  void Changed() {
    ++ChangeCount;
    RereadDue = true;
    ReadFailed = false;
  }
  // A read claimed at changeCount is handed back: true when it read the file as it was after
  // its last change (the change is then dealt with).
  bool ReadBack(uint32_t changeCount) {
    Claimed = false;
    const bool current = RereadDue && ChangeCount == changeCount;
    if (current) RereadDue = false;
    return current;
  }
  void Failed(const FileStamp& stamp) {
    ReadFailed = true;
    FailedStamp = stamp;
  }
  // The frame wants a read for its picture (near the view); hasProblem: it shows a problem code.
  bool WantsPicture(bool previewLoaded, bool hasProblem) const {
    if (Claimed || hasProblem) return false;
    return RereadDue || (previewLoaded && !ReadFailed && PictureWanted);
  }
};

// What a pass does with a frame it comes to.
enum class ClaimAction {
  PassOver,  // nothing now
  MarkRead,  // counts as read without a read (a kind the strip does not read, a selected frame
             // whose picture the start-up read)
  Read,      // claimed and read
};

// What the claim decision looks at besides the read state.
struct ClaimFacts {
  int32_t Kind = fkOther;
  bool Selected = false;
  bool HasPicture = false;  // the frame holds its picture (for a selected frame: the start-up's)
  int FrameHeight = 0;      // the frames' height the pass reads for (0: any)
  bool PreviewLoaded = false;
  bool HasProblem = false;  // the frame shows a problem code
  bool Near = false;        // near the view
  bool OffMain = false;     // the pass reads on a thread of its own, not the main thread
};

ClaimAction DecideClaim(const FrameReadState& state, const ClaimFacts& facts, StripPass pass);

// A frame's distance from the view, the order of the reads and of the pictures kept: 0 for a
// frame in the view [pos, pos + viewWidth), else the gap between them, doubled, plus one for a
// frame before the view (at the same gap the frame after it comes first).
int64_t ViewDistance(int left, int width, int pos, int viewWidth);
