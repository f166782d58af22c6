#pragma once
// The render cache's PNG form: an ordinary 8-bit RGB PNG that any reader decodes, written in
// horizontal bands that are deflated independently (a fresh deflate state per band, row filter
// None or Sub only), one IDAT chunk per band, with a private ancillary chunk "tvBn" that lists
// the bands. Bands are compressed and, by this reader, inflated in parallel.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/core/tbitmap.h"

// Takes the encoded file's bytes in order; false stops the encoding.
using CachePngWriter = std::function<bool(const uint8_t* data, size_t size)>;

// Encodes bitmap; false when it is empty or write failed.
bool EncodeCachePng(const TBitmap& bitmap, const CachePngWriter& write);
bool EncodeCachePng(const TBitmap& bitmap, std::vector<uint8_t>& png);

// How many bytes at a file's start CachePngMarked looks at.
constexpr size_t kCachePngMarkBytes = 41;
// True when data, the first size bytes of a file, begins as EncodeCachePng begins every file:
// the PNG signature, an 8-bit RGB IHDR chunk, then the band list "tvBn", the form's own mark.
// With partial, a start shorter than kCachePngMarkBytes counts when it matches as far as it
// goes (a write cut short).
bool CachePngMarked(const uint8_t* data, size_t size, bool partial);

// Applied to every decoded row on its way into the bitmap (BGR in, BGR out, width pixels);
// called from several threads at once, each with rows of its own.
using CacheRowTransform = std::function<void(const uint8_t* in, uint8_t* out, int width)>;

// Decodes a PNG written by EncodeCachePng into bitmap, through transform when one is given. False when the data is not in that form
// (another PNG: decode it with a general reader) or is damaged (a bad CRC, a band that does not
// inflate to exactly its rows, sizes above maxSide); bitmap is then unchanged.
bool DecodeCachePng(const uint8_t* data, size_t size, TBitmap& bitmap, int maxSide,
                    const CacheRowTransform& transform = {});
