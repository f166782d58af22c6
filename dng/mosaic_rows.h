#pragma once
// The integer mosaic types live with the code shared with the conversion library.
#include "dng/shared/mosaic_rows.h"
