/*
 * Builds and writes a whole DNG in one pass. The raw samples are encoded into tiles or strips,
 * each preview is encoded into its own directory, and the tags of IFD 0, the EXIF directory and
 * the SubIFDs are added. Offset and count tags first get zeros, so every directory has its final
 * entry count before dng_tiff_file_layout places directories and data blocks. After Layout the
 * same tags are given the real offsets and sizes, and Write streams the bytes through put.
 * AddDirectory and AddBlock must come before Layout; BlockOffset and DirectoryOffset only after
 * it.
 */
#include "sdk/writer/dng_file_writer.h"

#include <algorithm>
#include <memory>

#include "sdk/base/dng_errors.h"
#include "sdk/tiff/dng_tag_codes.h"
#include "sdk/tiff/dng_tag_values.h"
#include "sdk/writer/dng_exif_writer.h"
#include "sdk/writer/dng_preview.h"
#include "sdk/writer/dng_raw_image_digest.h"
#include "sdk/writer/dng_raw_tile_encoder.h"
#include "sdk/writer/dng_tiff_file_layout.h"
#include "sdk/writer/dng_write_tags.h"

namespace {

// Bits that hold every sample and the white level (at least 8).
uint32 SampleBits(const dng_raw_samples& raw, const dng_write_fields& fields) {
  uint32 top = 0;
  // White levels are clamped to 0..65535 first, so no value can ask for more than 16 bits.
  for (real64 w : fields.fWhiteLevel) top = std::max(top, (uint32)std::clamp(w, 0.0, 65535.0));
  for (uint32 r = 0; r < raw.fHeight; r++) {
    const uint16* row = raw.fData + (ptrdiff_t)r * raw.fRowStep;
    for (size_t i = 0; i < (size_t)raw.fWidth * raw.fPlanes; i++) top = std::max<uint32>(top, row[i]);
  }
  uint32 bits = 8;
  while (bits < 16 && (top >> bits)) bits++;
  return bits;
}

struct encoded_raw {
  dng_tile_grid grid;
  std::vector<std::vector<uint8>> tiles;
  uint32 bitsPerSample = 16;
  uint32 compression = 1;
};

encoded_raw EncodeRaw(const dng_raw_samples& raw, const dng_write_fields& fields, const dng_file_write_options& o) {
  encoded_raw e;
  const uint32 bits = SampleBits(raw, fields);
  e.compression = o.fUncompressed ? ccUncompressed : ccJPEG;
  // Lossless JPEG keeps the exact bit depth, while uncompressed data is rounded up to 8 or 16
  // bits; for example, 12-bit samples are stored as 16.
  e.bitsPerSample = e.compression == ccJPEG ? bits : (bits <= 8 ? 8 : 16);
  // A lossless JPEG in strips is written as one strip: readers handle a single stream best.
  e.grid = dng_tile_grid::Make(raw.fWidth, raw.fHeight, raw.fPlanes, o.fTileSize, e.compression == ccJPEG);
  dng_raw_encode_params p;
  p.fPlanes = raw.fPlanes;
  p.fBitsPerSample = e.bitsPerSample;
  p.fCompression = e.compression;
  // When fCFAPatternSize.h is 2 for a CFA image, each plane is encoded as two JPEG components;
  // otherwise as one.
  p.fJPEGComponentsForOnePlane = fields.fIsCFA && fields.fCFAPatternSize.h == 2 ? 2 : 1;
  p.fBigEndian = o.fBigEndian;
  e.tiles = dng_raw_tile_encoder(raw.fData, raw.fRowStep, e.grid, p).EncodeAll(o.fThreads);
  return e;
}

void AddRawImageTags(const dng_raw_samples& raw, const encoded_raw& e, const dng_write_fields& fields,
                     dng_tiff_directory& ifd) {
  ifd.AddLong(tcNewSubFileType, sfMainImage);
  ifd.AddLong(tcImageWidth, raw.fWidth);
  ifd.AddLong(tcImageLength, raw.fHeight);
  std::vector<uint16> bits(raw.fPlanes, (uint16)e.bitsPerSample);
  ifd.AddShorts(tcBitsPerSample, bits);
  ifd.AddShort(tcCompression, (uint16)e.compression);
  ifd.AddShort(tcPhotometricInterpretation, (uint16)(fields.fIsCFA ? piCFA : piLinearRaw));
  ifd.AddShort(tcSamplesPerPixel, (uint16)raw.fPlanes);
  ifd.AddShort(tcPlanarConfiguration, pcInterleaved);
  // Zeros reserve offset and count entries of the right length, one per tile, so the directory
  // size is known before layout.
  const std::vector<uint32> zeros(e.tiles.size(), 0);
  if (e.grid.fStrips) {
    ifd.AddLong(tcRowsPerStrip, e.grid.fTileLength);
    ifd.AddLongs(tcStripOffsets, zeros);
    ifd.AddLongs(tcStripByteCounts, zeros);
  } else {
    ifd.AddLong(tcTileWidth, e.grid.fTileWidth);
    ifd.AddLong(tcTileLength, e.grid.fTileLength);
    ifd.AddLongs(tcTileOffsets, zeros);
    ifd.AddLongs(tcTileByteCounts, zeros);
  }
  AddRawDescriptionTags(fields, raw.fPlanes, ifd);
}

// Data blocks of one directory and the tags that must point at them.
struct placed_data {
  dng_tiff_directory* ifd;
  uint16 offsetsTag, countsTag;
  std::vector<size_t> blocks;
  std::vector<uint32> sizes;
};

}  // namespace

