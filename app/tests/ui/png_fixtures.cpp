/*
 * Makes the bytes of test pictures in memory. PNGs go through libpng row by row, with the caller's
 * fill function supplying each row and a callback collecting the output; an error inside libpng
 * ends the writing and reaches the caller as an exception. JPEGs are encoded by Qt and then given
 * an orientation tag, and the WebP is a bare header that states a size but carries no pixels.
 */
#include "png_fixtures.hpp"

#include <QBuffer>
#include <QImage>

#include <png.h>

#include <csetjmp>
#include <stdexcept>

namespace oskel::testing {
namespace {

void appendOutput(png_structp png, png_bytep data, png_size_t length) {
    static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length));
}

// Memory needs no flushing, but with a null here libpng may fall back to its own flush, which
// takes the output pointer for a FILE.
void noFlush(png_structp) {}

// Lives in the caller's frame, so the libpng structures and the row buffer are released whether
// writing succeeds or fails.
struct Writing {
    ~Writing() { png_destroy_write_struct(&png, info ? &info : nullptr); }
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<std::uint8_t> row;
};

bool write(Writing& w, QByteArray& out, int width, int height, PngForm form, const PngRowFill& fill,
           const std::vector<std::uint8_t>& palette) {
    // libpng reports errors by jumping back here, so this must come before the calls that can
    // fail.
    if (setjmp(png_jmpbuf(w.png))) return false;
    png_set_write_fn(w.png, &out, appendOutput, noFlush);
    // Quick to make: the pictures are mostly alike rows.
    png_set_compression_level(w.png, 1);
    png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), form.bitDepth,
                 form.colourType, form.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (form.colourType == PNG_COLOR_TYPE_PALETTE) {
        std::vector<png_color> colours;
        // Takes whole triples only: 48 bytes give 16 colours, and one or two bytes left over are
        // ignored.
        for (std::size_t i = 0; i + 2 < palette.size(); i += 3) colours.push_back({palette[i], palette[i + 1], palette[i + 2]});
        png_set_PLTE(w.png, w.info, colours.data(), static_cast<int>(colours.size()));
    }
    png_write_info(w.png, w.info);
    // Rows are packed, so 37 pixels of 1 bit take 5 bytes. The buffer is not cleared between rows,
    // so fill must write all of it.
    w.row.assign(png_get_rowbytes(w.png, w.info), 0);
    // Adam7 has seven passes and libpng picks each pass's pixels from full rows. Fill therefore
    // runs seven times for each row and must give the same samples every time.
    const int passes = form.interlaced ? png_set_interlace_handling(w.png) : 1;
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < height; ++y) {
            fill(y, w.row.data());
            png_write_row(w.png, w.row.data());
        }
    }
    png_write_end(w.png, w.info);
    return true;
}

}  // namespace

QByteArray pngOf(int width, int height, PngForm form, const PngRowFill& fill, const std::vector<std::uint8_t>& palette) {
    Writing w;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    w.info = png_create_info_struct(w.png);
    QByteArray out;
    if (!write(w, out, width, height, form, fill, palette)) throw std::runtime_error("the test picture could not be made");
    return out;
}

QByteArray orientedJpeg(QSize stored, int orientation) {
    QImage image(stored, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < stored.height(); ++y)
        for (int x = 0; x < stored.width() / 2; ++x) image.setPixel(x, y, qRgb(255, 0, 0));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    // APP1: "Exif", a big-endian TIFF header and one IFD entry, the orientation as a short.
    const unsigned char exif[] = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1,
                                  0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, static_cast<unsigned char>(orientation), 0, 0, 0, 0, 0, 0};
    // The segment goes right after the two-byte start marker. Its length, 0x22, is 34: the array's
    // 36 bytes without the marker's two.
    return jpeg.left(2) + QByteArray(reinterpret_cast<const char*>(exif), sizeof exif) + jpeg.mid(2);
}

QByteArray webpHeader(int side) {
    QByteArray chunk("VP8X", 4);
    auto le = [](QByteArray& to, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) to.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    // Its length, no flags, then the canvas's width and height less one, in three bytes each.
    le(chunk, 10, 4), le(chunk, 0, 4), le(chunk, static_cast<std::uint32_t>(side - 1), 3),
        le(chunk, static_cast<std::uint32_t>(side - 1), 3);
    QByteArray bytes("RIFF", 4);
    // RIFF counts what follows this field: 4 for "WEBP" and 18 for the chunk, so 22.
    le(bytes, static_cast<std::uint32_t>(4 + chunk.size()), 4);
    return bytes + QByteArray("WEBP", 4) + chunk;
}

}  // namespace oskel::testing
