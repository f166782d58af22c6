/*
 * Builds stage 2 without the linearisation table for the monochrome and deblur paths, and reads
 * colours from the negative's 2x2 CFA pattern. The deblur build runs the monochrome build, which
 * calls PrepareStage2 before the linearising step. Every colour test goes through CfaCell.
 */
#include "dng/shared/sblm_stage_builders.h"

#include "sdk/base/dng_errors.h"
#include "sdk/host/dng_host.h"
#include "sdk/stage/dng_linearization_info.h"
#include "sdk/stage/dng_mosaic_info.h"

void SBLMStageNegative::DoBuildStage2ForMonochrome(dng_host& host, uint32 pixelType, bool fullArea) {
  NeedLinearizationInfo();
  dng_linearization_info& info = *GetLinearizationInfo();
  const dng_image* stage1 = Stage1Image();
  if (!stage1) ThrowProgramError("no stage 1 image");
  // The table is dropped before the copy below, so Linearize runs without it while the rest of the
  // linearisation information stays.
  info.fLinearizationTable.Reset();

  const dng_rect saved = info.fActiveArea;
  if (fullArea) info.fActiveArea = dng_rect(stage1->Height(), stage1->Width());
  // Restore puts the saved area back on every exit, including the throws below, but only when
  // fullArea changed it.
  struct Restore {
    dng_linearization_info& info;
    dng_rect area;
    bool on;
    ~Restore() {
      if (on) info.fActiveArea = area;
    }
  } restore{info, saved, fullArea};

  const dng_rect active = info.ActiveAreaWithin(stage1->Bounds());
  if (active.IsEmpty()) ThrowBadFormat("empty active area");
  AutoPtr<dng_image> stage2(host.Make_dng_image(dng_rect(active.H(), active.W()), stage1->Planes(), pixelType));
  info.Linearize(host, *stage1, *stage2);
  SetStage2Image(stage2);
}

void SBLMStageNegative::BuildStage2ImageForMonochrome(dng_host& host, uint32 pixelType, bool fullArea) {
  PrepareStage2(host);
  DoBuildStage2ForMonochrome(host, pixelType, fullArea);
}

void SBLMStageNegative::BuildStage2ImageForDeblur(dng_host& host, uint32 pixelType, bool fullArea) {
  BuildStage2ImageForMonochrome(host, pixelType, fullArea);
  if (OpcodeList2().NotEmpty()) host.ApplyOpcodeList(OpcodeList2(), *this, fStage2Image);
  // The linearisation information is dropped only when SaveDNGVersion is 0; otherwise it stays on
  // the negative.
  if (host.SaveDNGVersion() == 0) ClearLinearizationInfo();
}


int SBLMStageNegative::CfaCell(int row, int col) const {
  const dng_mosaic_info* m = GetMosaicInfo();
  if (!m) return -1;
  // &1 gives the parity even for negative sums in two's complement: row 3 with RowOffset 1 reads
  // pattern row 0.
  return m->fCFAPattern[(row + RowOffset) & 1][(col + ColumnOffset) & 1];
}

bool SBLMStageNegative::IsPixelRed(int row, int col) const { return CfaCell(row, col) == 0; }
bool SBLMStageNegative::IsPixelBlue(int row, int col) const { return CfaCell(row, col) == 2; }
bool SBLMStageNegative::IsPixelGreen(int row, int col) const { return CfaCell(row, col) == 1; }
bool SBLMStageNegative::IsPixelGreenOnRedRow(int row, int col) const {
  return CfaCell(row, col) == 1 && CfaCell(row, col + 1) == 0;
}
bool SBLMStageNegative::IsPixelGreenOnBlueRow(int row, int col) const {
  return CfaCell(row, col) == 1 && CfaCell(row, col + 1) == 2;
}
int SBLMStageNegative::GetPixelColor(int row, int col) const {
  const int cell = CfaCell(row, col);
  // Any cell other than 0 or 2, including -1 when there is no pattern, counts as green.
  return cell == 0 ? 0 : (cell == 2 ? 2 : 1);
}