void WriteDNGFile(const dng_raw_samples& raw, const dng_write_fields& fields, const std::vector<const dng_preview*>& previews,
                  const dng_file_write_options& o, const std::function<void(const void*, size_t)>& put) {
  if (!raw.fData || raw.fWidth == 0 || raw.fHeight == 0 || raw.fPlanes == 0 || raw.fPlanes > 4)
    ThrowProgramError("no raw image to write");
  if (fields.fIsCFA && raw.fPlanes != 1) ThrowProgramError("a CFA image has one plane");

  const encoded_raw enc = EncodeRaw(raw, fields, o);

  // Preview encodings: the first becomes IFD 0.
  std::vector<std::unique_ptr<dng_preview_encoding>> prev;
  for (const dng_preview* p : previews) {
    if (!p) continue;
    prev.push_back(std::make_unique<dng_preview_encoding>());
    p->Encode(*prev.back());
  }

  dng_tiff_directory rawOwn;
  // With previews, the first preview's directory becomes IFD 0 and the raw image a SubIFD; without
  // them, the raw directory is IFD 0 itself.
  dng_tiff_directory* ifd0 = prev.empty() ? &rawOwn : &prev[0]->fIFD;
  dng_tiff_directory* rawIFD = &rawOwn;
  AddRawImageTags(raw, enc, fields, rawOwn);

  // The version the fields need, capped by the caller's limit, which is itself raised to at least
  // 1.1.0.0. For example, fields needing 1.4 with a limit of 1.0 give 1.1.
  const uint32 backward = std::min(NeededBackwardVersion(fields), std::max<uint32>(o.fMaxBackwardVersion, dngVersion_1_1_0_0));
  AddMainDNGTags(fields, backward, *ifd0);
  const dng_urational res(72, 1);
  ifd0->AddURational(tcXResolution, res);
  ifd0->AddURational(tcYResolution, res);
  ifd0->AddShort(tcResolutionUnit, ruInch);
  dng_tiff_directory exifIFD;
  bool haveExif = false;
  if (fields.fExif) {
    AddMainIFDExifTags(*fields.fExif, *ifd0);
    haveExif = BuildExifIFD(*fields.fExif, exifIFD);
  }
  // Added now without a real offset so that IFD 0's size is fixed; the offset is set after Layout.
  if (haveExif) ifd0->AddOffset(tcExifIFD);

  // Digests of the samples as written.
  const dng_fingerprint newDigest = FindNewRawImageDigest(raw.fData, raw.fRowStep, raw.fWidth, raw.fHeight, raw.fPlanes, o.fThreads);
  // NewRawImageDigest is always written; the older RawImageDigest is written only when
  // fWriteRawImageDigest asks for it.
  ifd0->AddBytes(tcNewRawImageDigest, newDigest.data, 16);
  if (fields.fWriteRawImageDigest) {
    const dng_fingerprint oldDigest = FindRawImageDigest(raw.fData, raw.fRowStep, raw.fWidth, raw.fHeight, raw.fPlanes);
    ifd0->AddBytes(tcRawImageDigest, oldDigest.data, 16);
  }

  // SubIFDs: the raw image (unless it is IFD 0), then the further previews.
  std::vector<dng_tiff_directory*> subs;
  if (rawIFD != ifd0) subs.push_back(rawIFD);
  for (size_t i = 1; i < prev.size(); i++) subs.push_back(&prev[i]->fIFD);
  if (!subs.empty()) ifd0->AddLongs(tcSubIFDs, std::vector<uint32>(subs.size(), 0));

  dng_tiff_file_layout layout(o.fBigEndian);
  const size_t ifd0Index = layout.AddDirectory(ifd0);
  const size_t exifIndex = haveExif ? layout.AddDirectory(&exifIFD) : 0;
  std::vector<size_t> subIndex;
  for (dng_tiff_directory* d : subs) subIndex.push_back(layout.AddDirectory(d));

  // Previews' data first (small), then the raw tiles.
  std::vector<placed_data> placed;
  for (auto& p : prev) {
    // Each preview's data is a single strip, and its offset and count tags get zeros here for the
    // same sizing reason.
    placed.push_back({&p->fIFD, tcStripOffsets, tcStripByteCounts, {layout.AddBlock(p->fData.data(), p->fData.size())},
                      {tiff_checked_offset(p->fData.size())}});
    p->fIFD.AddLong(tcStripOffsets, 0);
    p->fIFD.AddLong(tcStripByteCounts, 0);
  }
  placed_data rawData{rawIFD, (uint16)(enc.grid.fStrips ? tcStripOffsets : tcTileOffsets),
                      (uint16)(enc.grid.fStrips ? tcStripByteCounts : tcTileByteCounts), {}, {}};
  // One block per encoded tile, in grid order, so the offsets line up with the tile list.
  for (const auto& t : enc.tiles) {
    rawData.blocks.push_back(layout.AddBlock(t.data(), t.size()));
    rawData.sizes.push_back(tiff_checked_offset(t.size()));
  }
  placed.push_back(rawData);

  layout.Layout();

  for (const placed_data& d : placed) {
    std::vector<uint32> offsets;
    for (size_t b : d.blocks) offsets.push_back(layout.BlockOffset(b));
    d.ifd->AddLongs(d.offsetsTag, offsets);
    d.ifd->AddLongs(d.countsTag, d.sizes);
  }
  if (haveExif) ifd0->AddOffset(tcExifIFD, layout.DirectoryOffset(exifIndex));
  if (!subs.empty()) {
    std::vector<uint32> offsets;
    for (size_t i : subIndex) offsets.push_back(layout.DirectoryOffset(i));
    ifd0->AddLongs(tcSubIFDs, offsets);
  }
  (void)ifd0Index;
  layout.Write(put);
}
