// The server's board document: Base64 text of Velto CBOR, read as the server-backed store reads it
// (canonical Base64, the Velto decoder, the bridge to store values, the board reader). Any text
// gives a board or a WendrelException; a board sends a document that reads back as the same board,
// and that document reads and writes to itself.
//
// Input: the first byte chooses how the rest is used: even, as CBOR bytes sent in Base64; odd, as
// the document text itself.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <QByteArray>

#include "read_write.hpp"
#include "sync/wendrel_oskel_store.hpp"
#include "wendrel/wendrel_exception.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace oskel;
    if (size == 0) return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const std::string text = data[0] % 2 == 0 ? rest.toBase64().toStdString() : rest.toStdString();
    std::optional<OskelBoard> board;
    try {
        board = _decodeBoardDocument(text);
    } catch (const WendrelException&) {
        return 0;
    }
    fuzzing::checkBoardRoundTrip(*board);
    std::string sent;
    try {
        sent = _encodeBoardDocument(*board);
    } catch (const WendrelException& e) {
        // Only a document past the server's limit is refused.
        if (e.code() != "too-large") std::abort();
        return 0;
    }
    const OskelBoard back = _decodeBoardDocument(sent);
    if (!(back.toVelto() == board->toVelto()) || _encodeBoardDocument(back) != sent) std::abort();
    return 0;
}
