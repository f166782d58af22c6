#pragma once
// Bradford chromatic adaptation between two whites.
#include "sdk/colour/dng_xy_coord.h"

// Matrix that maps XYZ seen under white1 to XYZ seen under white2.
dng_matrix_3by3 MapWhiteMatrix(const dng_xy_coord& white1, const dng_xy_coord& white2);

// The Bradford cone-response matrix.
const dng_matrix_3by3& BradfordMatrix();
