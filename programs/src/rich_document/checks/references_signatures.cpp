// The references group's signature step: each entry's shape, and whether its :covers digest is
// the digest of the covered document, that is the host's document without this block's signatures.

#include <unordered_map>

#include "programs/codec/codec.hpp"
#include "programs/hashes/hashes.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/prelude/typed_kinds.hpp"
#include "programs/rich_document/walk.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/primitives.hpp"
#include "rich_document/checks/hash_node.hpp"
#include "rich_document/checks/references.hpp"
#include "rich_document/nodes.hpp"

namespace programs::rich_document::references {

using detail::isKind;
using prelude::f_pg_get;
using prelude::f_pg_unwrap;

namespace {

// The empty path of the document itself, which f_rd_key extends by one step; a function-local
// static lets it be returned by reference.
const Value& root() {
    static const Value empty = Value::list();
    return empty;
}

// One annotation layer as written: its parts, so the layer can be rebuilt around a new value.
struct Layer {
    Value kind, tag, contentKind, annotations;
};

// The block without its `signatures` member, its annotation layers kept as written.
Value bare(const Value& value) {
    // Layers are collected from the outermost inwards, which fixes the order in which they must be
    // put back.
    std::vector<Layer> layers;
    Value current = value;
    // Runs one turn past the limit so the two cases can be told apart. A block under exactly the
    // limit leaves the loop when its map is met; a further annotation layer on that last turn
    // returns the value untouched.
    for (std::size_t i = 0; i <= prelude::kUnwrapLayerLimit; ++i) {
        if (!isKind(current, "tagged")) break;
        const Value& tag = prelude::nodeItem(current, 1);
        const Value& content = prelude::nodeItem(current, 2);
        if (!tag.isText() || tag.asText() != prelude::kAnnotationTag || !isKind(content, "seq")) break;
        const List& items = detail::payload(content);
        if (items.size() != 2) break;
        if (i == prelude::kUnwrapLayerLimit) return value;  // under more layers than are read
        layers.push_back({current.items()[0], tag, content.items()[0], items[0]});
        // Copied first, because items points into current.
        const Value next = items[1];
        current = next;
    }
    // Something other than a map has no signatures member to remove, so it goes back with its
    // layers as it came.
    if (!isKind(current, "map")) return value;
    List kept;
    for (const Value& entry : prelude::mapEntries(current)) {
        // Every entry with this key is dropped, and the others keep their order.
        if (!detail::isTextKey(prelude::nodeItem(entry, 0), "signatures")) kept.push_back(entry);
    }
    Value out = Value::list({current.items()[0], Value::list(std::move(kept))});
    // Rebuilt from the inside out. With layers A and B collected in that order, the reverse loop
    // wraps the map in B first and then in A, giving A(B(map)) as written.
    for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
        out = Value::list({layer->kind, layer->tag, Value::list({layer->contentKind, Value::list({layer->annotations, out})})});
    }
    return out;
}

// The host's document with the checked block's signatures left out.
Value covered(const Value& argumentMap) {
    // This is the whole document of the request, not the block in run.document; name tells which
    // of its entries is the block being checked.
    const Value document = f_pg_get(argumentMap, "document");
    if (!isKind(document, "map")) return document;
    const Value name = f_pg_get(argumentMap, "name");
    // Without a name no entry can be singled out, so the document is returned whole. An absent
    // document was already returned as it is, for Identity to recognise.
    if (!isKind(name, "text")) return document;
    List entries;
    for (const Value& entry : prelude::mapEntries(document)) {
        if (detail::isTextKey(prelude::nodeItem(entry, 0), detail::textOf(name))) {
            entries.push_back(node::pair(prelude::nodeItem(entry, 0), bare(prelude::nodeItem(entry, 1))));
        } else {
            entries.push_back(entry);
        }
    }
    return Value::list({document.items()[0], Value::list(std::move(entries))});
}

// Answers what digest the covered document has under a given name. Signatures may use different
// digests, so the encoding is kept apart from the digests and is made once for all of them.
class Identity {
public:
    explicit Identity(const Value& argumentMap) : _argumentMap(argumentMap) {}

