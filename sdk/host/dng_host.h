#pragma once
// The host: allocator, size wishes and the factories through which the DNG layer makes its objects,
// so that a program can substitute its own classes.
#include "sdk/base/dng_area_task.h"
#include "sdk/base/dng_auto_ptr.h"
#include "sdk/base/dng_memory.h"
#include "sdk/base/dng_rect.h"
#include "sdk/base/dng_types.h"

class dng_abort_sniffer;
class dng_exif;
class dng_ifd;
class dng_shared;
class dng_xmp;
class dng_image;
class dng_negative;
class dng_opcode;
class dng_opcode_list;
class dng_resample_function;
class dng_stream;

class dng_host {
 public:
  explicit dng_host(dng_memory_allocator* allocator = nullptr, dng_abort_sniffer* sniffer = nullptr);
  virtual ~dng_host();
  dng_host(const dng_host&) = delete;
  dng_host& operator=(const dng_host&) = delete;

  dng_memory_allocator& Allocator() { return *fAllocator; }
  // A zero-filled block; throws the memory error (100005) when it cannot be had.
  virtual dng_memory_block* Allocate(size_t logicalSize);

  dng_abort_sniffer* Sniffer() { return fSniffer; }
  void SetSniffer(dng_abort_sniffer* sniffer) { fSniffer = sniffer; }
  virtual void SniffForAbort();

  void SetNeedsMeta(bool needs) { fNeedsMeta = needs; }
  bool NeedsMeta() const { return fNeedsMeta; }
  void SetNeedsImage(bool needs) { fNeedsImage = needs; }
  bool NeedsImage() const { return fNeedsImage; }
  void SetForPreview(bool preview) { fForPreview = preview; }
  bool ForPreview() const { return fForPreview; }

  void SetMinimumSize(uint32 size) { fMinimumSize = size; }
  uint32 MinimumSize() const { return fMinimumSize; }
  void SetPreferredSize(uint32 size) { fPreferredSize = size; }
  uint32 PreferredSize() const { return fPreferredSize; }
  void SetMaximumSize(uint32 size) { fMaximumSize = size; }
  uint32 MaximumSize() const { return fMaximumSize; }
  // Makes the three sizes consistent: maximum limits the others, preferred limits minimum,
  // and a missing minimum is derived from the preferred size.
  void ValidateSizes();

  void SetCropFactor(real64 cropFactor) { fCropFactor = cropFactor; }
  real64 CropFactor() const { return fCropFactor; }

  void SetSaveDNGVersion(uint32 version) { fSaveDNGVersion = version; }
  virtual uint32 SaveDNGVersion() const { return fSaveDNGVersion; }
  void SetSaveLinearDNG(bool linear) { fSaveLinearDNG = linear; }
  virtual bool SaveLinearDNG(const dng_negative& negative) const;
  void SetKeepStage1(bool keep) { fKeepStage1 = keep; }
  bool KeepStage1() const { return fKeepStage1; }
  void SetKeepOriginalFile(bool keep) { fKeepOriginalFile = keep; }
  bool KeepOriginalFile() const { return fKeepOriginalFile; }

  virtual bool IsTransientError(int32 code);

  // Runs the task over area on the calling thread.
  virtual void PerformAreaTask(dng_area_task& task, const dng_rect& area);
  virtual uint32 PerformAreaTaskThreads() { return 1; }

  // Factories of the parsing classes (bodies with the TIFF layer, sdk/tiff/dng_host_parse.cpp).
  virtual dng_exif* Make_dng_exif();
  virtual dng_xmp* Make_dng_xmp();
  virtual dng_shared* Make_dng_shared();
  virtual dng_ifd* Make_dng_ifd();

  virtual dng_negative* Make_dng_negative();
  virtual dng_image* Make_dng_image(const dng_rect& bounds, uint32 planes, uint32 pixelType);
  // Opcode factory and list application: bodies live with the opcodes (stage layer).
  virtual dng_opcode* Make_dng_opcode(uint32 opcodeID, dng_stream& stream);
  virtual void ApplyOpcodeList(dng_opcode_list& list, dng_negative& negative, AutoPtr<dng_image>& image);
  // Resamples srcArea of srcImage into the whole of dstImage with the given kernel (stage layer).
  virtual void ResampleImage(const dng_image& srcImage, dng_image& dstImage, const dng_rect& srcArea,
                             const dng_rect& dstArea, const dng_resample_function& kernel);

 private:
  dng_memory_allocator* fAllocator;
  dng_abort_sniffer* fSniffer;
  bool fNeedsMeta = true;
  bool fNeedsImage = true;
  bool fForPreview = false;
  uint32 fMinimumSize = 0;
  uint32 fPreferredSize = 0;
  uint32 fMaximumSize = 0;
  real64 fCropFactor = 1.0;
  uint32 fSaveDNGVersion = 0;
  bool fSaveLinearDNG = false;
  bool fKeepStage1 = false;
  bool fKeepOriginalFile = false;
};
