/*
 * Decodes lossless Huffman JPEG (SOF3) into 16-bit interleaved samples. ReadHeader checks SOI and
 * parses markers up to the first scan header; Decode then runs DecodeScan once per scan, parsing
 * the markers that follow, until every frame component has been decoded exactly once. DecodeScan
 * packs the frame and scan settings into a scan_job and dispatches on component count and
 * predictor to a templated RunScan, which decodes lines, handles restart markers and places
 * samples. DecodeLosslessJPEGTile checks that the frame's sample count matches a tile and re-cuts
 * rows when the shapes differ.
 */
#include "sdk/codecs/dng_lossless_jpeg_decoder.h"

#include <vector>

#include "sdk/base/dng_errors.h"
#include "sdk/codecs/dng_huffman_decode_table.h"
#include "sdk/codecs/dng_jpeg_bit_reader.h"
#include "sdk/codecs/dng_jpeg_markers.h"
#include "sdk/codecs/dng_lossless_predictor.h"

namespace {

[[noreturn]] void Bad(const char* what) { ThrowBadFormat(what); }

// fFrameIndex maps scan order to frame slot; fTable is the high nibble of each component's table
// byte.
struct scan_header {
  uint32 fCount = 0;
  uint32 fFrameIndex[4] = {};  // frame component of each scan component
  uint32 fTable[4] = {};
  uint32 fPredictor = 0;
  uint32 fPointTransform = 0;
};

}  // namespace

// Shared by ReadHeader and Decode: fPos advances across segments and scans, and fComponentDone
// lets a frame split over several scans be accepted until each component is covered.
struct dng_lossless_jpeg_decoder::state {
  const uint8* fData = nullptr;
  size_t fSize = 0;
  size_t fPos = 0;

  bool fHeaderRead = false;
  bool fDecoded = false;
  bool fHaveFrame = false;
  uint32 fWidth = 0;
  uint32 fHeight = 0;
  uint32 fComponents = 0;
  uint32 fPrecision = 0;
  uint8 fComponentId[4] = {};
  bool fComponentDone[4] = {};

  uint32 fRestartInterval = 0;
  dng_huffman_decode_table fTables[4];
  scan_header fScan;

  uint32 Byte() {
    if (fPos >= fSize) Bad("lossless JPEG: unexpected end of data");
    return fData[fPos++];
  }
  uint32 Word() {
    uint32 hi = Byte();
    return (hi << 8) | Byte();
  }

  // Reads a marker code at fPos, skipping fill bytes; 0 at the end of the data.
  uint32 ReadMarker() {
    while (fPos < fSize && fData[fPos] != 0xFF) ++fPos;  // tolerate stray bytes
    while (fPos < fSize && fData[fPos] == 0xFF) ++fPos;
    // Zero is never a marker code here, so ParseToScan reads it as the end of data.
    if (fPos >= fSize) return 0;
    return fData[fPos++];
  }

  // Reads a segment's length; returns the position just past its body, checked against the data.
  size_t SegmentEnd() {
    // The stored length counts its own two bytes: a length of 8 leaves a 6-byte body.
    const uint32 len = Word();
    if (len < 2 || fPos + (len - 2) > fSize) Bad("lossless JPEG: bad segment length");
    return fPos + (len - 2);
  }

  void ReadFrame() {
    if (fHaveFrame) Bad("lossless JPEG: two frames");
    const size_t end = SegmentEnd();
    fPrecision = Byte();
    fHeight = Word();
    fWidth = Word();
    fComponents = Byte();
    if (fPrecision < 2 || fPrecision > 16) Bad("lossless JPEG: bad precision");
    // A zero height is rejected outright, so a height supplied later by DNL is not accepted.
    if (fHeight == 0 || fWidth == 0) Bad("lossless JPEG: empty frame");
    if (fComponents < 1 || fComponents > 4) Bad("lossless JPEG: bad component count");
    for (uint32 c = 0; c < fComponents; ++c) {
      fComponentId[c] = (uint8)Byte();
      const uint32 sampling = Byte();
      Byte();  // quantisation table: unused in lossless mode
      // Only 1x1 sampling is allowed, so every component has one sample per pixel and the
      // interleaved output layout holds.
      if (sampling != 0x11) Bad("lossless JPEG: subsampled components");
      for (uint32 k = 0; k < c; ++k)
        if (fComponentId[k] == fComponentId[c]) Bad("lossless JPEG: duplicate component");
    }
    // The body must be exactly 6 + 3 * component-count bytes.
    if (fPos != end) Bad("lossless JPEG: bad frame header length");
    fHaveFrame = true;
  }

