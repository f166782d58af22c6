// dng_negative's stage building: stage 1 -> (opcode list 1) -> linearised stage 2 ->
// (opcode list 2) -> stage 3 -> (opcode list 3), and the linearisation and mosaic records.
#include <algorithm>

#include "sdk/base/dng_errors.h"
#include "sdk/host/dng_host.h"
#include "sdk/image/dng_image.h"
#include "sdk/negative/dng_negative.h"
#include "sdk/stage/dng_linearization_info.h"
#include "sdk/stage/dng_mosaic_info.h"
#include "sdk/stage/dng_opcode_list.h"

// Default factory used by NeedLinearizationInfo; the negative owns the new record.
dng_linearization_info* dng_negative::MakeLinearizationInfo() { return new dng_linearization_info(); }

// Creates the record only when none exists, so repeated calls keep the existing one and its
// values.
void dng_negative::NeedLinearizationInfo() {
  if (!fLinearizationInfo) fLinearizationInfo.Reset(MakeLinearizationInfo());
}

void dng_negative::ClearLinearizationInfo() { fLinearizationInfo.Reset(); }

dng_mosaic_info* dng_negative::MakeMosaicInfo() { return new dng_mosaic_info(); }

// Same lazy creation for the mosaic record, through MakeMosaicInfo.
void dng_negative::NeedMosaicInfo() {
  if (!fMosaicInfo) fMosaicInfo.Reset(MakeMosaicInfo());
}

void dng_negative::ClearMosaicInfo() { fMosaicInfo.Reset(); }

// The three steps must run in this order: preparation checks stage 1 and applies opcode list 1,
// the build linearises it, and the finish applies opcode list 2 and frees what is no longer
// needed.
void dng_negative::BuildStage2Image(dng_host& host) {
  PrepareStage2(host);
  DoBuildStage2(host);
  FinishStage2(host);
}

void dng_negative::PrepareStage2(dng_host& host) {
  if (!fStage1Image) ThrowProgramError("no stage 1 image");
  NeedLinearizationInfo();
  // The linearisation record is updated from the negative before opcode list 1 may replace the
  // stage-1 image.
  fLinearizationInfo->PostParse(host, *this);
  if (fOpcodeList1.NotEmpty()) host.ApplyOpcodeList(fOpcodeList1, *this, fStage1Image);
  // The list takes the image pointer by reference and may replace or empty it, so it is checked
  // again.
  if (!fStage1Image) ThrowProgramError("opcode list 1 lost stage 1");
}

void dng_negative::DoBuildStage2(dng_host& host) {
  const dng_image& stage1 = *fStage1Image;
  const dng_rect active = fLinearizationInfo->ActiveAreaWithin(stage1.Bounds());
  if (active.IsEmpty()) ThrowBadFormat("empty active area");
  // A float stage 1 stays float; every other pixel type becomes 16-bit.
  const uint32 type = stage1.PixelType() == ttFloat ? ttFloat : ttShort;
  // Stage 2 covers only the active area, moved to origin (0, 0), with stage 1's plane count.
  AutoPtr<dng_image> stage2(host.Make_dng_image(dng_rect(active.H(), active.W()), stage1.Planes(), type));
  fLinearizationInfo->Linearize(host, stage1, *stage2);
  fStage2Image.Reset(stage2.Release());
}

void dng_negative::FinishStage2(dng_host& host) {
  if (fOpcodeList2.NotEmpty()) host.ApplyOpcodeList(fOpcodeList2, *this, fStage2Image);
  if (!fStage2Image) ThrowProgramError("opcode list 2 lost stage 2");
  DoPostOpcodeList2(host);
  // Only a host that writes DNGs needs the file's linearisation again; the others get the
  // default record (black 0, white 65535) from the next NeedLinearizationInfo.
  if (host.SaveDNGVersion() == 0) ClearLinearizationInfo();
  // Stage 1 survives when the host asks to keep it or will write a DNG.
  if (!host.KeepStage1() && host.SaveDNGVersion() == 0) ClearStage1Image();
}

void dng_negative::BuildStage3Image(dng_host& host, int32 srcPlane) { BuildStage3(host, srcPlane, true); }

void dng_negative::BuildStage3(dng_host& host, int32 srcPlane, bool applyOpcodeList3) {
  if (!fStage2Image) ThrowProgramError("no stage 2 image");
  // The mosaic sizes are taken now, while the stage-2 image still exists for PostParse to read.
  if (fMosaicInfo) fMosaicInfo->PostParse(host, *this);
  // Read before DoBuildStage3, which may move the stage-2 image into stage 3 and leave
  // fStage2Image empty.
  const dng_point stage2Size = fStage2Image->Size();
  DoBuildStage3(host, srcPlane);
  if (!fStage3Image) ThrowProgramError("no stage 3 image");
  ClearStage2Image();

  // Stage-3 pixels per stage-2 pixel; the warp and the default crop read them.
  const dng_point stage3Size = fStage3Image->Size();
  // Skipped for an empty stage 2; a stage 3 of the same size gives 1.0 on each axis.
  if (stage2Size.v > 0 && stage2Size.h > 0)
    SetRawToFullScale(real64(stage3Size.h) / stage2Size.h, real64(stage3Size.v) / stage2Size.v);

  if (applyOpcodeList3) {
    if (fOpcodeList3.NotEmpty()) host.ApplyOpcodeList(fOpcodeList3, *this, fStage3Image);
    // Cleared even when it was already empty, so a later call cannot apply the list twice.
    fOpcodeList3.Clear();
  }
}

void dng_negative::DoBuildStage3(dng_host& host, int32 srcPlane) {
  if (fMosaicInfo && fMosaicInfo->IsColorFilterArray())
    ThrowNotYetImplemented("colour-filter-array interpolation of stage 3");
  dng_image& stage2 = *fStage2Image;
  // A non-negative srcPlane on a multi-plane image selects that one plane; otherwise stage 2
  // itself is moved into stage 3.
  if (srcPlane >= 0 && stage2.Planes() > 1) {
    // One plane of a multi-plane image.
    if (uint32(srcPlane) >= stage2.Planes()) ThrowProgramError("stage 3 source plane");
    // The one-plane copy keeps stage 2's bounds and pixel type.
    AutoPtr<dng_image> stage3(host.Make_dng_image(stage2.Bounds(), 1, stage2.PixelType()));
    stage3->CopyArea(stage2, stage2.Bounds(), uint32(srcPlane), 0, 1);
    fStage3Image.Reset(stage3.Release());
    return;
  }
  // A linear or one-channel image is already what stage 3 holds.
  fStage3Image.Reset(fStage2Image.Release());
}
