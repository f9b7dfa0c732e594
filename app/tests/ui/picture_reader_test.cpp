// Pictures decoded from their bytes: within one picture's budget whatever their size, interlaced
// ones as their plain twins, upright by their orientation, and averaged in their colours when scaled
// whatever their kind of pixels.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <png.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "png_fixtures.hpp"
#include "ui/chrome/picture_reader.hpp"

namespace oskel {
namespace {

using testing::PngForm;
using testing::pngOf;

/// A sample of `depth` bits for each pixel and channel, the same on every call.
int sampleAt(int x, int y, int channel, int depth) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u ^
                      static_cast<std::uint32_t>(channel + 1) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return static_cast<int>(h & ((1u << depth) - 1));
}

/// Packs the row's samples as PNG stores them.
testing::PngRowFill packedRows(int width, int channels, int depth) {
    return [=](int y, std::uint8_t* row) {
        const int samples = width * channels;
        if (depth == 16) {
            for (int i = 0; i < samples; ++i) {
                const int v = sampleAt(i / channels, y, i % channels, 16);
                row[2 * i] = static_cast<std::uint8_t>(v >> 8);
                row[2 * i + 1] = static_cast<std::uint8_t>(v);
            }
            return;
        }
        const int perByte = 8 / depth;
        std::fill(row, row + (samples * depth + 7) / 8, 0);
        for (int i = 0; i < samples; ++i) {
            const int v = sampleAt(i / channels, y, i % channels, depth);
            row[i / perByte] |= static_cast<std::uint8_t>(v << (8 - depth * (i % perByte + 1)));
        }
    };
}

/// A palette of `count` colours, each unlike the others.
std::vector<std::uint8_t> paletteOf(int count) {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(static_cast<std::uint8_t>(i * 255 / std::max(1, count - 1)));
        out.push_back(static_cast<std::uint8_t>((i * 97) % 256));
        out.push_back(static_cast<std::uint8_t>(255 - (i * 53) % 256));
    }
    return out;
}

struct Form {
    const char* name;
    PngForm png;
    int channels;
};

const Form kForms[] = {
    {"palette, 8-bit", {PNG_COLOR_TYPE_PALETTE, 8}, 1}, {"palette, 4-bit", {PNG_COLOR_TYPE_PALETTE, 4}, 1},
    {"palette, 1-bit", {PNG_COLOR_TYPE_PALETTE, 1}, 1}, {"grey, 1-bit", {PNG_COLOR_TYPE_GRAY, 1}, 1},
    {"grey, 8-bit", {PNG_COLOR_TYPE_GRAY, 8}, 1},       {"grey, 16-bit", {PNG_COLOR_TYPE_GRAY, 16}, 1},
    {"RGBA, 8-bit", {PNG_COLOR_TYPE_RGBA, 8}, 4},
};

/// The picture of `form`; a large one repeats sixteen rows, which is quicker to make.
QByteArray formPicture(const Form& form, int width, int height, bool interlaced) {
    PngForm png = form.png;
    png.interlaced = interlaced;
    testing::PngRowFill fill = packedRows(width, form.channels, png.bitDepth);
    if (static_cast<qint64>(width) * height > 1'000'000) {
        auto rows = std::make_shared<std::vector<std::vector<std::uint8_t>>>();
        const std::size_t bytes = (static_cast<std::size_t>(width) * form.channels * png.bitDepth + 7) / 8;
        for (int y = 0; y < 16; ++y) {
            rows->emplace_back(bytes);
            fill(y, rows->back().data());
        }
        fill = [rows](int y, std::uint8_t* row) { std::copy((*rows)[y % 16].begin(), (*rows)[y % 16].end(), row); };
    }
    return pngOf(width, height, png, fill,
                 png.colourType == PNG_COLOR_TYPE_PALETTE ? paletteOf(1 << png.bitDepth) : std::vector<std::uint8_t>{});
}

/// The largest difference of any channel between two images of one size.
int largestDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return 256;
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return most;
}

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The one named budget, held on both sides.
TEST(PictureReader, TheBudgetShrinksWhatWouldNotFitAndNothingElse) {
    const struct {
        QSize asked;
        QSize within;
    } cases[] = {
        {{4096, 8192}, {4096, 8192}},      // exactly the budget at 4 bytes a pixel
        {{4096, 8193}, {4095, 8192}},      // one row more
        {{1, 40'000'000}, {1, 33'554'432}},  // a side held at one pixel
        {{40'000'000, 1}, {33'554'432, 1}},
        {{0, 10}, {0, 10}},
    };
    for (const auto& c : cases) {
        const QSize within = withinBudget(c.asked, 4);
        EXPECT_EQ(within, c.within) << c.asked.width() << " x " << c.asked.height();
        EXPECT_LE(static_cast<qsizetype>(within.width()) * within.height() * 4, kPictureBudgetBytes);
    }
}

