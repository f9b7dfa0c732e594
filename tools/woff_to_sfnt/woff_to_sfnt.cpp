// Unpacks a WOFF 1.0 font into the plain font file it was made from, so that the application's
// resources hold a font the toolkit reads where it lies instead of inflating its tables at every
// start. `woff_to_sfnt in.woff out.ttf`.
#include <QByteArray>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// Does no bounds check, like be16: the caller must first know that the bytes from `at` on exist.
std::uint32_t be32(const QByteArray& d, qsizetype at) {
    return qFromBigEndian<std::uint32_t>(reinterpret_cast<const uchar*>(d.constData()) + at);
}

std::uint16_t be16(const QByteArray& d, qsizetype at) {
    return qFromBigEndian<std::uint16_t>(reinterpret_cast<const uchar*>(d.constData()) + at);
}

void put32(QByteArray& d, std::uint32_t v) {
    uchar b[4];
    qToBigEndian(v, b);
    d.append(reinterpret_cast<const char*>(b), 4);
}

void put16(QByteArray& d, std::uint16_t v) {
    uchar b[2];
    qToBigEndian(v, b);
    d.append(reinterpret_cast<const char*>(b), 2);
}

// One entry of the WOFF table directory: offset counts from the start of the WOFF file, compressed
// is the size stored there, and length is the size once inflated.
struct Table {
    std::uint32_t tag, offset, compressed, length, checksum;
};

int fail(const char* why) {
    std::fprintf(stderr, "woff_to_sfnt: %s\n", why);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return fail("usage: woff_to_sfnt in.woff out.ttf");
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) return fail("cannot read the input");
    const QByteArray woff = in.readAll();
    constexpr qsizetype kHeader = 44, kEntry = 20;
    // The size test comes first, so the header reads here and below stay inside the data.
    if (woff.size() < kHeader || be32(woff, 0) != 0x774F4646) return fail("not a WOFF 1.0 font");
    const std::uint32_t flavor = be32(woff, 4);
    const std::uint16_t count = be16(woff, 12);
    if (woff.size() < kHeader + kEntry * count) return fail("table directory cut short");
    std::vector<Table> tables;
    for (std::uint16_t i = 0; i < count; ++i) {
        const qsizetype e = kHeader + kEntry * i;
        Table t{be32(woff, e), be32(woff, e + 4), be32(woff, e + 8), be32(woff, e + 12), be32(woff, e + 16)};
        // Widening before the sum keeps two large 32-bit values from wrapping past the check. With
        // compressed never above length, equal sizes mean stored as is and a smaller one means
        // zlib data.
        if (qsizetype(t.offset) + qsizetype(t.compressed) > woff.size() || t.compressed > t.length)
            return fail("a table lies outside the file");
        tables.push_back(t);
    }
    // The records are ordered by tag; the tables keep the order they had in the original file.
    std::sort(tables.begin(), tables.end(), [](const Table& a, const Table& b) { return a.tag < b.tag; });
    // These point into `tables`, which must not be sorted or grown from here on.
    std::vector<const Table*> byPlace;
    for (const Table& t : tables) byPlace.push_back(&t);
    std::sort(byPlace.begin(), byPlace.end(), [](const Table* a, const Table* b) { return a->offset < b->offset; });
    // Finds the largest power of two within count, for the header's search fields: 10 tables give
    // power 8 and log 3, written as 128, 3 and 32.
    std::uint16_t power = 1, log = 0;
    while (power * 2 <= count) power *= 2, ++log;
    QByteArray out;
    put32(out, flavor);
    put16(out, count);
    put16(out, static_cast<std::uint16_t>(power * 16));
    put16(out, log);
    put16(out, static_cast<std::uint16_t>(count * 16 - power * 16));
    std::vector<std::uint32_t> placed(tables.size());
    // Table data starts after the 12-byte header and the 16-byte records: at 172 for 10 tables.
    std::uint32_t at = 12 + 16 * count;
    for (const Table* t : byPlace) {
        // Walks in file order but stores each position under the table's index in tag order, which
        // the record loop uses.
        placed[static_cast<std::size_t>(t - tables.data())] = at;
        // Rounds up to a multiple of four, so a table of 10 bytes takes 12.
        at += (t->length + 3) & ~3u;
    }
    for (std::size_t i = 0; i < tables.size(); ++i) {
        put32(out, tables[i].tag);
        put32(out, tables[i].checksum);
        put32(out, placed[i]);
        put32(out, tables[i].length);
    }
    // Must follow the same order and padding as the loop that assigned the positions, or the
    // records would point to the wrong bytes.
    for (const Table* t : byPlace) {
        QByteArray data = woff.mid(t->offset, t->compressed);
        if (t->compressed < t->length) {
            // zlib data; qUncompress wants the inflated length in front.
            QByteArray framed;
            put32(framed, t->length);
            data = qUncompress(framed + data);
            // A failed inflation yields an empty array, which this catches too, since length is
            // above zero here.
            if (data.size() != qsizetype(t->length)) return fail("a table does not inflate to its length");
        }
        out += data;
        // Pads 10 bytes with 2 zeros and 12 bytes with none.
        out.append(QByteArray((4 - data.size() % 4) % 4, '\0'));
    }
    // Opened only once the whole font is built, so a bad table leaves an existing output file
    // untouched.
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size()) return fail("cannot write the output");
    return 0;
}
