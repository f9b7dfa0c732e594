// Velto CBOR encode and decode (with its determinism check) beside Qt's QCborValue and libcbor,
// on one board-like document of about 1 MiB; and Velto text write and parse on the same document.
#include <benchmark/benchmark.h>

#include <cbor.h>

#include <QByteArray>
#include <QCborArray>
#include <QCborMap>
#include <QCborValue>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "velto/velto.hpp"

namespace {

using namespace velto;

VValuePtr text(std::string s) { return std::make_shared<VText>(std::move(s)); }
VValuePtr integer(std::int64_t n) { return std::make_shared<VInt>(n); }

// Many small card maps with texts, integers and symbols, and a few large byte strings.
VValuePtr makeDocument() {
    // The fixed seed makes repeated runs of one build measure the same document. Each draw
    // advances the one generator, so adding, removing or moving a draw changes all the content
    // drawn after it.
    std::mt19937 random(7);
    const char* words[] = {"plan", "idea", "draft", "review", "notes", "meeting", "budget", "sketch", "todo", "later"};
    const char* kinds[] = {"note", "task", "frame", "media", "ink", "shape"};
    // The moduli here and for the kinds are the array lengths, 10 and 6, written out by hand;
    // shortening an array without changing its modulus would index past its end.
    auto word = [&] { return std::string(words[random() % 10]); };
    std::vector<VValuePtr> cards;
    for (int i = 0; i < 7000; ++i) {
        std::vector<VValuePtr> tags;
        // The bound is drawn afresh at each test, so the tag count is not uniform: none with
        // chance 1/3, one with 2/3 * 2/3 = 4/9, two with 2/9. At t = 2 the test must fail, because
        // the remainder is at most 2.
        for (unsigned t = 0; t < random() % 3; ++t) tags.push_back(text(word()));
        // The ids keep one width, card_100000 to card_106999. For x and y the cast to a signed
        // type comes before the subtraction, so a remainder of 500 gives -1500 and does not wrap
        // as unsigned arithmetic would; both therefore run from -2000 to 1999.
        std::vector<MapEntry> card = {
            MapEntry("id", text("card_" + std::to_string(100000 + i))),
            MapEntry("kind", std::make_shared<VSymbol>(kinds[random() % 6])),
            MapEntry("x", integer(static_cast<std::int64_t>(random() % 4000) - 2000)),
            MapEntry("y", integer(static_cast<std::int64_t>(random() % 4000) - 2000)),
            MapEntry("w", integer(160 + static_cast<std::int64_t>(random() % 200))),
            MapEntry("h", integer(90 + static_cast<std::int64_t>(random() % 200))),
            MapEntry("title", text(word() + " " + word() + " " + std::to_string(i))),
            MapEntry("m", integer(1765000000000 + i * 1000)),
            MapEntry("by", text("dev_a1b2")),
            MapEntry("tags", std::make_shared<VSeq>(std::move(tags))),
            MapEntry("done", VBool::of(random() % 2 == 0)),
        };
        cards.push_back(std::make_shared<VMap>(std::move(card)));
    }
    std::vector<VValuePtr> assets;
    for (int a = 0; a < 4; ++a) {
        // Four blobs of 65,536 bytes put 262,144 bytes of incompressible content in the document,
        // about a quarter of its intended size. Each byte is the low eight bits of one draw.
        Bytes blob(64 * 1024);
        for (auto& b : blob) b = static_cast<std::uint8_t>(random());
        assets.push_back(std::make_shared<VBytes>(std::move(blob)));
    }
    return std::make_shared<VMap>(std::vector<MapEntry>{
        MapEntry("id", text("murn_home")),
        MapEntry("title", text("Home")),
        MapEntry("cards", std::make_shared<VSeq>(std::move(cards))),
        MapEntry("assets", std::make_shared<VSeq>(std::move(assets))),
        MapEntry("v", integer(1)),
    });
}

// Converts recursively, copying texts and bytes into Qt's own types, so that the encode benchmark
// starts from a finished Qt tree. Just the seven kinds that makeDocument produces are handled;
// adding another kind there without a case here ends the process through abort.
QCborValue toQt(const VValue& v) {
    switch (v.kind()) {
        case VKind::boolean: return QCborValue(v.as<VBool>()->value());
        case VKind::integer: return QCborValue(static_cast<qint64>(v.as<VInt>()->small()));
        case VKind::text: return QCborValue(QString::fromStdString(v.as<VText>()->value()));
        case VKind::bytes: {
            const auto& b = v.as<VBytes>()->value();
            return QCborValue(QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size())));
        }
        case VKind::symbol:
            // Both converters write a symbol as tag 70100 around its name, so Qt and libcbor are
            // given the same structure to encode.
            return QCborValue(QCborTag(70100), QCborValue(QString::fromStdString(v.as<VSymbol>()->name())));
        case VKind::seq: {
            QCborArray array;
            for (const auto& item : v.as<VSeq>()->items()) array.append(toQt(*item));
            return array;
        }
        case VKind::map: {
            QCborMap map;
            // QCborMap::insert replaces the value of a key it already holds, so repeated keys
            // would collapse into one entry. The maps built above have distinct keys.
            for (const auto& entry : v.as<VMap>()->entries()) map.insert(QString::fromStdString(entry.key()), toQt(*entry.value()));
            return map;
        }
        default: std::abort();
    }
}