// A small, very tall picture asked for whole comes within the budget, its proportions kept.
TEST(PictureReader, ATallPictureIsDecodedWithinTheBudget) {
    constexpr int kWidth = 400, kHeight = 100'000;
    // Thirds: black, a colour, white.
    const QByteArray bytes = pngOf(kWidth, kHeight, {PNG_COLOR_TYPE_RGB, 8}, [](int y, std::uint8_t* row) {
        const std::uint8_t colour[3] = {y < kHeight / 3 ? std::uint8_t(0) : y < 2 * kHeight / 3 ? std::uint8_t(128) : std::uint8_t(255),
                                        y < kHeight / 3 ? std::uint8_t(0) : y < 2 * kHeight / 3 ? std::uint8_t(64) : std::uint8_t(255),
                                        y < kHeight / 3 ? std::uint8_t(0) : y < 2 * kHeight / 3 ? std::uint8_t(32) : std::uint8_t(255)};
        for (int x = 0; x < kWidth; ++x) std::copy(colour, colour + 3, row + 3 * x);
    });
    for (const QSize asked : {QSize(), QSize(kWidth, kHeight)}) {
        const PictureRead read = readPicture(bytes, asked);
        ASSERT_FALSE(read.image.isNull());
        EXPECT_LE(read.image.sizeInBytes(), kPictureBudgetBytes);
        EXPECT_NEAR(double(read.image.height()) / read.image.width(), double(kHeight) / kWidth, 1.0);
        EXPECT_EQ(read.image.pixel(read.image.width() / 2, read.image.height() / 2), qRgb(128, 64, 32));
    }
    // A part comes at the part's own size, its pixels those of the part.
    const PictureRead part = readPicture(bytes, QSize(), QRect(100, 60'000, 200, 300));
    ASSERT_EQ(part.image.size(), QSize(200, 300));
    EXPECT_EQ(part.image.pixel(0, 0), qRgb(128, 64, 32));
}

/// Reads the picture with room for what the process holds and a little more, not for the picture's
/// image; exits with 0 when it was refused as too large.
void readWithoutRoom(const QByteArray& bytes) {
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    const rlim_t room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (24 << 20);
    const rlimit limit{room, room};
    setrlimit(RLIMIT_AS, &limit);
    const PictureRead read = readPicture(bytes, QSize());
    std::_Exit(read.image.isNull() && read.failure == PictureFailure::tooLarge ? 0 : 1);
}

// A picture whose image cannot be had is refused as too large, not written into nothing.
TEST(PictureReader, AnImageThatCannotBeHadIsRefused) {
    const QByteArray bytes = pngOf(4000, 4000, {PNG_COLOR_TYPE_GRAY, 8}, [](int, std::uint8_t* row) { std::fill(row, row + 4000, 7); });
    // In a process of its own, so that nothing another test left in memory decides the room.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(readWithoutRoom(bytes), ::testing::ExitedWithCode(0), "");
}

// A picture no reader can decode within the budget says so, apart from bytes that are no picture.
TEST(PictureReader, APictureBeyondTheBudgetIsToldApartFromOneThatIsNone) {
    const struct {
        const char* name;
        QByteArray bytes;
        PictureFailure failure;
    } cases[] = {
        {"a WebP of 16,000 x 16,000", testing::webpHeader(16'000), PictureFailure::tooLarge},
        {"words", QByteArray("not a picture"), PictureFailure::unreadable},
        {"a PNG signature and nothing", QByteArray("\x89PNG\r\n\x1a\n", 8), PictureFailure::unreadable},
    };
    for (const auto& c : cases) {
        const PictureRead read = readPicture(c.bytes, QSize(400, 300));
        EXPECT_TRUE(read.image.isNull()) << c.name;
        EXPECT_EQ(read.failure, c.failure) << c.name;
    }
}

// Every form of interlaced picture decodes pixel for pixel as the same picture stored plainly, whole,
// scaled and in part; whole, as the toolkit's own reader decodes it.
TEST(PictureReader, InterlacedPicturesDecodeAsTheirPlainTwins) {
    // Odd sizes, so that every pass has a ragged edge.
    constexpr int kWidth = 37, kHeight = 29;
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        const QByteArray plain = formPicture(form, kWidth, kHeight, false);
        const QByteArray adam7 = formPicture(form, kWidth, kHeight, true);
        const struct {
            QSize scaled;
            QRect part;
        } asks[] = {{{}, {}}, {{13, 9}, {}}, {{}, {5, 3, 20, 16}}, {{7, 5}, {5, 3, 20, 16}}};
        for (const auto& ask : asks) {
            const PictureRead a = readPicture(adam7, ask.scaled, ask.part);
            const PictureRead b = readPicture(plain, ask.scaled, ask.part);
            ASSERT_FALSE(a.image.isNull());
            EXPECT_EQ(a.image, b.image) << ask.scaled.width() << " x " << ask.scaled.height();
        }
        const QImage toolkit = QImage::fromData(adam7).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // 16-bit samples may round the other way.
        EXPECT_LE(largestDifference(readPicture(adam7, {}).image, toolkit), 1);
    }
}

// A large interlaced picture is shown at a tenth and whole, within the budget.
TEST(PictureReader, LargeInterlacedPicturesAreShown) {
    constexpr int kSide = 6000;
    for (const Form& form : {kForms[2], kForms[4]}) {
        SCOPED_TRACE(form.name);
        const QByteArray adam7 = formPicture(form, kSide, kSide, true);
        const PictureRead tenth = readPicture(adam7, QSize(kSide / 10, kSide / 10));
        ASSERT_EQ(tenth.image.size(), QSize(kSide / 10, kSide / 10));
        EXPECT_EQ(tenth.image, readPicture(formPicture(form, kSide, kSide, false), QSize(kSide / 10, kSide / 10)).image);
        const PictureRead whole = readPicture(adam7, QSize());
        ASSERT_FALSE(whole.image.isNull());
        EXPECT_LE(whole.image.sizeInBytes(), kPictureBudgetBytes);
    }
}

// A photo is measured as it is shown: on its side, it is as tall as it is drawn.
TEST(PictureReader, APictureIsMeasuredUpright) {
    const QSize stored(400, 300);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const QByteArray bytes = testing::orientedJpeg(stored, orientation);
        const QSize upright = orientation >= 5 ? stored.transposed() : stored;
        EXPECT_EQ(pictureSizeOf(bytes), std::optional<QSize>(upright));
        EXPECT_EQ(readPicture(bytes, QSize()).image.size(), upright);
        EXPECT_EQ(readPicture(bytes, upright / 4).image.size(), upright / 4);
    }
}

// Scaled down, palette, grey and 1-bit pictures come out as the average of their colours, not in
// their own few colours.
TEST(PictureReader, ScaledPicturesAreAveragesOfTheirColours) {
    constexpr int kWidth = 200, kHeight = 160, kBox = 10;
    const Form forms[] = {kForms[0], kForms[1], kForms[2], kForms[3], kForms[4]};
    std::vector<std::pair<std::string, QByteArray>> pictures;
    for (const Form& form : forms) pictures.emplace_back(form.name, formPicture(form, kWidth, kHeight, false));
    {
        // The toolkit's readers, for another format with a palette.
        QImage indexed(kWidth, kHeight, QImage::Format_Indexed8);
        QList<QRgb> colours;
        const std::vector<std::uint8_t> palette = paletteOf(16);
        for (int i = 0; i < 16; ++i) colours.push_back(qRgb(palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]));
        indexed.setColorTable(colours);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) indexed.setPixel(x, y, static_cast<uint>(sampleAt(x, y, 0, 4)));
        pictures.emplace_back("BMP, palette", encoded(indexed, "BMP"));
    }
    for (const auto& [name, bytes] : pictures) {
        SCOPED_TRACE(name);
        const QImage source = QImage::fromData(bytes).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(source.size(), QSize(kWidth, kHeight));
        const QImage scaled = readPicture(bytes, QSize(kWidth / kBox, kHeight / kBox)).image;
        ASSERT_EQ(scaled.size(), QSize(kWidth / kBox, kHeight / kBox));
        int most = 0;
        for (int by = 0; by < scaled.height(); ++by)
            for (int bx = 0; bx < scaled.width(); ++bx) {
                int sums[3] = {0, 0, 0};
                for (int y = by * kBox; y < (by + 1) * kBox; ++y)
                    for (int x = bx * kBox; x < (bx + 1) * kBox; ++x) {
                        const QRgb p = source.pixel(x, y);
                        sums[0] += qRed(p);
                        sums[1] += qGreen(p);
                        sums[2] += qBlue(p);
                    }
                const QRgb got = scaled.pixel(bx, by);
                const int n = kBox * kBox;
                most = std::max({most, std::abs(qRed(got) - sums[0] / n), std::abs(qGreen(got) - sums[1] / n),
                                 std::abs(qBlue(got) - sums[2] / n)});
            }
        EXPECT_LE(most, 2);
    }
}

}  // namespace
}  // namespace oskel
