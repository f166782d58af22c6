/*
 * Maps TIFF field type codes to the byte size of one value and sorts them into classes (unsigned
 * integer, numeric, text), with helpers that compare a type against up to four allowed ones and a
 * count against an exact value or a range. The functions keep no state and may be called in any
 * order.
 */
#include "sdk/tiff/dng_tag_types.h"

// Unknown codes give 0, which ReadTIFFDirectory takes as the sign of an invalid entry.
uint32 TagTypeSize(uint32 tagType) {
  switch (tagType) {
    case ttByte:
    case ttAscii:
    case ttSByte:
    case ttUndefined:
      return 1;
    case ttShort:
    case ttSShort:
    case ttUnicode:
      return 2;
    case ttLong:
    case ttSLong:
    case ttFloat:
    case ttIFD:
      return 4;
    case ttRational:
    case ttSRational:
    case ttDouble:
    case ttComplex:
    case ttLong8:
    case ttSLong8:
    case ttIFD8:
      return 8;
    default:
      return 0;
  }
}

bool IsUnsignedIntegerType(uint32 tagType) {
  switch (tagType) {
    case ttByte:
    case ttShort:
    case ttLong:
    case ttLong8:
    case ttIFD:
    case ttIFD8:
      return true;
    default:
      return false;
  }
}

bool IsNumericType(uint32 tagType) {
  switch (tagType) {
    case ttByte:
    case ttShort:
    case ttLong:
    case ttLong8:
    case ttIFD:
    case ttIFD8:
    case ttSByte:
    case ttSShort:
    case ttSLong:
    case ttSLong8:
    case ttRational:
    case ttSRational:
    case ttFloat:
    case ttDouble:
      return true;
    default:
      return false;
  }
}

bool IsTextType(uint32 tagType) { return tagType == ttAscii || tagType == ttByte || tagType == ttUndefined; }

bool CheckTagType(uint32 tagType, uint32 t0, uint32 t1, uint32 t2, uint32 t3) {
  // A zero in t1..t3 marks an unused slot, so the defaults never match; t0 is compared even when
  // it is zero.
  return tagType == t0 || (t1 && tagType == t1) || (t2 && tagType == t2) || (t3 && tagType == t3);
}

bool CheckTagCount(uint32 tagCount, uint32 count) { return tagCount == count; }

bool CheckTagCount(uint32 tagCount, uint32 minCount, uint32 maxCount) { return tagCount >= minCount && tagCount <= maxCount; }
