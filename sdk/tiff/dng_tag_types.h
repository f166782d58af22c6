#pragma once
// Sizes and checks of TIFF field types.
#include "sdk/base/dng_types.h"

// Bytes of one value of the field type; 0 for a type this layer does not know.
uint32 TagTypeSize(uint32 tagType);

// True for the integer types that hold unsigned values (BYTE, SHORT, LONG, LONG8, IFD, IFD8).
bool IsUnsignedIntegerType(uint32 tagType);
// True for every type that TagValue_real64 converts (integers, rationals, floats).
bool IsNumericType(uint32 tagType);
// True for ASCII, BYTE and UNDEFINED, the types texts are stored in.
bool IsTextType(uint32 tagType);

// Checks that tagType is one of the listed types.
bool CheckTagType(uint32 tagType, uint32 t0, uint32 t1 = 0, uint32 t2 = 0, uint32 t3 = 0);
// Checks the count: exactly `count`, or between minCount and maxCount.
bool CheckTagCount(uint32 tagCount, uint32 count);
bool CheckTagCount(uint32 tagCount, uint32 minCount, uint32 maxCount);