  void ReadHuffmanTables() {
    const size_t end = SegmentEnd();
    while (fPos < end) {
      const uint32 tcth = Byte();
      // Only class 0 is accepted; a table in a slot already used replaces the earlier one.
      if ((tcth >> 4) != 0 || (tcth & 15) > 3) Bad("lossless JPEG: bad Huffman table class or slot");
      uint8 counts[16];
      uint32 total = 0;
      for (int i = 0; i < 16; ++i) total += counts[i] = (uint8)Byte();
      // Checked before Build reads the values directly from the data.
      if (total > 256 || fPos + total > end) Bad("lossless JPEG: bad Huffman table size");
      fTables[tcth & 15].Build(counts, fData + fPos, total);
      fPos += total;
    }
    if (fPos != end) Bad("lossless JPEG: bad Huffman segment length");
  }

  void ReadRestartInterval() {
    // The body must be exactly the 2-byte interval.
    if (SegmentEnd() != fPos + 2) Bad("lossless JPEG: bad restart segment");
    fRestartInterval = Word();
  }

  void ReadScanHeader() {
    if (!fHaveFrame) Bad("lossless JPEG: scan before frame");
    const size_t end = SegmentEnd();
    scan_header s;
    s.fCount = Byte();
    if (s.fCount < 1 || s.fCount > fComponents) Bad("lossless JPEG: bad scan component count");
    bool used[4] = {};
    for (uint32 i = 0; i < s.fCount; ++i) {
      const uint32 id = Byte();
      const uint32 tables = Byte();
      uint32 c = 0;
      while (c < fComponents && fComponentId[c] != id) ++c;
      if (c == fComponents || used[c] || fComponentDone[c]) Bad("lossless JPEG: bad scan component");
      used[c] = true;
      s.fFrameIndex[i] = c;
      s.fTable[i] = tables >> 4;
      if (s.fTable[i] > 3 || !fTables[s.fTable[i]].IsDefined()) Bad("lossless JPEG: missing Huffman table");
    }
    // The spectral-selection start byte carries the predictor selection in lossless mode.
    s.fPredictor = Byte();
    Byte();  // end of spectral selection: zero in lossless mode
    const uint32 ahal = Byte();
    s.fPointTransform = ahal & 15;
    if (s.fPredictor < 1 || s.fPredictor > 7) Bad("lossless JPEG: bad predictor");
    if (s.fPointTransform >= fPrecision) Bad("lossless JPEG: bad point transform");
    if (fPos != end) Bad("lossless JPEG: bad scan header length");
    // The interval is taken as a pixel count that must span whole lines; RunScan restarts every
    // interval / width rows, e.g. width 256 and interval 512 restart every 2 rows.
    if (fRestartInterval && fRestartInterval % fWidth != 0)
      Bad("lossless JPEG: restart interval is not a whole number of lines");
    fScan = s;
  }

  // Processes markers until a scan header has been read; false at EOI or the end of the data.
  bool ParseToScan() {
    for (;;) {
      const uint32 m = ReadMarker();
      if (m == 0 || m == kJPEG_EOI) return false;
      // These markers have no length field.
      if (m == kJPEG_SOI || m == kJPEG_TEM || IsRST((uint8)m)) continue;
      switch (m) {
        case kJPEG_SOF3: ReadFrame(); break;
        case kJPEG_DHT: ReadHuffmanTables(); break;
        case kJPEG_DRI: ReadRestartInterval(); break;
        case kJPEG_SOS: ReadScanHeader(); return true;
        default:
          if (IsOtherSOF((uint8)m)) Bad("lossless JPEG: not a lossless Huffman frame");
          // 0xCC (DAC) only occurs with arithmetic coding, which this decoder does not handle.
          if (m == 0xCC) Bad("lossless JPEG: arithmetic coding");
          // Any other segment, such as APPn or COM, is skipped by its length.
          fPos = SegmentEnd();
          break;
      }
    }
  }

  void DecodeScan(uint16* dst, ptrdiff_t rowStep);
};