// The caller receives one reference to the returned item and must release it or hand it to a
// container. Accepts the same seven kinds as toQt and aborts on others.
cbor_item_t* toLibcbor(const VValue& v) {
    switch (v.kind()) {
        case VKind::boolean: return cbor_build_bool(v.as<VBool>()->value());
        case VKind::integer: {
            const std::int64_t n = v.as<VInt>()->small();
            if (n >= 0) return cbor_build_uint64(static_cast<std::uint64_t>(n));
            // CBOR stores a negative n as -1 - n, which is the bitwise complement in two's
            // complement: -1 becomes 0 and -500 becomes 499. Complementing also avoids the
            // overflow that negating the smallest int64 would cause.
            return cbor_build_negint64(~static_cast<std::uint64_t>(n));
        }
        case VKind::text: {
            const auto& s = v.as<VText>()->value();
            return cbor_build_stringn(s.data(), s.size());
        }
        case VKind::bytes: {
            const auto& b = v.as<VBytes>()->value();
            return cbor_build_bytestring(b.data(), b.size());
        }
        case VKind::symbol: {
            const auto& s = v.as<VSymbol>()->name();
            cbor_item_t* tag = cbor_new_tag(70100);
            // The container takes a reference of its own, while cbor_move gives up the caller's
            // without freeing the item. Without it each nested item would keep an extra count and
            // outlive its parent. The array and map cases below rely on the same handover.
            cbor_tag_set_item(tag, cbor_move(cbor_build_stringn(s.data(), s.size())));
            return tag;
        }
        case VKind::seq: {
            const auto& items = v.as<VSeq>()->items();
            // A definite array has a fixed capacity, so it must be created with exactly the number
            // of items the loop pushes; the map below follows the same rule with its pairs.
            cbor_item_t* array = cbor_new_definite_array(items.size());
            for (const auto& item : items) cbor_array_push(array, cbor_move(toLibcbor(*item)));
            return array;
        }
        case VKind::map: {
            const auto& entries = v.as<VMap>()->entries();
            cbor_item_t* map = cbor_new_definite_map(entries.size());
            for (const auto& entry : entries) {
                cbor_map_add(map, cbor_pair{cbor_move(cbor_build_stringn(entry.key().data(), entry.key().size())),
                                            cbor_move(toLibcbor(*entry.value()))});
            }
            return map;
        }
        default: std::abort();
    }
}

// Members are initialised in declaration order, and later ones read earlier ones: bytes needs
// document, qtBytes needs bytes, and text needs textDocument. Reordering them would read members
// not yet constructed.
struct Fixture {
    VValuePtr document = makeDocument();
    Bytes bytes = encode(*document);
    QByteArray qtBytes{reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())};
    QCborValue qtValue = toQt(*document);
    cbor_item_t* libcborItem = toLibcbor(*document);
    VeltoDocument textDocument{VeltoHeader(0, "bench"), document};
    std::string text = formatDocument(textDocument);
};

// Built on the first call and then shared by all the benchmarks, which must leave it unchanged.
// Each one fetches it before its timed loop, so construction is not measured.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// Call this after the timed loop, when the iteration count is final. The CBOR benchmarks all pass
// the size of Velto's encoding, even if a library writes another length, so their rates compare as
// work on the same document.
void bytesProcessed(benchmark::State& state, std::size_t size) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void velto_encode(benchmark::State& state) {
    auto& f = fixture();
    // The returned buffer is a temporary that dies within the iteration, so allocating and freeing
    // the output both count in the time.
    for (auto _ : state) benchmark::DoNotOptimize(encode(*f.document));
    bytesProcessed(state, f.bytes.size());
}

