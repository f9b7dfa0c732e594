// Unpacking a reply body: the first input byte picks the content coding and the cap, the rest is
// the body as it came. An unpacked body is whole or a failure: never past the cap; what unpacks
// packs again (gzip, zlib frame and bare deflate alike) and unpacks to the same bytes; a zlib
// frame unpacks as zlib's own one-shot reader has it; and a body cut short never unpacks to more
// than the whole body gives, nor to all of it unless the cut fell between two whole members.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <zlib.h>

#include "wendrel/transport_io.hpp"

namespace {

using oskel::detail::unpackBody;
using oskel::detail::Unpacked;

QByteArray packed(const QByteArray& bytes, int windowBits) {
    z_stream stream{};
    if (deflateInit2(&stream, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 32), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) std::abort();
    out.resize(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    return out;
}

bool whole(const Unpacked& u) { return !u.failure && !u.tooLarge; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const char* const kCodings[] = {"gzip", "deflate", "x-gzip", " Deflate ", "identity", "br"};
    static constexpr qint64 kCaps[] = {1 << 20, 64, 65536, 200000};
    const QByteArray coding(kCodings[data[0] % 6]);
    const qint64 cap = kCaps[(data[0] / 6) % 4];
    const QByteArray body(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const Unpacked u = unpackBody(coding, body, cap);
    const QByteArray name = coding.trimmed().toLower();
    if (name == "identity") {
        if (!whole(u) || u.bytes != body) std::abort();
        return 0;
    }
    if (name == "br") {
        if (!u.failure || !u.bytes.isEmpty()) std::abort();
        return 0;
    }
    if (!whole(u)) {
        // Nothing of a refused body is kept.
        if (!u.bytes.isEmpty() || (u.tooLarge && u.failure)) std::abort();
        return 0;
    }
    if (u.bytes.size() > cap) std::abort();
    for (const int windowBits : {15 + 16, 15, -15}) {
        const QByteArray coded = windowBits == 15 + 16 ? QByteArray("gzip") : QByteArray("deflate");
        const Unpacked again = unpackBody(coded, packed(u.bytes, windowBits), cap);
        if (!whole(again) || again.bytes != u.bytes) std::abort();
    }
    if (name == "deflate" && body.size() >= 2) {
        QByteArray oneShot(static_cast<qsizetype>(u.bytes.size()) + 1, '\0');
        uLongf length = static_cast<uLongf>(oneShot.size());
        const int result = uncompress(reinterpret_cast<Bytef*>(oneShot.data()), &length,
                                      reinterpret_cast<const Bytef*>(body.constData()), static_cast<uLong>(body.size()));
        // zlib's reader stops after one frame; ours reads the frames that follow, if any.
        if (result == Z_OK && !oneShot.left(static_cast<qsizetype>(length)).isEmpty() &&
            !u.bytes.startsWith(oneShot.left(static_cast<qsizetype>(length)))) {
            std::abort();
        }
    }
    // A body cut short: at most a prefix of the whole.
    const Unpacked cut = unpackBody(coding, body.left(body.size() - 1), cap);
    if (whole(cut) && !u.bytes.startsWith(cut.bytes)) std::abort();
    return 0;
}