namespace {

// One scan line of a scan with N interleaved components and predictor P.
template <uint32 P, uint32 N>
inline void DecodeLine(dng_jpeg_bit_reader& br, const dng_huffman_decode_table* const* tables, uint16* cur,
                       const uint16* prev, uint32 width, bool firstLine, int32 initial) {
  // A line's first pixel is predicted from the pixel above, or from the initial value on the first
  // line and after a restart. Fill before each difference keeps at least 32 bits buffered, enough
  // for a 16-bit code plus up to 15 extra bits.
  for (uint32 c = 0; c < N; ++c) {
    br.Fill();
    const int32 pred = firstLine ? initial : (int32)prev[c];
    // The sum is truncated to 16 bits, so category 16 (32768) wraps: 0x8000 + 32768 gives 0.
    cur[c] = (uint16)(pred + tables[c]->DecodeDifference(br));
  }
  const uint32 count = width * N;
  if (firstLine) {
    // The rest of a first line is predicted from the left neighbour only.
    for (uint32 i = N; i < count; i += N) {
      for (uint32 c = 0; c < N; ++c) {
        br.Fill();
        cur[i + c] = (uint16)(cur[i + c - N] + tables[c]->DecodeDifference(br));
      }
    }
  } else {
    for (uint32 i = N; i < count; i += N) {
      for (uint32 c = 0; c < N; ++c) {
        br.Fill();
        // Arguments are the left, above and upper-left samples.
        const int32 pred = LosslessPredict<P>(cur[i + c - N], prev[i + c], prev[i + c - N]);
        cur[i + c] = (uint16)(pred + tables[c]->DecodeDifference(br));
      }
    }
  }
}

struct scan_job {
  const uint8* fData;
  size_t fSize;
  size_t fStart;
  uint32 fWidth;
  uint32 fHeight;
  uint32 fRowsPerInterval;  // 0 = no restarts
  int32 fInitial;
  const dng_huffman_decode_table* fTables[4];
  // Output: either straight into the destination rows or through scratch rows.
  bool fDirect;
  uint16* fDst;
  ptrdiff_t fRowStep;
  uint32 fFrameComponents;
  const uint32* fFrameIndex;
  uint32 fPointTransform;
  // Set by RunScan so that parsing resumes at the marker after the entropy data.
  size_t fEnd = 0;  // position of the marker after the scan (or the data's end)
};

template <uint32 P, uint32 N>
void RunScan(scan_job& job) {
  dng_jpeg_bit_reader br(job.fData + job.fStart, job.fData + job.fSize);
  const size_t lineSamples = (size_t)job.fWidth * N;
  // Two scratch lines alternate by row parity, so prev stays valid while cur is written.
  std::vector<uint16> scratch(job.fDirect ? 0 : 2 * lineSamples);
  const uint16* prev = nullptr;
  for (uint32 row = 0; row < job.fHeight; ++row) {
    bool firstLine = row == 0;
    if (job.fRowsPerInterval && row && row % job.fRowsPerInterval == 0) {
      // The reader supplies zero bits past a marker; consuming more of them than real data held
      // means the interval was truncated.
      if (br.Overrun()) Bad("lossless JPEG: truncated data");
      const uint8* m = br.NextMarker();
      if (!m || !IsRST(m[1])) Bad("lossless JPEG: missing restart marker");
      // A fresh reader starts after the 2-byte RST marker.
      br = dng_jpeg_bit_reader(m + 2, job.fData + job.fSize);
      firstLine = true;
    }
    uint16* cur = job.fDirect ? job.fDst + row * job.fRowStep : scratch.data() + (row & 1) * lineSamples;
    DecodeLine<P, N>(br, job.fTables, cur, prev, job.fWidth, firstLine, job.fInitial);
    // Checked after every line, so truncated data throws instead of yielding padded zeros.
    if (br.Overrun()) Bad("lossless JPEG: truncated data");
    if (!job.fDirect) {
      uint16* out = job.fDst + row * job.fRowStep;
      const uint32 fc = job.fFrameComponents;
      const uint32 pt = job.fPointTransform;
      for (uint32 c = 0; c < N; ++c) {
        const uint32 oc = job.fFrameIndex[c];
        // Each scan component goes to its frame slot with a stride of the frame's component count
        // and is shifted back up by the point transform.
        for (uint32 x = 0; x < job.fWidth; ++x) out[(size_t)x * fc + oc] = (uint16)(cur[(size_t)x * N + c] << pt);
      }
    }
    prev = cur;
  }
  const uint8* m = br.NextMarker();
  job.fEnd = m ? (size_t)(m - job.fData) : job.fSize;
}

template <uint32 N>
void RunScanN(uint32 predictor, scan_job& job) {
  // The templated lambda lets DispatchPredictor pick a RunScan instantiation from the runtime
  // predictor.
  DispatchPredictor(predictor, [&]<uint32 P>() { RunScan<P, N>(job); });
}

}  // namespace