void qt_encode(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(f.qtValue.toCbor());
    bytesProcessed(state, f.bytes.size());
}

void libcbor_encode(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        // cbor_serialize_alloc allocates a new buffer on each pass and leaves it to the caller.
        // Freeing it inside the loop keeps memory from growing with the iteration count and
        // charges libcbor for the release, as the Velto and Qt rows are charged for theirs.
        unsigned char* buffer = nullptr;
        std::size_t capacity = 0;
        benchmark::DoNotOptimize(cbor_serialize_alloc(f.libcborItem, &buffer, &capacity));
        std::free(buffer);
    }
    bytesProcessed(state, f.bytes.size());
}

// Decoding includes the check that the input is the deterministic encoding.
void velto_decode(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(decode(f.bytes));
    bytesProcessed(state, f.bytes.size());
}

void qt_decode(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(QCborValue::fromCbor(f.qtBytes));
    bytesProcessed(state, f.bytes.size());
}

// The same decode followed by a re-encode and comparison, the nearest Qt has to a determinism check.
void qt_decode_reencode_compare(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        const auto value = QCborValue::fromCbor(f.qtBytes);
        // toCbor finishes the whole output before the comparison starts, so this row pays for a
        // full decode, a full encode and a scan of the bytes.
        if (value.toCbor() != f.qtBytes) state.SkipWithError("Qt re-encoding differs");
    }
    bytesProcessed(state, f.bytes.size());
}

void libcbor_decode(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        cbor_load_result result;
        cbor_item_t* item = cbor_load(f.bytes.data(), f.bytes.size(), &result);
        if (!item) state.SkipWithError("libcbor failed");
        cbor_decref(&item);
    }
    bytesProcessed(state, f.bytes.size());
}

void libcbor_decode_reencode_compare(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        cbor_load_result result;
        cbor_item_t* item = cbor_load(f.bytes.data(), f.bytes.size(), &result);
        unsigned char* buffer = nullptr;
        std::size_t capacity = 0;
        // Loaded integers keep the width they were read with, so short forms are written back
        // short. This differs from the items toLibcbor builds, whose integers are fixed at 64
        // bits.
        const std::size_t length = cbor_serialize_alloc(item, &buffer, &capacity);
        // The length is tested first, so memcmp runs only when both buffers hold that many bytes.
        if (length != f.bytes.size() || std::memcmp(buffer, f.bytes.data(), length) != 0) {
            state.SkipWithError("libcbor re-encoding differs");
        }
        std::free(buffer);
        cbor_decref(&item);
    }
    bytesProcessed(state, f.bytes.size());
}

void velto_text_write(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(formatDocument(f.textDocument));
    // The text rows count text bytes, not CBOR bytes, so compare them with the CBOR rows by time
    // per iteration rather than by rate.
    bytesProcessed(state, f.text.size());
}

void velto_text_parse(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(parse(f.text));
    bytesProcessed(state, f.text.size());
}

BENCHMARK(velto_encode)->Unit(benchmark::kMillisecond);
BENCHMARK(qt_encode)->Unit(benchmark::kMillisecond);
BENCHMARK(libcbor_encode)->Unit(benchmark::kMillisecond);
BENCHMARK(velto_decode)->Unit(benchmark::kMillisecond);
BENCHMARK(qt_decode)->Unit(benchmark::kMillisecond);
BENCHMARK(qt_decode_reencode_compare)->Unit(benchmark::kMillisecond);
BENCHMARK(libcbor_decode)->Unit(benchmark::kMillisecond);
BENCHMARK(libcbor_decode_reencode_compare)->Unit(benchmark::kMillisecond);
BENCHMARK(velto_text_write)->Unit(benchmark::kMillisecond);
BENCHMARK(velto_text_parse)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // This first call builds the fixture before any benchmark runs, so the sizes can be printed
    // and the checks below made on the very data that is measured.
    auto& f = fixture();
    std::fprintf(stderr, "document: %zu CBOR bytes, %zu text bytes\n", f.bytes.size(), f.text.size());
    // The comparators must read our bytes, and our text must read back to the same bytes.
    if (QCborValue::fromCbor(f.qtBytes).toCbor() != f.qtBytes) std::fprintf(stderr, "note: Qt re-encodes differently\n");
    // Comparing encodings avoids a structural comparison of two value trees. A difference here
    // stops the program with status 1 before anything is measured, whereas a Qt difference above
    // only prints a note.
    if (encode(*parse(f.text).root()) != f.bytes) {
        std::fprintf(stderr, "text round trip changed the document\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
