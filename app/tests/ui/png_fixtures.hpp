#pragma once

// Pictures made in the tests: PNGs through libpng, a row at a time, so a tall or a large one costs a
// row of memory to make; JPEGs with an orientation.

#include <QByteArray>
#include <QSize>

#include <cstdint>
#include <functional>
#include <vector>

namespace oskel::testing {

struct PngForm {
    /// A libpng colour type (PNG_COLOR_TYPE_...) and bit depth.
    int colourType;
    int bitDepth;
    bool interlaced = false;
};

/// Fills the packed bytes of row `y` as the form stores them (bits packed high first, 16-bit samples
/// big-endian).
using PngRowFill = std::function<void(int y, std::uint8_t* row)>;

/// A PNG of `width` × `height` in `form`; `palette` holds RGB triples for a palette form.
QByteArray pngOf(int width, int height, PngForm form, const PngRowFill& fill, const std::vector<std::uint8_t>& palette = {});

/// A JPEG of `stored` pixels, its left half red and its right half blue, whose EXIF orientation
/// (1 to 8) says how it is turned upright.
QByteArray orientedJpeg(QSize stored, int orientation);

/// The header of a WebP picture of `side` × `side` pixels, its pixels cut off.
QByteArray webpHeader(int side);

}  // namespace oskel::testing