void dng_lossless_jpeg_decoder::state::DecodeScan(uint16* dst, ptrdiff_t rowStep) {
  const scan_header& s = fScan;
  scan_job job;
  job.fData = fData;
  job.fSize = fSize;
  job.fStart = fPos;
  job.fWidth = fWidth;
  job.fHeight = fHeight;
  job.fRowsPerInterval = fRestartInterval ? fRestartInterval / fWidth : 0;
  // The first-line prediction: 2^(precision - point transform - 1), e.g. 16-bit with no transform
  // gives 32768 and 12-bit with transform 2 gives 512.
  job.fInitial = 1 << (fPrecision - s.fPointTransform - 1);
  for (uint32 i = 0; i < s.fCount; ++i) job.fTables[i] = &fTables[s.fTable[i]];
  // Writing straight into dst is only possible when the scan holds every frame component, in frame
  // order, with no shift.
  bool identity = s.fCount == fComponents && s.fPointTransform == 0;
  for (uint32 i = 0; i < s.fCount; ++i) identity = identity && s.fFrameIndex[i] == i;
  job.fDirect = identity;
  job.fDst = dst;
  job.fRowStep = rowStep;
  job.fFrameComponents = fComponents;
  job.fFrameIndex = s.fFrameIndex;
  job.fPointTransform = s.fPointTransform;
  switch (s.fCount) {
    case 1: RunScanN<1>(s.fPredictor, job); break;
    case 2: RunScanN<2>(s.fPredictor, job); break;
    case 3: RunScanN<3>(s.fPredictor, job); break;
    // fCount is at most fComponents, which ReadFrame limits to 4, so this case covers 4.
    default: RunScanN<4>(s.fPredictor, job); break;
  }
  for (uint32 i = 0; i < s.fCount; ++i) fComponentDone[s.fFrameIndex[i]] = true;
  fPos = job.fEnd;
}

dng_lossless_jpeg_decoder::dng_lossless_jpeg_decoder(const uint8* data, size_t size) : fState(new state) {
  fState->fData = data;
  // A null pointer gets size 0, so ReadHeader throws for a missing SOI instead of reading through
  // it.
  fState->fSize = data ? size : 0;
}

dng_lossless_jpeg_decoder::~dng_lossless_jpeg_decoder() = default;

void dng_lossless_jpeg_decoder::ReadHeader() {
  state& s = *fState;
  // Repeat calls do nothing; the dimension getters read values set here and are zero before it.
  if (s.fHeaderRead) return;
  if (s.fSize < 2 || s.fData[0] != 0xFF || s.fData[1] != kJPEG_SOI) Bad("lossless JPEG: no start of image");
  s.fPos = 2;
  if (!s.ParseToScan()) Bad("lossless JPEG: no scan");
  if (!s.fHaveFrame) Bad("lossless JPEG: no frame");
  s.fHeaderRead = true;
}

uint32 dng_lossless_jpeg_decoder::Width() const { return fState->fWidth; }
uint32 dng_lossless_jpeg_decoder::Height() const { return fState->fHeight; }
uint32 dng_lossless_jpeg_decoder::Components() const { return fState->fComponents; }
uint32 dng_lossless_jpeg_decoder::Precision() const { return fState->fPrecision; }

void dng_lossless_jpeg_decoder::Decode(uint16* dst, ptrdiff_t rowStep) {
  ReadHeader();
  state& s = *fState;
  // A too-small step is a caller error and throws a program error, not a format error.
  if (rowStep < (ptrdiff_t)RowSamples()) ThrowProgramError("lossless JPEG: row step too small");
  // Decoding consumes fPos and fComponentDone, so a second run cannot restart from the first scan.
  if (s.fDecoded) ThrowProgramError("lossless JPEG: decoded twice");
  s.fDecoded = true;
  for (;;) {
    s.DecodeScan(dst, rowStep);
    bool all = true;
    for (uint32 c = 0; c < s.fComponents; ++c) all = all && s.fComponentDone[c];
    if (all) return;
    if (!s.ParseToScan()) Bad("lossless JPEG: components missing");
  }
}

// A tile may be coded as a frame of another shape as long as the total sample count matches: with
// rows of equal length it decodes directly into dst, otherwise into a packed buffer that is re-cut
// into tile rows. Example: a frame with 1024-sample rows and height 128 fills a 256-row tile of
// 512 samples per row.
void DecodeLosslessJPEGTile(const uint8* data, size_t size, uint16* dst, uint32 rows, uint32 rowSamples,
                            ptrdiff_t rowStep) {
  dng_lossless_jpeg_decoder decoder(data, size);
  decoder.ReadHeader();
  const uint64 total = (uint64)decoder.RowSamples() * decoder.Height();
  if (total != (uint64)rows * rowSamples) Bad("lossless JPEG: sample count does not match the tile");
  if (decoder.RowSamples() == rowSamples) {
    decoder.Decode(dst, rowStep);
    return;
  }
  std::vector<uint16> linear(total);
  // A row step equal to the decoder's row length leaves the decoded rows back to back in linear.
  decoder.Decode(linear.data(), decoder.RowSamples());
  for (uint32 r = 0; r < rows; ++r) {
    const uint16* src = linear.data() + (size_t)r * rowSamples;
    uint16* out = dst + r * rowStep;
    for (uint32 i = 0; i < rowSamples; ++i) out[i] = src[i];
  }
}
