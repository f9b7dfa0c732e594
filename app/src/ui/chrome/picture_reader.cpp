#include "ui/chrome/picture_reader.hpp"

#include <QBuffer>
#include <QImageReader>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace oskel {
namespace {

struct PngInput {
    const QByteArray* bytes;
    qsizetype at = 0;
};

void readInput(png_structp png, png_bytep out, png_size_t length) {
    auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
    if (length > static_cast<png_size_t>(input->bytes->size() - input->at)) png_error(png, "truncated");
    std::memcpy(out, input->bytes->constData() + input->at, length);
    input->at += static_cast<qsizetype>(length);
}

void noWarnings(png_structp, png_const_charp) {}

/// Box averages: each source pixel of a part of the picture is added into the output pixel it falls
/// in. Rows that come in order hold one output row of sums; rows that come in any order (the passes of
/// an interlaced picture) hold the sums of every output row.
class BoxScaler {
public:
    /// Bytes held for each output pixel when the rows come in any order: the image and its sums.
    static constexpr qsizetype kScatteredPixelBytes = 4 + 4 * sizeof(std::uint64_t);

    BoxScaler(QRect part, QSize out, bool inOrder)
        : _part(part), _out(out), _inOrder(inOrder), _direct(out == part.size()),
          _image(out, QImage::Format_ARGB32_Premultiplied) {
        if (_image.isNull()) return;
        _image.fill(Qt::transparent);
        // At the part's own size each pixel goes where it is, with nothing to sum.
        if (_direct) return;
        _columns.resize(static_cast<std::size_t>(part.width()));
        _columnSpan.assign(static_cast<std::size_t>(out.width()), 0);
        for (int x = 0; x < part.width(); ++x) {
            const auto c = static_cast<std::size_t>(static_cast<std::int64_t>(x) * out.width() / part.width());
            _columns[static_cast<std::size_t>(x)] = static_cast<std::uint32_t>(c);
            ++_columnSpan[c];
        }
        _rowSpan.assign(static_cast<std::size_t>(out.height()), 0);
        for (int y = 0; y < part.height(); ++y) ++_rowSpan[static_cast<std::size_t>(rowOf(y))];
        const std::size_t rows = inOrder ? 1 : static_cast<std::size_t>(out.height());
        _sums.assign(static_cast<std::size_t>(out.width()) * 4 * rows, 0);
    }

    bool ok() const { return !_image.isNull(); }

    /// Adds `count` RGBA pixels of source row `y`, the first at column `x0`, then every `step`.
    void add(int y, int x0, int step, const std::uint8_t* rgba, int count) {
        if (y < _part.top() || y > _part.bottom()) return;
        if (_direct) return put(y - _part.top(), x0, step, rgba, count);
        const int row = rowOf(y - _part.top());
        std::uint64_t* sums = _sums.data();
        if (_inOrder) {
            if (row != _current) flush();
            _current = row;
        } else {
            sums += static_cast<std::size_t>(row) * static_cast<std::size_t>(_out.width()) * 4;
        }
        for (int i = 0; i < count; ++i) {
            const int x = x0 + i * step - _part.left();
            if (x < 0) continue;
            if (x >= _part.width()) break;
            std::uint64_t* sum = sums + 4 * static_cast<std::size_t>(_columns[static_cast<std::size_t>(x)]);
            const std::uint8_t* pixel = rgba + 4 * static_cast<std::size_t>(i);
            // Colours are summed weighted by their opacity, so clear pixels do not darken the rest.
            const std::uint32_t alpha = pixel[3];
            for (int k = 0; k < 3; ++k) sum[k] += static_cast<std::uint64_t>(pixel[k] * alpha);
            sum[3] += alpha;
        }
    }

    /// Adds `count` premultiplied pixels of source row `y`, the first at column `x0`.
    void addPremultiplied(int y, int x0, const QRgb* pixels, int count) {
        if (y < _part.top() || y > _part.bottom()) return;
        if (_direct) {
            std::copy(pixels, pixels + count, reinterpret_cast<QRgb*>(_image.scanLine(y - _part.top())) + (x0 - _part.left()));
            return;
        }
        const int row = rowOf(y - _part.top());
        if (row != _current) flush();
        _current = row;
        for (int i = 0; i < count; ++i) {
            std::uint64_t* sum = _sums.data() + 4 * static_cast<std::size_t>(_columns[static_cast<std::size_t>(x0 + i - _part.left())]);
            const QRgb pixel = pixels[i];
            // A premultiplied channel is its colour times its opacity over 255.
            sum[0] += static_cast<std::uint64_t>(qRed(pixel)) * 255;
            sum[1] += static_cast<std::uint64_t>(qGreen(pixel)) * 255;
            sum[2] += static_cast<std::uint64_t>(qBlue(pixel)) * 255;
            sum[3] += static_cast<std::uint64_t>(qAlpha(pixel));
        }
    }

