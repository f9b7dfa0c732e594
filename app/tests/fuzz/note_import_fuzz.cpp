// HTML and plain text of notes: any text converts, and the note stays savable: its stored bytes
// read back as a body whose bytes are the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <hollet_store/cbor/canonical_cbor.hpp>

#include "model/note_body.hpp"

namespace {

void checkStoredForm(const oskel::NoteBody& body) {
    const oskel::NoteBody again(hollet::decodeCanonicalCbor(body.bytes()));
    if (again.bytes() != body.bytes()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Notes only ever receive well-formed UTF-8 (decoded text values, clipboard text).
    if (!hollet::isWellFormedUtf8(text)) return 0;
    const oskel::NoteBody html = oskel::NoteBody::fromHtml(text);
    (void)html.paragraphs();
    (void)html.searchText();
    const oskel::NoteBody plain = oskel::NoteBody::fromText(text, html);
    (void)plain.isEmpty();
    checkStoredForm(html);
    checkStoredForm(plain);
    return 0;
}