    // The hex digest of the covered value under a canonical digest name, computed once per name;
    // "" when the host gives no document, which no digest matches.
    const std::string& of(std::string_view digestName) {
        auto found = _digests.find(std::string(digestName));
        if (found != _digests.end()) return found->second;
        // Three states: unset means not encoded yet, null means there is no document, and anything
        // else is the encoding. Keeping the null avoids building the covered value again for each
        // name.
        if (!_encoded) {
            const Value value = covered(_argumentMap);
            _encoded = prelude::isAbsent(value) ? Value() : encoder::f_encode(value);
        }
        if (_encoded->isNull()) return _digests.emplace(std::string(digestName), std::string()).first->second;
        const Value digest = hashes::f_hs_digest(Value::text(digestName), *_encoded);
        // The returned reference outlives later insertions, since an unordered_map keeps its
        // elements in place.
        return _digests.emplace(std::string(digestName), std::string(r_hex(digest).asText())).first->second;
    }

private:
    Value _argumentMap;
    std::optional<Value> _encoded;
    std::unordered_map<std::string, std::string> _digests;
};

// Reports on the shape of one signature and returns whether its :covers is accepted. The two are
// separate: a finding about :algorithm, :key, :value or :by does not by itself make the result
// false.
bool entry(Run& run, Identity& identity, const Value& value, const Value& path, const Names& algorithms) {
    const Value map = f_pg_unwrap(value);
    if (!isKind(map, "map")) {
        run.add("signature", path, "a signature is a map");
        return false;
    }
    auto has = [&](std::string_view key) { return prelude::f_pg_has(map, key); };
    // Each missing member gets its own finding and the checks go on, so an entry lacking both :key
    // and :value is reported twice.
    for (std::string_view key : {"algorithm", "key", "value"}) {
        if (!has(key)) run.add("signature", path, "a signature with no :" + std::string(key));
    }
    const std::string algorithm = detail::memberSymbol(map, "algorithm");
    // An empty name means the member is missing, reported above, or is not a symbol; it is not
    // looked up.
    if (!algorithm.empty() && !algorithms.contains(algorithm)) {
        run.add("signature", path, ":" + algorithm + " is an algorithm this consumer does not implement");
    }
    if (has("key") && !detail::hashNode(f_pg_get(map, "key"))) run.add("signature", path, ":key names a public key by hash");
    if (has("value") && !isKind(f_pg_get(map, "value"), "bytes")) run.add("signature", path, ":value is the signature, as bytes");
    if (has("by")) {
        const Value by = f_pg_get(map, "by");
        // An explicit null is accepted like a name or a contributor map. The finding points at the
        // :by member rather than at the entry.
        if (!isKind(by, "map") && !isKind(by, "text") && !isKind(by, "null")) {
            run.add("signature", f_rd_key(path, "by"), ":by is a name, or a contributor");
        }
    }
    if (!has("covers")) {
        run.add("signature", path, "a signature with no :covers");
        // Without a readable :covers there is nothing to compare, so the entry cannot count as
        // covering.
        return false;
    }
    const auto covers = detail::hashNode(f_pg_get(map, "covers"));
    if (!covers) {
        run.add("signature", path, ":covers names a document by hash");
        return false;
    }
    const auto name = hashes::knownDigestName(covers->first);
    if (!name) return true;
    // Compared as hex text, with the digest name first brought to its canonical form so that
    // Identity's cache is keyed by one spelling.
    return identity.of(*name) == covers->second;
}

}  // namespace

// Returns whether at least one signature was accepted as covering the document. An absent
// :signatures gives false without a finding, while one that is not a sequence gives false with a
// finding.
bool signatures(Run& run) {
    const Value* member = prelude::vvFind(run.document, "signatures");
    if (!member) return false;
    const Value list = f_pg_unwrap(*member);
    const Value path = f_rd_key(root(), "signatures");
    if (!isKind(list, "seq")) {
        run.add("signature", path, ":signatures is a sequence of signatures");
        return false;
    }
    // The accepted algorithms are the enum choices in the signature-keys table's rule for the
    // algorithm key.
    const std::vector<std::string> algorithmList = keyedEnum(run.argumentMap, "signature-keys", "algorithm");
    const Names algorithms(algorithmList.begin(), algorithmList.end());
    // Shared by all the entries, so the document is stripped and encoded at most once.
    Identity identity(run.argumentMap);
    bool covering = false;
    const List& items = detail::payload(list);
    for (std::size_t i = 0; i < items.size(); ++i) {
        // No early exit on success: the entries after a covering one must still be examined for
        // their own findings.
        if (entry(run, identity, items[i], f_rd_index(path, static_cast<std::int64_t>(i)), algorithms)) covering = true;
    }
    return covering;
}

}  // namespace programs::rich_document::references