    QImage finish() {
        if (_direct) {
            // Nothing to average.
        } else if (_inOrder) {
            flush();
        } else {
            for (int row = 0; row < _out.height(); ++row)
                write(row, _sums.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(_out.width()) * 4);
        }
        return std::move(_image);
    }

private:
    int rowOf(int y) const { return static_cast<int>(static_cast<std::int64_t>(y) * _out.height() / _part.height()); }

    void put(int row, int x0, int step, const std::uint8_t* rgba, int count) {
        auto* line = reinterpret_cast<QRgb*>(_image.scanLine(row));
        for (int i = 0; i < count; ++i) {
            const int x = x0 + i * step - _part.left();
            if (x < 0) continue;
            if (x >= _part.width()) break;
            const std::uint8_t* pixel = rgba + 4 * static_cast<std::size_t>(i);
            line[x] = qPremultiply(qRgba(pixel[0], pixel[1], pixel[2], pixel[3]));
        }
    }

    void flush() {
        if (_current < 0) return;
        write(_current, _sums.data());
        std::fill(_sums.begin(), _sums.end(), 0);
        _current = -1;
    }

    void write(int row, const std::uint64_t* sums) {
        auto* line = reinterpret_cast<QRgb*>(_image.scanLine(row));
        const std::uint64_t rows = _rowSpan[static_cast<std::size_t>(row)];
        for (std::size_t c = 0; c < _columnSpan.size(); ++c) {
            const std::uint64_t n = std::max<std::uint64_t>(_columnSpan[c] * rows, 1);
            const std::uint64_t* sum = sums + 4 * c;
            const auto alpha = static_cast<std::uint32_t>((sum[3] + n / 2) / n);
            // Premultiplied: the opacity-weighted colour sum over the pixel count, at 255 for full.
            auto channel = [&](int k) {
                return std::min(alpha, static_cast<std::uint32_t>((sum[k] + n * 255 / 2) / (n * 255)));
            };
            line[c] = qRgba(static_cast<int>(channel(0)), static_cast<int>(channel(1)), static_cast<int>(channel(2)),
                            static_cast<int>(alpha));
        }
    }

