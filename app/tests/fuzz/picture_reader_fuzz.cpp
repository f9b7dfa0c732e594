// The picture reader on pasted, attached and synced bytes: whatever it decodes stays within one
// picture's budget and comes at the size it was asked for, a part of it holds the pixels of the same
// part of the whole, and a small picture decodes as the toolkit's own reader decodes it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>

#include "ui/chrome/picture_reader.hpp"

namespace {

/// Pictures larger than this are only measured: decoding them would take the fuzzer's time.
constexpr qint64 kDecodedPixels = 1 << 20;
/// Pictures at most this large are compared with the toolkit's reader.
constexpr qint64 kComparedPixels = 1 << 14;

void check(bool holds) {
    if (!holds) std::abort();
}

int largestDifference(const QImage& a, const QImage& b) {
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (const int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q), qAlpha(p) - qAlpha(q)})
                most = std::max(most, std::abs(d));
        }
    return most;
}

void checkRead(const oskel::PictureRead& read, QSize expected) {
    if (read.image.isNull()) return;
    check(read.failure == oskel::PictureFailure::none);
    check(read.image.format() == QImage::Format_ARGB32_Premultiplied);
    check(read.image.sizeInBytes() <= oskel::kPictureBudgetBytes);
    check(read.image.size() == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace oskel;
    static int argc = 1;
    static char name[] = "picture_reader_fuzz";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<QSize> full = pictureSizeOf(bytes);
    if (!full) return 0;
    check(!full->isEmpty());
    if (static_cast<qint64>(full->width()) * full->height() > kDecodedPixels) return 0;

    const PictureRead whole = readPicture(bytes, QSize());
    checkRead(whole, *full);
    if (whole.image.isNull()) {
        check(whole.failure != PictureFailure::none);
        return 0;
    }
    const QSize half((full->width() + 1) / 2, (full->height() + 1) / 2);
    checkRead(readPicture(bytes, half), half);
    // Asked for more than there is, the picture comes at its own size.
    checkRead(readPicture(bytes, *full * 2), *full);

    const QRect part(full->width() / 4, full->height() / 3, std::max(1, full->width() / 2), std::max(1, full->height() / 2));
    const PictureRead inPart = readPicture(bytes, QSize(), part);
    checkRead(inPart, part.size());
    if (!inPart.image.isNull()) check(inPart.image == whole.image.copy(part));

    if (static_cast<qint64>(full->width()) * full->height() <= kComparedPixels) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        const QImage toolkit = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // 16-bit samples may round the other way.
        if (!toolkit.isNull() && toolkit.size() == whole.image.size()) check(largestDifference(toolkit, whole.image) <= 1);
    }
    return 0;
}
