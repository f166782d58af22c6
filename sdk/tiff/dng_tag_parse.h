#pragma once
// Reading tag values that several records share: texts, fingerprints, value lists.
#include <vector>

#include "sdk/base/dng_fingerprint.h"
#include "sdk/base/dng_string.h"
#include "sdk/base/dng_types.h"

class dng_stream;

// Longest text kept from one tag; longer values are cut (the rest stays in the file).
constexpr uint32 kMaxTagStringLength = 64 * 1024;

// Reads a text of tagCount bytes (ASCII, BYTE or UNDEFINED) up to its first zero byte,
// bytes as stored (no trimming). False for other types.
bool ParseStringTag(dng_stream& stream, uint32 tagType, uint32 tagCount, dng_string& s);
// Reads a text that may hold two zero-separated parts (Copyright: photographer, editor).
bool ParseDualStringTag(dng_stream& stream, uint32 tagType, uint32 tagCount, dng_string& s1, dng_string& s2);
// Reads EXIF UserComment style text (8-byte character code, then the text).
bool ParseEncodedStringTag(dng_stream& stream, uint32 tagType, uint32 tagCount, dng_string& s);
// Reads 16 bytes (BYTE or UNDEFINED) into a fingerprint.
bool ParseFingerprintTag(dng_stream& stream, uint32 tagType, uint32 tagCount, dng_fingerprint& f);
// Reads a text of 32 hex digits into a fingerprint; false (fingerprint cleared) when it is not one.
bool ParseHexFingerprintTag(dng_stream& stream, uint32 tagType, uint32 tagCount, dng_fingerprint& f);
// Reads up to maxCount numeric values as real64 (the rest are skipped).
bool ParseRealValues(dng_stream& stream, uint32 tagType, uint32 tagCount, uint32 maxCount, std::vector<real64>& out);
// Reads four packed version bytes (DNGVersion, TIFF/EP StandardID) or four ASCII digits (ExifVersion).
uint32 ParseVersionBytes(dng_stream& stream, uint32 tagCount);