    QRect _part;
    QSize _out;
    bool _inOrder;
    bool _direct;
    QImage _image;
    std::vector<std::uint32_t> _columns;
    std::vector<std::uint64_t> _columnSpan;
    std::vector<std::uint64_t> _rowSpan;
    std::vector<std::uint64_t> _sums;
    int _current = -1;
};

/// The output size for `part` asked at `scaled`: never larger than the part, within the budget.
QSize outputFor(QRect part, QSize scaled, qsizetype pixelBytes) {
    const QSize out = scaled.isEmpty() ? part.size() : scaled.boundedTo(part.size());
    return withinBudget(out, pixelBytes);
}

/// What one PNG reading holds; made by the caller, so that nothing of it is a local of the function
/// that libpng may jump out of.
struct PngReading {
    ~PngReading() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<std::uint8_t> row;
    std::unique_ptr<BoxScaler> scaler;
    PictureFailure failure = PictureFailure::unreadable;
};

/// Reads the picture into `reading.scaler`, its pixels expanded to 8-bit RGBA first; false on an error.
/// An interlaced picture is read pass by pass, each pass's pixels added where they lie.
bool readRows(PngReading& reading, PngInput& input, QSize scaled, QRect part) {
    if (setjmp(png_jmpbuf(reading.png))) return false;
    png_set_read_fn(reading.png, &input, readInput);
    png_read_info(reading.png, reading.info);
    const auto width = static_cast<int>(png_get_image_width(reading.png, reading.info));
    const auto height = static_cast<int>(png_get_image_height(reading.png, reading.info));
    if (width <= 0 || height <= 0) return false;
    const bool interlaced = png_get_interlace_type(reading.png, reading.info) != PNG_INTERLACE_NONE;
    png_set_expand(reading.png);
    png_set_scale_16(reading.png);
    png_set_gray_to_rgb(reading.png);
    png_set_add_alpha(reading.png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(reading.png, reading.info);
    const QRect from = part.isEmpty() ? QRect(0, 0, width, height) : part.intersected(QRect(0, 0, width, height));
    if (from.isEmpty()) return false;
    reading.row.resize(static_cast<std::size_t>(width) * 4);
    // Passes that come in any order are summed for every output pixel, unless each pixel is its own.
    const QSize direct = outputFor(from, scaled, 4);
    reading.scaler = std::make_unique<BoxScaler>(
        from, interlaced && direct != from.size() ? outputFor(from, scaled, BoxScaler::kScatteredPixelBytes) : direct,
        !interlaced);
    if (!reading.scaler->ok()) {
        reading.failure = PictureFailure::tooLarge;
        return false;
    }
    if (!interlaced) {
        // Rows below the part are not read at all.
        for (int y = 0; y <= from.bottom(); ++y) {
            png_read_row(reading.png, reading.row.data(), nullptr);
            reading.scaler->add(y, 0, 1, reading.row.data(), width);
        }
        return true;
    }
    // Without the library's interlace handling each pass comes as a small picture of its own.
    for (int pass = 0; pass < PNG_INTERLACE_ADAM7_PASSES; ++pass) {
        const auto columns = static_cast<int>(PNG_PASS_COLS(static_cast<png_uint_32>(width), pass));
        const auto rows = static_cast<int>(PNG_PASS_ROWS(static_cast<png_uint_32>(height), pass));
        if (columns == 0 || rows == 0) continue;
        for (int r = 0; r < rows; ++r) {
            png_read_row(reading.png, reading.row.data(), nullptr);
            reading.scaler->add(static_cast<int>(PNG_ROW_FROM_PASS_ROW(static_cast<png_uint_32>(r), pass)),
                                static_cast<int>(PNG_PASS_START_COL(pass)), 1 << PNG_PASS_COL_SHIFT(pass),
                                reading.row.data(), columns);
        }
    }
    return true;
}

PictureRead readPngRows(const QByteArray& bytes, QSize scaled, QRect part) {
    PngReading reading;
    reading.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, noWarnings);
    if (!reading.png) return {{}, PictureFailure::tooLarge};
    reading.info = png_create_info_struct(reading.png);
    if (!reading.info) return {{}, PictureFailure::tooLarge};
    PngInput input{&bytes};
    if (!readRows(reading, input, scaled, part) || !reading.scaler) return {{}, reading.failure};
    return {reading.scaler->finish(), PictureFailure::none};
}

bool isPng(const QByteArray& bytes) {
    return bytes.size() >= 8 && png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.constData()), 0, 8) == 0;
}

QSize upright(QSize stored, QImageIOHandler::Transformations transformation) {
    return transformation.testFlag(QImageIOHandler::TransformationRotate90) ? stored.transposed() : stored;
}

/// Averages `part` of a whole decoded picture onto `out`, a band of rows converted at a time as the
/// whole picture would be.
PictureRead boxScaled(const QImage& image, QRect part, QSize out) {
    BoxScaler scaler(part, out, true);
    if (!scaler.ok()) return {{}, PictureFailure::tooLarge};
    const int band = std::max(1, static_cast<int>((4 << 20) / (static_cast<qsizetype>(part.width()) * 4)));
    for (int top = part.top(); top <= part.bottom(); top += band) {
        const int rows = std::min(band, part.bottom() + 1 - top);
        const QImage strip =
            image.copy(part.left(), top, part.width(), rows).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (strip.isNull()) return {{}, PictureFailure::tooLarge};
        for (int y = 0; y < rows; ++y)
            scaler.addPremultiplied(top + y, part.left(), reinterpret_cast<const QRgb*>(strip.constScanLine(y)), part.width());
    }
    return {scaler.finish(), PictureFailure::none};
}

