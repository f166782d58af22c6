#pragma once
// The eight TIFF orientations as flips and clockwise turns, and high-quality thumbnail scaling.
#include <QImage>

namespace tav {

// Turns an image stored in orientation o (TIFF codes 1-8) upright: 2 flip horizontal, 3 turn
// 180°, 4 flip vertical, 5 transpose (turn 90° and flip horizontal), 6 turn 90°, 7 transverse
// (turn 270° and flip horizontal), 8 turn 270° (turns clockwise; 5 to 8 swap width and height).
// Other codes: unchanged.
QImage ApplyOrientation(const QImage& image, int orientation);

// Scales down to width x height by averaging the source pixels each target pixel covers
// (an area filter, like the platform's Fant interpolation). Upscaling is smooth bilinear. A large
// picture that Qt would convert whole to 32 bits first is shrunk band by band instead.
QImage ScaleThumbnail(const QImage& image, int width, int height);

// A 1-bit picture (a two-colour palette or black and white) as 32-bit colour, other pictures
// as they are: Qt smooth-scales 1-bit pictures by dithering the result back to black and
// white, which drops the palette and turns a plain colour into noise.
QImage SmoothScalable(const QImage& image);

}  // namespace tav
