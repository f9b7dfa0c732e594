#include "ui/chrome/picture_reader.hpp"

#include <QBuffer>
#include <QImageReader>

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace oskel {
namespace {

struct PngInput {
    const QByteArray* bytes;
    qsizetype at = 0;
};

void readInput(png_structp png, png_bytep out, png_size_t length) {
    auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
    if (input->at + static_cast<qsizetype>(length) > input->bytes->size()) png_error(png, "truncated");
    std::memcpy(out, input->bytes->constData() + input->at, length);
    input->at += static_cast<qsizetype>(length);
}

void noWarnings(png_structp, png_const_charp) {}

/// Box-filtered rows: each source row is added into the output row it falls in, so only one
/// source row and one row of sums are held besides the output.
struct RowScaler {
    RowScaler(int width, int height, QSize out) : source(width), rows(height), image(out, QImage::Format_RGBA8888) {
        sums.assign(static_cast<std::size_t>(out.width()) * 4, 0);
        counts.assign(static_cast<std::size_t>(out.width()), 0);
        for (int x = 0; x < width; ++x) columns.push_back(static_cast<int>(static_cast<std::int64_t>(x) * out.width() / width));
    }
    void add(int y, const std::uint8_t* rgba) {
        const int target = static_cast<int>(static_cast<std::int64_t>(y) * image.height() / rows);
        if (target != current) flush();
        current = target;
        for (int x = 0; x < source; ++x) {
            const std::size_t c = static_cast<std::size_t>(columns[static_cast<std::size_t>(x)]);
            const std::uint32_t alpha = rgba[4 * x + 3];
            // Colours are summed weighted by their opacity, so clear pixels do not darken the rest.
            for (int k = 0; k < 3; ++k) sums[4 * c + k] += rgba[4 * x + k] * alpha;
            sums[4 * c + 3] += alpha;
            ++counts[c];
        }
    }
    void flush() {
        if (current < 0) return;
        auto* line = image.scanLine(current);
        for (std::size_t c = 0; c < counts.size(); ++c) {
            const std::uint64_t n = std::max<std::uint64_t>(counts[c], 1);
            const std::uint64_t alpha = sums[4 * c + 3];
            for (int k = 0; k < 3; ++k) line[4 * c + k] = static_cast<std::uint8_t>(alpha ? sums[4 * c + k] / alpha : 0);
            line[4 * c + 3] = static_cast<std::uint8_t>(alpha / n);
        }
        std::fill(sums.begin(), sums.end(), 0);
        std::fill(counts.begin(), counts.end(), 0);
        current = -1;
    }
    int source;
    int rows;
    QImage image;
    std::vector<int> columns;
    std::vector<std::uint64_t> sums;
    std::vector<std::uint32_t> counts;
    int current = -1;
};

/// What one row-by-row reading holds; made by the caller, so that nothing of it is a local of the
/// function that libpng may jump out of.
struct PngReading {
    ~PngReading() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<std::uint8_t> row;
    std::unique_ptr<RowScaler> scaler;
};

/// Reads the picture into `reading.scaler`; false on an error or for an interlaced picture.
bool readRows(PngReading& reading, PngInput& input, QSize scaled) {
    if (setjmp(png_jmpbuf(reading.png))) return false;
    png_set_read_fn(reading.png, &input, readInput);
    png_read_info(reading.png, reading.info);
    const auto width = static_cast<int>(png_get_image_width(reading.png, reading.info));
    const auto height = static_cast<int>(png_get_image_height(reading.png, reading.info));
    if (png_get_interlace_type(reading.png, reading.info) != PNG_INTERLACE_NONE || width <= 0 || height <= 0) return false;
    png_set_expand(reading.png);
    png_set_strip_16(reading.png);
    png_set_gray_to_rgb(reading.png);
    png_set_add_alpha(reading.png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(reading.png, reading.info);
    const QSize out = scaled.isEmpty() ? QSize(width, height) : scaled.boundedTo(QSize(width, height));
    reading.row.resize(static_cast<std::size_t>(width) * 4);
    reading.scaler = std::make_unique<RowScaler>(width, height, out);
    for (int y = 0; y < height; ++y) {
        png_read_row(reading.png, reading.row.data(), nullptr);
        reading.scaler->add(y, reading.row.data());
    }
    reading.scaler->flush();
    return true;
}

/// A non-interlaced PNG read a row at a time into the scaled size; a null image otherwise.
QImage readPngRows(const QByteArray& bytes, QSize scaled) {
    PngReading reading;
    reading.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, noWarnings);
    if (!reading.png) return {};
    reading.info = png_create_info_struct(reading.png);
    if (!reading.info) return {};
    PngInput input{&bytes};
    if (!readRows(reading, input, scaled) || !reading.scaler) return {};
    return reading.scaler->image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

std::optional<QSize> pictureSizeOf(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!reader.canRead()) return std::nullopt;
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return std::nullopt;
    return size;
}

QImage readPicture(const QByteArray& bytes, QSize scaled) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QByteArray format = reader.format();
    if (!scaled.isEmpty()) reader.setScaledSize(scaled);
    QImage image = reader.read();
    if (image.isNull() && format == "png") image = readPngRows(bytes, scaled);
    return image;
}

}  // namespace oskel