PictureRead premultiplied(QImage image) {
    if (image.format() != QImage::Format_ARGB32_Premultiplied) image.convertTo(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {{}, PictureFailure::tooLarge};
    return {std::move(image), PictureFailure::none};
}

/// Through the toolkit's readers, upright. A reader that scales as it decodes (JPEG) is asked for the
/// whole picture at the part's scale; any other decodes the picture whole, within the same budget as
/// its allocation limit, and the part is averaged down from it.
PictureRead readByToolkit(const QByteArray& bytes, QSize scaled, QRect part) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(static_cast<int>(kPictureBudgetBytes / (1024 * 1024)));
    const QSize stored = reader.size();
    const QImageIOHandler::Transformations transformation = reader.transformation();
    const QSize full = upright(stored, transformation);
    const bool tooLargeWhole = full.isValid() && static_cast<double>(full.width()) * full.height() * 4 > kPictureBudgetBytes;
    const PictureRead refused{{}, tooLargeWhole ? PictureFailure::tooLarge : PictureFailure::unreadable};
    if (reader.supportsOption(QImageIOHandler::ScaledSize) && full.isValid() && !full.isEmpty()) {
        const QRect whole(QPoint(0, 0), full);
        const QRect from = part.isEmpty() ? whole : part.intersected(whole);
        if (from.isEmpty()) return {{}, PictureFailure::unreadable};
        const QSize out = outputFor(from, scaled, 4);
        const double sx = static_cast<double>(out.width()) / from.width();
        const double sy = static_cast<double>(out.height()) / from.height();
        const QSize wholeOut = withinBudget(
            QSize(std::max(1, static_cast<int>(std::lround(full.width() * sx))),
                  std::max(1, static_cast<int>(std::lround(full.height() * sy)))),
            4);
        if (wholeOut != full) reader.setScaledSize(upright(wholeOut, transformation));
        QImage image = reader.read();
        if (image.isNull()) return refused;
        if (from != whole) {
            const double fx = static_cast<double>(image.width()) / full.width();
            const double fy = static_cast<double>(image.height()) / full.height();
            const QRect at = QRect(static_cast<int>(from.left() * fx), static_cast<int>(from.top() * fy),
                                   std::max(1, static_cast<int>(std::lround(from.width() * fx))),
                                   std::max(1, static_cast<int>(std::lround(from.height() * fy))))
                                 .intersected(image.rect());
            image = image.copy(at);
        }
        return premultiplied(std::move(image));
    }
    QImage image = reader.read();
    if (image.isNull()) return refused;
    // A picture is as large as its header says, which is what it was measured at.
    if (full.isValid() && !full.isEmpty() && image.size() != full) {
        image = image.scaled(withinBudget(full, 4), Qt::IgnoreAspectRatio, Qt::FastTransformation);
        if (image.isNull()) return {{}, PictureFailure::tooLarge};
    }
    const QRect whole = image.rect();
    const QRect from = part.isEmpty() ? whole : part.intersected(whole);
    if (from.isEmpty()) return {{}, PictureFailure::unreadable};
    const QSize out = outputFor(from, scaled, 4);
    // Palette, grey and 1-bit pixels are expanded before they are averaged, as for PNGs.
    if (from == whole && out == whole.size()) return premultiplied(image);
    return boxScaled(image, from, out);
}

}  // namespace

QSize withinBudget(QSize out, qsizetype bytesPerPixel, qsizetype budget) {
    if (out.isEmpty()) return out;
    const double bytes = static_cast<double>(out.width()) * out.height() * static_cast<double>(bytesPerPixel);
    if (bytes <= static_cast<double>(budget)) return out;
    const double factor = std::sqrt(static_cast<double>(budget) / bytes);
    QSize within(std::max(1, static_cast<int>(out.width() * factor)), std::max(1, static_cast<int>(out.height() * factor)));
    // A side held at one pixel leaves the other to take what is left.
    const qsizetype rowsFit = std::max<qsizetype>(1, budget / (bytesPerPixel * within.width()));
    within.setHeight(static_cast<int>(std::min<qsizetype>(within.height(), rowsFit)));
    const qsizetype columnsFit = std::max<qsizetype>(1, budget / (bytesPerPixel * within.height()));
    within.setWidth(static_cast<int>(std::min<qsizetype>(within.width(), columnsFit)));
    return within;
}

std::optional<QSize> pictureSizeOf(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!reader.canRead()) return std::nullopt;
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return std::nullopt;
    return upright(size, reader.transformation());
}

PictureRead readPicture(const QByteArray& bytes, QSize scaled, QRect part) {
    try {
        if (isPng(bytes)) {
            PictureRead png = readPngRows(bytes, scaled, part);
            if (!png.image.isNull() || png.failure == PictureFailure::tooLarge) return png;
        }
        return readByToolkit(bytes, scaled, part);
    } catch (const std::bad_alloc&) {
        return {{}, PictureFailure::tooLarge};
    }
}

}  // namespace oskel
