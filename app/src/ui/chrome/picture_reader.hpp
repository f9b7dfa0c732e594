#pragma once

// Pictures read from their bytes: the pixel size from the header alone, and the picture decoded
// at a smaller size without a full-size frame in memory.

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <optional>

namespace oskel {

/// The picture's pixel size as its header gives it; none when no image reader takes the bytes.
std::optional<QSize> pictureSizeOf(const QByteArray& bytes);

/// The picture decoded at `scaled` (its own size when `scaled` is empty), its orientation applied;
/// a null image when it cannot be decoded. A PNG that the toolkit can only scale after decoding
/// it whole (palette, grey and 1-bit pictures) is read a row at a time instead, so a large one
/// costs a row of its pixels and the scaled picture.
QImage readPicture(const QByteArray& bytes, QSize scaled);

}  // namespace oskel
