// Media rules: location, the SHA-256 digest of inline bytes, media types and renditions.

#include <algorithm>

#include "programs/genealogy/checks.hpp"

#include "genealogy/hex_digest.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/prelude/typed_kinds.hpp"
#include "programs/runtime/primitives.hpp"

namespace programs::genealogy {

using prelude::f_pg_has;
using prelude::f_pg_under;
using prelude::hasKind;

namespace {

void found(Value& findings, std::string_view code, const Value& path, std::string message) {
    findings.mutableItems().push_back(prelude::f_pg_found(Value::text(code), path, Value::text(message)));
}

// The sha256 digest node's stored digest: the second item of a tag-70104 seq of two items whose
// first is the bare text "sha256"; null when the digest names another algorithm or has another form.
const Value* sha256Digest(const Value& digest) {
    if (!hasKind(digest, "tagged")) return nullptr;
    const Value& tag = prelude::nodeItem(digest, 1);
    const Value& inner = prelude::nodeItem(digest, 2);
    if (!tag.isText() || tag.asText() != prelude::kHashTag || !hasKind(inner, "seq")) return nullptr;
    const List& items = prelude::seqItems(inner);
    if (items.size() != 2 || !hasKind(items[0], "text") || prelude::textOf(items[0]) != "sha256") return nullptr;
    return &items[1];
}

// Whether a bytes node's content has the stored digest (a node that must be a bytes node).
bool digestMatches(const Value& bytesNode, const Value& stored) {
    if (!hasKind(stored, "bytes")) return false;
    // Both sides as bytes: the runtime spells bytes in either case of hexadecimal.
    const Value expected = r_unhex(prelude::nodeItem(stored, 1));
    const Value& content = prelude::nodeItem(bytesNode, 1);
    if (!content.isText()) {
        r_unhex(content);  // the runtime's own error
        return false;
    }
    const hashes::Sha256Digest actual = detail::sha256OfHex(content.asText());
    const Bytes& e = expected.asBytes();
    return e.size() == actual.size() && std::equal(e.begin(), e.end(), actual.begin());
}

}  // namespace

void f_gn_digest(Value& findings, const Value& path, const Value& media) {
    const Value bytes = f_gn_get(media, "bytes");
    if (!hasKind(bytes, "bytes")) return;
    const Value digest = f_gn_get(media, "digest");
    const Value* stored = sha256Digest(digest);
    if (stored == nullptr || digestMatches(bytes, *stored)) return;
    found(findings, "digest-mismatch", f_pg_under(path, "digest"), "is not the sha256 of :bytes");
}

void f_gn_media_rules(Value& findings, const Index& index, const Value& block) {
    for (const Row& row : f_gn_members(f_gn_get(block, "media"))) {
        const Value path = f_pg_under(f_pg_under(Value::list(), "media"), row.key);
        const Value m = f_gn_once(row.payload);
        if (!f_pg_has(m, "bytes")) {
            if (!f_pg_has(m, "file") && !f_pg_has(m, "identifiers")) {
                found(findings, "media-unlocated", path, "no :bytes, no :file and no :identifiers");
            }
        } else if (!f_pg_has(m, "digest")) {
            found(findings, "digest-absent", path, ":bytes with no :digest");
        }
        f_gn_digest(findings, path, m);
        const Value type = f_gn_get(m, "media-type");
        if (hasKind(type, "text")) {
            const Split cut = f_gn_cut(prelude::textOf(type), U'/');
            if (!cut.found || cut.before.empty() || cut.after.empty()) {
                found(findings, "media-type-form", f_pg_under(path, "media-type"), "names no type and subtype");
            }
        }
        const std::string r = f_gn_ref(f_gn_get(m, "rendition-of"));
        if (r.empty()) continue;
        if (r == "media/" + row.key) {
            found(findings, "rendition-chain", path, "a rendition of itself");
        } else if (f_gn_first(index.renditions, r) >= 0) {
            found(findings, "rendition-chain", path, "a rendition of @" + r + ", which is itself a rendition");
        }
    }
    for (const TypedRef& ref : index.typedRefs) {
        if (ref.mediaLink && f_gn_first(index.renditions, f_gn_ref(ref.node)) >= 0) {
            found(findings, "rendition-linked", ref.path, "is a rendition, and its original is what to link");
        }
    }
}

}  // namespace programs::genealogy
