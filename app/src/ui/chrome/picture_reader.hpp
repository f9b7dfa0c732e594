#pragma once

// Pictures read from their bytes: the upright pixel size from the header alone, and the picture
// decoded at a smaller size, or a part of it, without a full-size frame in memory where it can.

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>

#include <optional>

namespace oskel {

/// The most bytes one decoded picture may take, as the toolkit's own allocation limit for one image:
/// a picture asked for at more is decoded smaller, and one that cannot be decoded within it is refused
/// as too large.
inline constexpr qsizetype kPictureBudgetBytes = qsizetype(128) * 1024 * 1024;

enum class PictureFailure { none, unreadable, tooLarge };

/// A decoded picture (premultiplied ARGB32), or why there is none.
struct PictureRead {
    QImage image;
    PictureFailure failure = PictureFailure::none;
};

/// The picture's pixel size as its header gives it, turned upright by its orientation (a photo
/// taken on its side is as tall as it is shown); none when no image reader takes the bytes.
std::optional<QSize> pictureSizeOf(const QByteArray& bytes);

/// The part `part` (the whole picture when empty) of the upright picture decoded at `scaled` (the
/// part's own size when empty; never larger). The image stays within `kPictureBudgetBytes`: asked for
/// more, it comes smaller. PNGs are read a row at a time through libpng (interlaced ones pass by pass)
/// and box-averaged after their palette, grey or 1-bit pixels are expanded; other formats go through
/// the toolkit's readers and the same averaging where the reader cannot scale.
PictureRead readPicture(const QByteArray& bytes, QSize scaled, QRect part = {});

/// `out` made smaller, keeping its proportions, until `bytesPerPixel` bytes for each of its pixels fit
/// in `budget`; never below one pixel a side.
QSize withinBudget(QSize out, qsizetype bytesPerPixel, qsizetype budget = kPictureBudgetBytes);

}  // namespace oskel
