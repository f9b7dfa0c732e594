// The git repository program: object serialisation and names, the predecessor chain, and the
// checks of one repository block, in their fixed order.

#include "programs/git_repository/git_repository.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "programs/codec/codec.hpp"
#include "programs/hashes/hashes.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/primitives.hpp"
#include "programs/spreadsheet/readers.hpp"

namespace programs::git_repository {

namespace {

using prelude::f_pg_unwrap;

// Node shape tests that never fail on a malformed node.
bool is(const Value& node, std::string_view kind) {
    if (!node.isList()) return false;
    const List& items = node.items();
    return !items.empty() && items[0].isText() && items[0].asText() == kind;
}

// Item i of a node list, or null when there is none.
const Value* item(const Value& node, std::size_t i) {
    if (!node.isList() || node.items().size() <= i) return nullptr;
    return &node.items()[i];
}

bool isTagged(const Value& node, std::string_view tag) {
    if (!is(node, "tagged")) return false;
    const Value* t = item(node, 1);
    return t && t->isText() && t->asText() == tag && item(node, 2);
}

const Value& payload(const Value& taggedNode) { return taggedNode.items()[2]; }

// The text Value of a text node, or null.
const Value* textValue(const Value& node) {
    if (!is(node, "text")) return nullptr;
    const Value* t = item(node, 1);
    return t && t->isText() ? t : nullptr;
}

// The items of a seq node, or null.
const List* seqOf(const Value& node) {
    if (!is(node, "seq")) return nullptr;
    const Value* l = item(node, 1);
    return l && l->isList() ? &l->items() : nullptr;
}

const List* mapOf(const Value& node) {
    if (!is(node, "map")) return nullptr;
    const Value* l = item(node, 1);
    return l && l->isList() ? &l->items() : nullptr;
}

Bytes bytesOfNode(const Value& bytesNode) {
    const Value* hex = item(bytesNode, 1);
    if (!hex || !hex->isText()) return {};
    return r_unhex(*hex).asBytes();
}

std::string lowerHex(const Value& bytesNode) {
    const Value* hex = item(bytesNode, 1);
    if (!hex || !hex->isText()) return {};
    std::string out(hex->asText());
    for (char& c : out) {
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Pointer to a map's first member under a text key, as stored.
const Value* findMember(const Value& mapNode, std::string_view key) {
    const List* entries = mapOf(mapNode);
    if (!entries) return nullptr;
    for (const Value& entry : *entries) {
        const Value* k = item(entry, 0);
        const Value* v = item(entry, 1);
        if (!k || !v) continue;
        const Value* kt = textValue(*k);
        if (kt && kt->asText() == key) return v;
    }
    return nullptr;
}

Value raw(const Value& mapNode, std::string_view key) {
    const Value* v = findMember(mapNode, key);
    return v ? *v : prelude::absentNode();
}

bool isAbsent(const Value& node) { return is(node, "absent"); }

Value stripped(const Value& node) { return f_pg_unwrap(node); }

// The stripped value when it is a map, else the absent node.
Value strippedMap(const Value& node) {
    Value bare = f_pg_unwrap(node);
    return is(bare, "map") ? bare : prelude::absentNode();
}

struct Member {
    Value key;  // the key's text value
    Value value;
};

std::vector<Member> members(const Value& value) {
    std::vector<Member> out;
    Value bare = stripped(value);
    const List* entries = mapOf(bare);
    if (!entries) return out;
    for (const Value& entry : *entries) {
        const Value* k = item(entry, 0);
        const Value* v = item(entry, 1);
        if (!k || !v) continue;
        if (const Value* kt = textValue(*k)) out.push_back({*kt, *v});
    }
    return out;
}

std::vector<Value> rows(const Value& value) {
    std::vector<Value> out;
    Value bare = stripped(value);
    const List* items = seqOf(bare);
    if (!items) return out;
    for (const Value& it : *items) {
        Value row = stripped(it);
        if (!is(row, "map")) return {};
        out.push_back(std::move(row));
    }
    return out;
}

struct Digest {
    bool ok = false;
    std::string hex;
};

// The bare hash's seq payload of exactly two items, or null.
const List* hashItems(const Value& value) {
    if (!isTagged(value, "70104")) return nullptr;
    const List* items = seqOf(payload(value));
    return items && items->size() == 2 ? items : nullptr;
}

Digest digestOf(const Value& value) {
    const List* items = hashItems(value);
    if (!items || !is((*items)[1], "bytes")) return {};
    return {true, lowerHex((*items)[1])};
}

Bytes digestBytes(const Value& value) { return bytesOfNode((*hashItems(value))[1]); }

struct Annotated {
    std::vector<Value> annotations;
    Value inner;
    bool layer = false;
};

Annotated annotatedOf(const Value& value) {
    if (isTagged(value, "70101")) {
        const List* items = seqOf(payload(value));
        if (items && items->size() == 2) {
            if (const List* anns = seqOf((*items)[0])) return {List(anns->begin(), anns->end()), (*items)[1], true};
        }
    }
    return {{}, value, false};
}

bool utf8Valid(const std::uint8_t* p, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        const unsigned b = p[i];
        std::size_t len;
        unsigned lo = 128, hi = 191;
        if (b < 128) {
            ++i;
            continue;
        } else if (b >= 194 && b <= 223) {
            len = 2;
        } else if (b >= 224 && b <= 239) {
            len = 3;
            if (b == 224) lo = 160;
            if (b == 237) hi = 159;
        } else if (b >= 240 && b <= 244) {
            len = 4;
            if (b == 240) lo = 144;
            if (b == 244) hi = 143;
        } else {
            return false;
        }
        if (n - i < len) return false;
        if (p[i + 1] < lo || p[i + 1] > hi) return false;
        for (std::size_t k = 2; k < len; ++k) {
            if (p[i + k] < 128 || p[i + k] > 191) return false;
        }
        i += len;
    }
    return true;
}

bool safe(const Bytes& b) {
    if (!utf8Valid(b.data(), b.size())) return false;
    if (b.size() >= 3 && b[0] == 239 && b[1] == 187 && b[2] == 191) return false;
    for (std::uint8_t c : b) {
        if ((c < 32 && c != 9 && c != 10) || c == 127) return false;
    }
    return true;
}

struct Spelled {
    bool right = false;
    Bytes bytes;
};

Spelled spelled(const Value& value) {
    if (const Value* t = textValue(value)) {
        Bytes b = r_utf8(*t).asBytes();
        const bool ok = safe(b);
        return {ok, std::move(b)};
    }
    if (is(value, "bytes")) {
        Bytes b = bytesOfNode(value);
        const bool ok = !safe(b);
        return {ok, std::move(b)};
    }
    if (is(value, "null") || isAbsent(value)) return {true, {}};
    return {false, {}};
}

void put(Bytes& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }
void put(Bytes& out, const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); }

Bytes utf8Of(const Value& text) { return r_utf8(text).asBytes(); }

std::string symOf(const Value& node) { return std::string(spreadsheet::f_su_sym(node).asText()); }

const std::array<std::string_view, 8> kReserved = {"tree", "parent", "author", "committer",
                                                    "object", "type", "tag", "tagger"};

bool reserved(std::string_view name) {
    for (std::string_view r : kReserved) {
        if (r == name) return true;
    }
    return false;
}

Bytes fold(const Bytes& b) {
    Bytes out;
    out.reserve(b.size());
    for (std::uint8_t c : b) {
        out.push_back(c);
        if (c == 10) out.push_back(32);
    }
    return out;
}

bool identity(Bytes& out, const Value& value) {
    if (!is(value, "map")) return false;
    Spelled name = spelled(raw(value, "name"));
    Spelled email = spelled(raw(value, "email"));
    if (!name.right || !email.right) return false;
    Value when = raw(value, "when");
    Value offset = raw(value, "offset");
    const Value* offsetText = textValue(offset);
    const Value* whenText = item(when, 1);
    if (!is(when, "int") || !whenText || !whenText->isText() || !offsetText) return false;
    put(out, name.bytes);
    put(out, " <");
    put(out, email.bytes);
    put(out, "> ");
    put(out, whenText->asText());
    put(out, " ");
    put(out, utf8Of(*offsetText));
    return true;
}

bool headers(Bytes& out, const Value& value) {
    if (is(value, "null") || isAbsent(value)) return true;
    const List* items = seqOf(value);
    if (!items) return false;
    for (const Value& row : *items) {
        if (!is(row, "map")) return false;
        const Value* name = textValue(raw(row, "name"));
        if (!name || reserved(name->asText())) return false;
        Spelled v = spelled(raw(row, "value"));
        if (!v.right) return false;
        put(out, utf8Of(*name));
        out.push_back(32);
        put(out, fold(v.bytes));
        out.push_back(10);
    }
    return true;
}

bool hashLine(Bytes& out, std::string_view label, const Value& value) {
    Digest d = digestOf(value);
    if (!d.ok) return false;
    put(out, label);
    put(out, d.hex);
    out.push_back(10);
    return true;
}

// The content bytes of an object, or false.
bool serialise(std::string_view kind, const Value& object, Bytes& out) {
    out.clear();
    Value rawMember = raw(object, "raw");
    if (!isAbsent(rawMember)) {
        if (!is(rawMember, "bytes")) return false;
        out = bytesOfNode(rawMember);
        return true;
    }
    if (kind == "blob") {
        Value content = raw(object, "content");
        if (isAbsent(content)) return false;
        Spelled s = spelled(content);
        if (!s.right) return false;
        out = std::move(s.bytes);
        return true;
    }
    if (kind == "tree") {
        const List* entries = seqOf(raw(object, "entries"));
        if (!entries) return true;
        for (const Value& entry : *entries) {
            if (!is(entry, "map")) return false;
            const Value* mode = textValue(raw(entry, "mode"));
            if (!mode) return false;
            Spelled name = spelled(raw(entry, "name"));
            if (!name.right) return false;
            Value obj = raw(entry, "object");
            if (!digestOf(obj).ok) return false;
            put(out, utf8Of(*mode));
            out.push_back(32);
            put(out, name.bytes);
            out.push_back(0);
            put(out, digestBytes(obj));
        }
        return true;
    }
    if (kind == "commit") {
        if (!hashLine(out, "tree ", raw(object, "tree"))) return false;
        Value parents = raw(object, "parents");
        if (!isAbsent(parents)) {
            const List* items = seqOf(parents);
            if (!items || items->empty()) return false;
            for (const Value& p : *items) {
                if (!hashLine(out, "parent ", p)) return false;
            }
        }
        put(out, "author ");
        if (!identity(out, raw(object, "author"))) return false;
        out.push_back(10);
        put(out, "committer ");
        if (!identity(out, raw(object, "committer"))) return false;
        out.push_back(10);
    } else if (kind == "tag") {
        if (!hashLine(out, "object ", raw(object, "object"))) return false;
        Value type = spreadsheet::f_su_sym(raw(object, "type"));
        if (type.asText().empty()) return false;
        put(out, "type ");
        put(out, utf8Of(type));
        out.push_back(10);
        Spelled tag = spelled(raw(object, "tag"));
        if (!tag.right) return false;
        put(out, "tag ");
        put(out, tag.bytes);
        out.push_back(10);
        Value tagger = raw(object, "tagger");
        if (is(tagger, "map")) {
            put(out, "tagger ");
            if (!identity(out, tagger)) return false;
            out.push_back(10);
        }
    } else {
        return false;
    }
    if (!headers(out, raw(object, "headers"))) return false;
    out.push_back(10);
    Spelled message = spelled(raw(object, "message"));
    if (!message.right) return false;
    put(out, message.bytes);
    return true;
}

std::string objectName(std::string_view algorithm, std::string_view kind, const Bytes& content) {
    Bytes input;
    input.reserve(content.size() + 32);
    put(input, kind);
    input.push_back(32);
    put(input, std::to_string(content.size()));
    input.push_back(0);
    put(input, content);
    Value data = Value::bytes(std::move(input));
    Value digest = algorithm == "sha256" ? hashes::f_hs_sha256(data) : hashes::f_hs_sha1(data);
    return std::string(r_hex(digest).asText());
}

bool treeParses(const Bytes& b, std::size_t n) {
    std::size_t p = 0;
    const std::size_t len = b.size();
    while (p < len) {
        std::size_t space = p;
        while (space < len && b[space] != 32) ++space;
        if (space == len) return false;
        std::size_t zero = space + 1;
        while (zero < len && b[zero] != 0) ++zero;
        if (zero >= len) return false;
        if (len - (zero + 1) < n) return false;
        p = zero + 1 + n;
    }
    return true;
}

// Paths and findings.
Value keyStep(const Value& keyText) { return Value::list({Value::text("key"), node::text(keyText)}); }
Value keyStep(std::string_view key) { return prelude::f_pg_k(key); }
Value indexStep(std::size_t i) {
    return Value::list({Value::text("index"), Value::integer(static_cast<std::int64_t>(i))});
}

struct PathBuilder {
    List steps;
    PathBuilder& k(std::string_view key) {
        steps.push_back(keyStep(key));
        return *this;
    }
    PathBuilder& k(const Value& keyText) {
        steps.push_back(keyStep(keyText));
        return *this;
    }
    PathBuilder& i(std::size_t n) {
        steps.push_back(indexStep(n));
        return *this;
    }
    Value done() const { return Value::list(steps); }
};

PathBuilder at() { return {}; }

void found(List& out, std::string_view code, const Value& path, std::string_view message) {
    out.push_back(prelude::f_pg_found(Value::text(code), path, Value::text(message)));
}

struct Format {
    std::string algorithm;
    std::size_t n;
};

Format formatOf(const Value& block) {
    if (spreadsheet::f_su_sym(raw(block, "object-format")).asText() == "sha256") return {"sha256", 32};
    return {"sha1", 20};
}

bool validName(const Value& name, std::size_t n) {
    Value points = r_text_points(name);
    const List& ps = points.items();
    if (ps.size() != 2 * n) return false;
    for (const Value& p : ps) {
        const std::int64_t c = p.asSmall();
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

bool knownKind(std::string_view kind) {
    return kind == "blob" || kind == "tree" || kind == "commit" || kind == "tag";
}

std::vector<std::string_view> required(std::string_view kind) {
    if (kind == "blob") return {"content"};
    if (kind == "commit") return {"tree", "author", "committer", "message"};
    if (kind == "tag") return {"object", "type", "tag", "message"};
    return {};
}

struct Object {
    Value key;
    Value map;  // stripped, or the absent node
    std::string kind;
};

std::vector<Object> objects(const Value& block) {
    std::vector<Object> out;
    for (Member& m : members(raw(block, "objects"))) {
        Value obj = strippedMap(m.value);
        std::string kind = symOf(raw(obj, "kind"));
        out.push_back({m.key, std::move(obj), std::move(kind)});
    }
    return out;
}

std::size_t sizeArg(const Value& n) { return static_cast<std::size_t>(r_int(n).asSmall()); }

List objectNamesList(const Value& block, std::size_t n) {
    List out;
    for (std::string_view member : {"objects", "absent"}) {
        for (Member& m : members(raw(block, member))) {
            if (!validName(m.key, n)) {
                found(out, "object-name-form", at().k(member).k(m.key).done(),
                      "is not an object name in lower-case hex of the algorithm's length");
            }
        }
    }
    return out;
}

List objectFormList(const Value& block) {
    List out;
    for (Object& o : objects(block)) {
        if (!knownKind(o.kind)) continue;
        if (findMember(o.map, "raw")) {
            for (Member& m : members(o.map)) {
                if (m.key.asText() == "kind" || m.key.asText() == "raw") continue;
                found(out, "object-form", at().k("objects").k(o.key).k(m.key).done(), "is carried beside :raw");
            }
        } else {
            for (std::string_view field : required(o.kind)) {
                if (!findMember(o.map, field)) {
                    found(out, "object-form", at().k("objects").k(o.key).done(),
                          "has no :" + std::string(field) + " and no :raw");
                }
            }
        }
    }
    return out;
}

List nameMismatchList(const Value& block, const Format& format) {
    List out;
    Bytes content;
    for (Object& o : objects(block)) {
        if (!validName(o.key, format.n) || !knownKind(o.kind)) continue;
        if (!serialise(o.kind, o.map, content)) {
            found(out, "name-mismatch", at().k("objects").k(o.key).done(), "cannot be serialised");
        } else if (objectName(format.algorithm, o.kind, content) != o.key.asText()) {
            found(out, "name-mismatch", at().k("objects").k(o.key).done(),
                  "serialises to a different name: the name and the bytes disagree");
        }
    }
    return out;
}

List rawParsesList(const Value& block, std::size_t n) {
    List out;
    for (Object& o : objects(block)) {
        Value rawMember = raw(o.map, "raw");
        if (!is(rawMember, "bytes")) continue;
        if (o.kind == "blob") {
            found(out, "raw-parses", at().k("objects").k(o.key).k("raw").done(), "is a blob, and a blob always parses");
        } else if (o.kind == "tree" && treeParses(bytesOfNode(rawMember), n)) {
            found(out, "raw-parses", at().k("objects").k(o.key).k("raw").done(),
                  "parses as a tree, and the parsed form is the only spelling");
        }
    }
    return out;
}

void spell(List& out, const Value& path, const Value& value) {
    if (!is(value, "text") && !is(value, "bytes")) return;
    if (!spelled(value).right) found(out, "spelling-not-forced", path, "is not in the spelling its bytes force");
}

List spellingsList(const Value& block) {
    List out;
    Value index = strippedMap(raw(block, "index"));
    std::size_t i = 0;
    for (const Value& row : rows(raw(index, "entries"))) {
        spell(out, at().k("index").k("entries").i(i).k("path").done(), raw(row, "path"));
        ++i;
    }
    i = 0;
    for (const Value& row : rows(raw(block, "worktree"))) {
        spell(out, at().k("worktree").i(i).k("path").done(), raw(row, "path"));
        spell(out, at().k("worktree").i(i).k("content").done(), raw(row, "content"));
        ++i;
    }
    for (Member& m : members(raw(block, "reflogs"))) {
        std::size_t k = 0;
        for (const Value& row : rows(m.value)) {
            spell(out, at().k("reflogs").k(m.key).i(k).k("message").done(), raw(row, "message"));
            Value who = strippedMap(raw(row, "who"));
            spell(out, at().k("reflogs").k(m.key).i(k).k("who").k("name").done(), raw(who, "name"));
            spell(out, at().k("reflogs").k(m.key).i(k).k("who").k("email").done(), raw(who, "email"));
            ++k;
        }
    }
    for (Member& m : members(raw(block, "local-files"))) {
        Value file = strippedMap(m.value);
        spell(out, at().k("local-files").k(m.key).k("content").done(), raw(file, "content"));
    }
    i = 0;
    for (const Value& row : rows(raw(block, "checks"))) {
        spell(out, at().k("checks").i(i).k("bytes").done(), raw(row, "bytes"));
        spell(out, at().k("checks").i(i).k("path").done(), raw(row, "path"));
        ++i;
    }
    return out;
}

List headerReservedList(const Value& block) {
    List out;
    for (Object& o : objects(block)) {
        std::size_t j = 0;
        for (const Value& row : rows(raw(o.map, "headers"))) {
            const Value* name = textValue(raw(row, "name"));
            if (name && reserved(name->asText())) {
                found(out, "header-reserved", at().k("objects").k(o.key).k("headers").i(j).done(),
                      "names a header that has a key of its own");
            }
            ++j;
        }
    }
    return out;
}

// The chain.
std::vector<std::string> identifiers(const Value& value) {
    std::vector<std::string> out;
    Annotated a = annotatedOf(value);
    for (const Value& ann : a.annotations) {
        if (!isTagged(ann, "70102")) continue;
        if (const Value* t = textValue(payload(ann))) out.emplace_back(t->asText());
    }
    return out;
}

struct Chain {
    std::vector<Value> blocks;
    bool broken = false;
    List findings;
};

Chain chainOf(const Value& block, const Value& context) {
    Chain chain;
    std::vector<Value> documents;
    Value document = stripped(raw(context, "document"));
    const bool available = is(document, "map");
    if (available) {
        documents.push_back(document);
        Value more = stripped(raw(context, "documents"));
        if (const List* items = seqOf(more)) documents.insert(documents.end(), items->begin(), items->end());
    }
    std::vector<std::size_t> visited = {0};
    Value current = block;
    // Every followed step visits a new document, so the walk is bounded by their number.
    while (is(current, "map")) {
        Value predecessor = strippedMap(raw(current, "predecessor"));
        if (!is(predecessor, "map")) break;
        Digest pinned = digestOf(raw(predecessor, "digest"));
        Annotated ref = annotatedOf(raw(predecessor, "document"));
        if (!pinned.ok || !ref.layer || ref.annotations.empty() || !isTagged(ref.inner, "70103")) break;
        const Value* id = textValue(payload(ref.inner));
        if (!id) break;
        if (!available) {
            chain.broken = true;
            break;
        }
        std::vector<std::pair<std::size_t, Value>> hits;
        for (std::size_t pos = 0; pos < documents.size(); ++pos) {
            const List* entries = mapOf(documents[pos]);
            if (!entries) continue;
            for (const Value& entry : *entries) {
                const Value* k = item(entry, 0);
                const Value* v = item(entry, 1);
                if (!k || !v || !textValue(*k)) continue;
                Value bare = stripped(*v);
                if (!is(bare, "map")) continue;
                for (const std::string& name : identifiers(*v)) {
                    if (name == id->asText()) hits.emplace_back(pos, bare);
                }
            }
        }
        if (hits.size() != 1) {
            chain.broken = true;
            break;
        }
        auto [pos, next] = hits[0];
        bool seen = false;
        for (std::size_t v : visited) seen = seen || v == pos;
        if (prelude::f_pg_ref(raw(next, "conforms")).asText() != "vocab/git-repository/v0" || seen) {
            chain.broken = true;
            break;
        }
        visited.push_back(pos);
        Value digest = hashes::f_hs_sha256(encoder::f_encode(documents[pos]));
        if (r_hex(digest).asText() != pinned.hex) {
            found(chain.findings, "predecessor-digest", at().k("predecessor").k("digest").done(),
                  "pins a digest that the canonical encoding of the document it names does not hash to");
            break;
        }
        chain.blocks.push_back(next);
        current = next;
    }
    return chain;
}

Chain chainFrom(const Value& result) {
    Chain chain;
    const List& items = r_list(result).items();
    const Value blocks = r_list(items.at(0));
    for (const Value& b : blocks.items()) chain.blocks.push_back(b);
    chain.broken = r_bool(items.at(1)).asBool();
    chain.findings = r_list(items.at(2)).items();
    return chain;
}

Value chainValue(const Chain& chain) {
    return Value::list({Value::list(List(chain.blocks.begin(), chain.blocks.end())), Value::boolean(chain.broken),
                        Value::list(chain.findings)});
}

int rank(std::string_view reason) {
    if (reason == "submodule" || reason == "alternate") return 0;
    if (reason == "shallow-boundary") return 1;
    if (reason == "filtered") return 2;
    if (reason == "not-selected") return 3;
    if (reason == "missing") return 4;
    return 5;
}

List completenessList(const Value& block, const Chain& chain) {
    List out;
    if (!chain.findings.empty() || chain.broken) return out;
    int highest = 0;
    for (Member& m : members(raw(block, "absent"))) {
        highest = std::max(highest, rank(spreadsheet::f_su_sym(m.value).asText()));
    }
    static const std::array<std::string_view, 6> kClasses = {"complete", "shallow", "partial",
                                                             "selective", "broken", "broken"};
    // Rank 0 covers both reasons that need no weaker class.
    const std::string_view need = kClasses[static_cast<std::size_t>(highest)];
    if (spreadsheet::f_su_sym(raw(block, "completeness")).asText() != need) {
        found(out, "completeness-mismatch", at().k("completeness").done(),
              "is not the weakest class admitting every absence");
    }
    return out;
}

// Names across the chain.
struct Table {
    std::vector<std::pair<Value, Value>> entries;  // [key text, object map or absent]
    std::unordered_set<std::string> names;
};

void addObjects(Table& table, const Value& block) {
    if (!is(block, "map")) return;
    for (Member& m : members(raw(block, "objects"))) {
        std::string name(m.key.asText());
        if (!table.names.insert(name).second) continue;
        table.entries.emplace_back(m.key, strippedMap(m.value));
    }
}

Table unionOf(const Value& first, const std::vector<Value>& blocks) {
    Table table;
    addObjects(table, first);
    for (const Value& b : blocks) addObjects(table, b);
    return table;
}

struct Symbolic {
    bool ok = false;
    Value target;
};

bool annotationText(const Value& ann, std::string_view& out) {
    if (const Value* t = textValue(ann)) {
        out = t->asText();
        return true;
    }
    for (std::string_view tag : {"70100", "70102", "70103", "70106"}) {
        if (isTagged(ann, tag)) {
            if (const Value* t = textValue(payload(ann))) {
                out = t->asText();
                return true;
            }
            return false;
        }
    }
    return false;
}

Symbolic symbolic(const Value& value) {
    Annotated a = annotatedOf(value);
    if (!a.layer) return {};
    const Value* inner = textValue(a.inner);
    if (!inner) return {};
    for (const Value& ann : a.annotations) {
        std::string_view text;
        if (annotationText(ann, text) && text == "symbolic") return {true, *inner};
    }
    return {};
}

struct Direct {
    Value path;
    Value value;
};

std::vector<Direct> directNames(const Value& block, const Table& table) {
    std::vector<Direct> out;
    Value head = raw(block, "head");
    if (!symbolic(head).ok) out.push_back({at().k("head").done(), head});
    for (Member& m : members(raw(block, "refs"))) {
        if (!symbolic(m.value).ok) out.push_back({at().k("refs").k(m.key).done(), m.value});
    }
    for (Member& m : members(raw(block, "pseudo-refs"))) out.push_back({at().k("pseudo-refs").k(m.key).done(), m.value});
    for (const auto& [name, object] : table.entries) {
        if (!is(object, "map") || findMember(object, "raw")) continue;
        std::string kind = symOf(raw(object, "kind"));
        if (kind == "tree") {
            std::size_t j = 0;
            for (const Value& row : rows(raw(object, "entries"))) {
                out.push_back({at().k("objects").k(name).k("entries").i(j).k("object").done(), raw(row, "object")});
                ++j;
            }
        } else if (kind == "commit") {
            out.push_back({at().k("objects").k(name).k("tree").done(), raw(object, "tree")});
            if (const List* parents = seqOf(stripped(raw(object, "parents")))) {
                for (std::size_t j = 0; j < parents->size(); ++j) {
                    out.push_back({at().k("objects").k(name).k("parents").i(j).done(), (*parents)[j]});
                }
            }
        } else if (kind == "tag") {
            out.push_back({at().k("objects").k(name).k("object").done(), raw(object, "object")});
        }
    }
    Value index = strippedMap(raw(block, "index"));
    std::size_t j = 0;
    for (const Value& row : rows(raw(index, "entries"))) {
        out.push_back({at().k("index").k("entries").i(j).k("object").done(), raw(row, "object")});
        ++j;
    }
    for (Member& m : members(raw(index, "resolve-undo"))) {
        Value sides = strippedMap(m.value);
        if (!is(sides, "map")) continue;
        for (std::string_view side : {"base", "ours", "theirs"}) {
            if (const Value* v = findMember(sides, side)) {
                out.push_back({at().k("index").k("resolve-undo").k(m.key).k(side).done(), *v});
            }
        }
    }
    return out;
}

std::unordered_set<std::string> absentNames(const Value& block) {
    std::unordered_set<std::string> out;
    for (Member& m : members(raw(block, "absent"))) out.emplace(m.key.asText());
    return out;
}

List nameAlgorithmList(const Value& block, const Format& format) {
    List out;
    Table own = unionOf(block, {});
    std::vector<Direct> names = directNames(block, own);
    for (Member& m : members(raw(block, "reflogs"))) {
        std::size_t j = 0;
        for (const Value& row : rows(m.value)) {
            names.push_back({at().k("reflogs").k(m.key).i(j).k("old").done(), raw(row, "old")});
            names.push_back({at().k("reflogs").k(m.key).i(j).k("new").done(), raw(row, "new")});
            ++j;
        }
    }
    for (const Direct& d : names) {
        const List* items = hashItems(d.value);
        if (!items) continue;
        const Value* algorithm = textValue((*items)[0]);
        if (!algorithm) continue;
        if (algorithm->asText() != format.algorithm) {
            found(out, "name-algorithm", d.path, "is a name of another algorithm than :object-format");
        } else {
            const std::size_t length = is((*items)[1], "bytes") ? bytesOfNode((*items)[1]).size() : 0;
            if (length != format.n) {
                found(out, "name-algorithm", d.path, "holds a digest that is not the algorithm's length");
            }
        }
    }
    return out;
}

List absentAndHeldList(const Value& block, const Chain& chain) {
    List out;
    Table held = unionOf(block, chain.blocks);
    for (Member& m : members(raw(block, "absent"))) {
        if (held.names.count(std::string(m.key.asText()))) {
            found(out, "absent-and-held", at().k("absent").k(m.key).done(), "is also held in :objects");
        }
    }
    return out;
}

List unresolvedList(const Value& block, const Chain& chain) {
    List out;
    if (!chain.findings.empty() || chain.broken) return out;
    Table table = unionOf(block, chain.blocks);
    std::unordered_set<std::string> absent = absentNames(block);
    for (const Direct& d : directNames(block, table)) {
        Digest name = digestOf(d.value);
        if (name.ok && !table.names.count(name.hex) && !absent.count(name.hex)) {
            found(out, "name-unresolved", d.path, "names an object in neither the chain's :objects nor :absent");
        }
    }
    return out;
}

List absentUnneededList(const Value& block, const Chain& chain) {
    List out;
    std::unordered_set<std::string> absent = absentNames(block);
    if (absent.empty() || !chain.findings.empty() || chain.broken) return out;
    Table table = unionOf(block, chain.blocks);
    bool needed = false;
    for (const Direct& d : directNames(block, table)) {
        Digest name = digestOf(d.value);
        if (name.ok && !table.names.count(name.hex) && absent.count(name.hex)) {
            needed = true;
            break;
        }
    }
    if (!needed) {
        found(out, "absent-unneeded", at().k("absent").done(),
              "is present, and every direct name resolves in the chain's objects");
    }
    return out;
}

List restatedList(const Value& block, const Chain& chain) {
    List out;
    if (chain.blocks.empty()) return out;
    Table held = unionOf(node::map({}), chain.blocks);
    for (Member& m : members(raw(block, "objects"))) {
        if (held.names.count(std::string(m.key.asText()))) {
            found(out, "restated-object", at().k("objects").k(m.key).done(),
                  "is already held by the chain this document continues");
        }
    }
    return out;
}

// Refs, index, worktree and local files.
std::vector<std::int64_t> pointsOf(const Value& text) {
    std::vector<std::int64_t> out;
    const Value points = r_text_points(text);
    for (const Value& p : points.items()) out.push_back(p.asSmall());
    return out;
}

bool matchAt(const std::vector<std::int64_t>& s, std::string_view pattern, std::int64_t pos) {
    const auto len = static_cast<std::int64_t>(pattern.size());
    if (pos < 0 || pos + len > static_cast<std::int64_t>(s.size())) return false;
    for (std::int64_t k = 0; k < len; ++k) {
        if (s[static_cast<std::size_t>(pos + k)] != static_cast<unsigned char>(pattern[static_cast<std::size_t>(k)])) {
            return false;
        }
    }
    return true;
}

bool starts(const std::vector<std::int64_t>& s, std::string_view p) { return matchAt(s, p, 0); }
bool ends(const std::vector<std::int64_t>& s, std::string_view p) {
    return matchAt(s, p, static_cast<std::int64_t>(s.size()) - static_cast<std::int64_t>(p.size()));
}
bool contains(const std::vector<std::int64_t>& s, std::string_view p) {
    for (std::int64_t pos = 0; pos + static_cast<std::int64_t>(p.size()) <= static_cast<std::int64_t>(s.size()); ++pos) {
        if (matchAt(s, p, pos)) return true;
    }
    return false;
}

bool refRefused(const Value& name) {
    std::vector<std::int64_t> s = pointsOf(name);
    if (!starts(s, "refs/")) return true;
    if (contains(s, "..") || contains(s, "//") || contains(s, "@{")) return true;
    if (ends(s, "/") || ends(s, ".") || ends(s, ".lock")) return true;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const std::int64_t c = s[i];
        if (c == '.' && (i == 0 || s[i - 1] == '/')) return true;
        if (c < 32 || c == 127) return true;
        if (c == ' ' || c == '~' || c == '^' || c == ':' || c == '?' || c == '*' || c == '[' || c == '\\') return true;
    }
    return false;
}

List symbolicCyclesList(const Value& block) {
    List out;
    std::vector<Member> refs = members(raw(block, "refs"));
    for (const Member& ref : refs) {
        std::vector<std::string> seen = {std::string(ref.key.asText())};
        Value current = ref.value;
        while (true) {
            Symbolic s = symbolic(current);
            if (!s.ok) break;
            std::string target(s.target.asText());
            bool cycle = false;
            for (const std::string& name : seen) cycle = cycle || name == target;
            if (cycle) {
                found(out, "symbolic-cycle", at().k("refs").k(ref.key).done(), "is a symbolic chain that does not terminate");
                break;
            }
            seen.push_back(target);
            const Member* next = nullptr;
            for (const Member& m : refs) {
                if (m.key.asText() == target) {
                    next = &m;
                    break;
                }
            }
            if (!next) break;
            current = next->value;
        }
    }
    return out;
}

List refNamesList(const Value& block) {
    List out;
    for (Member& m : members(raw(block, "refs"))) {
        if (refRefused(m.key)) {
            found(out, "ref-name", at().k("refs").k(m.key).done(), "is not a full ref name that git's rules accept");
        }
    }
    return out;
}

// An accepted path's bytes as a string key, or false.
bool pathKey(const Value& row, std::string& key) {
    Spelled p = spelled(raw(row, "path"));
    if (!p.right) return false;
    key.assign(p.bytes.begin(), p.bytes.end());
    return true;
}

std::int64_t stageOf(const Value& row) {
    Value s = stripped(raw(row, "stage"));
    if (!is(s, "int")) return 0;
    const Value* t = item(s, 1);
    if (!t || !t->isText()) return 0;
    std::string_view d = t->asText();
    // Beyond a few digits the stage lies outside 0..3 whatever it is.
    if (d.size() > 3) return -1;
    return r_decimal(*t).asSmall();
}

List stageConflictsList(const Value& block) {
    List out;
    Value index = strippedMap(raw(block, "index"));
    std::vector<std::string> order;
    std::unordered_map<std::string, std::array<bool, 4>> marks;
    std::string key;
    for (const Value& row : rows(raw(index, "entries"))) {
        if (!pathKey(row, key)) continue;
        auto [it, fresh] = marks.try_emplace(key, std::array<bool, 4>{false, false, false, false});
        if (fresh) order.push_back(key);
        const std::int64_t stage = stageOf(row);
        if (stage >= 0 && stage <= 3) it->second[static_cast<std::size_t>(stage)] = true;
    }
    for (const std::string& path : order) {
        const auto& m = marks[path];
        if (m[0] && (m[1] || m[2] || m[3])) {
            found(out, "stage-conflict", at().k("index").k("entries").done(), "stages a path at 0 and also as a conflict");
        }
    }
    return out;
}

List worktreeList(const Value& block, const std::string& algorithm) {
    List out;
    Value index = strippedMap(raw(block, "index"));
    std::unordered_set<std::string> staged;
    std::unordered_map<std::string, std::pair<std::string, std::string>> stage0;  // mode, object
    std::string key;
    for (const Value& row : rows(raw(index, "entries"))) {
        if (!pathKey(row, key)) continue;
        staged.insert(key);
        if (stageOf(row) != 0) continue;
        const Value* mode = textValue(raw(row, "mode"));
        Digest object = digestOf(raw(row, "object"));
        stage0[key] = {mode ? std::string(mode->asText()) : std::string(), object.ok ? object.hex : std::string()};
    }
    std::size_t j = 0;
    for (const Value& row : rows(raw(block, "worktree"))) {
        const std::size_t at_j = j++;
        if (!pathKey(row, key)) continue;
        std::string state = symOf(raw(row, "state"));
        if (state == "untracked") {
            if (staged.count(key)) {
                found(out, "worktree-agrees", at().k("worktree").i(at_j).done(),
                      "says a path is untracked, and the index stages it");
            }
        } else if (state == "deleted") {
            if (!staged.count(key)) {
                found(out, "worktree-agrees", at().k("worktree").i(at_j).done(),
                      "says a path is deleted, and the index does not stage it");
            }
        } else if (state == "modified") {
            auto it = stage0.find(key);
            if (it == stage0.end()) continue;
            Spelled content = spelled(raw(row, "content"));
            if (!content.right) continue;
            if (objectName(algorithm, "blob", content.bytes) != it->second.second) continue;
            const Value* mode = textValue(raw(row, "mode"));
            if (!mode || mode->asText() == it->second.first) {
                found(out, "worktree-agrees", at().k("worktree").i(at_j).done(),
                      "says a path is modified, and its bytes and mode are the staged blob's");
            }
        }
    }
    return out;
}

List localFilesList(const Value& block) {
    List out;
    for (Member& m : members(raw(block, "local-files"))) {
        std::vector<std::int64_t> s = pointsOf(m.key);
        std::string_view name = m.key.asText();
        const bool restated = starts(s, "refs/") || starts(s, "logs/") || starts(s, "objects/") || ends(s, ".pack") ||
                              ends(s, ".idx") || name == "HEAD" || name == "config" || name == "index" ||
                              name == "packed-refs" || name == "shallow" || name == "commit-graph";
        if (restated) {
            found(out, "local-file-restated", at().k("local-files").k(m.key).done(),
                  "states a fact this document already states, or a cache of one");
        }
    }
    return out;
}

List fetchHeadList(const Value& block) {
    List out;
    Value pseudo = stripped(raw(block, "pseudo-refs"));
    if (findMember(pseudo, "FETCH_HEAD")) {
        found(out, "fetch-head", at().k("pseudo-refs").k("FETCH_HEAD").done(),
              "is the output of a command, not one object name");
    }
    return out;
}

const std::array<std::string_view, 19> kCodes = {
    "object-name-form", "object-form",           "name-mismatch",   "raw-parses",          "spelling-not-forced",
    "name-algorithm",   "absent-and-held",       "name-unresolved", "absent-unneeded",     "restated-object",
    "predecessor-digest", "completeness-mismatch", "symbolic-cycle", "ref-name",           "stage-conflict",
    "worktree-agrees",  "local-file-restated",   "fetch-head",      "header-reserved"};

Value pairOf(bool ok, Value v) { return Value::list({Value::boolean(ok), std::move(v)}); }

}  // namespace

Value f_gi_raw(const Value& value, const Value& key) { return raw(value, r_text(key).asText()); }

Value f_gi_list(const Value& value) {
    const List* items = seqOf(stripped(value));
    return Value::list(items ? *items : List{});
}

Value f_gi_members(const Value& value) {
    List out;
    for (Member& m : members(value)) out.push_back(Value::list({m.key, m.value}));
    return Value::list(std::move(out));
}

Value f_gi_rows(const Value& value) {
    std::vector<Value> r = rows(value);
    return Value::list(List(r.begin(), r.end()));
}

Value f_gi_digest(const Value& value) {
    Digest d = digestOf(value);
    return pairOf(d.ok, Value::text(d.hex));
}

Value f_gi_annotated(const Value& value) {
    Annotated a = annotatedOf(value);
    return Value::list({Value::list(List(a.annotations.begin(), a.annotations.end())), a.inner});
}

Value f_gi_format(const Value& block) {
    Format f = formatOf(block);
    return Value::list({Value::text(f.algorithm), Value::integer(static_cast<std::int64_t>(f.n))});
}

Value f_gi_bytes(const Value& value) {
    Spelled s = spelled(value);
    return pairOf(s.right, Value::bytes(std::move(s.bytes)));
}

Value f_gi_safe(const Value& bytes) {
    if (!bytes.isBytes()) throw ArgumentError("expected bytes");
    return Value::boolean(safe(bytes.asBytes()));
}

Value f_gi_utf8_valid(const Value& bytes) {
    if (!bytes.isBytes()) throw ArgumentError("expected bytes");
    return Value::boolean(utf8Valid(bytes.asBytes().data(), bytes.asBytes().size()));
}

Value f_gi_serialise(const Value& kind, const Value& object) {
    Bytes out;
    if (!serialise(r_text(kind).asText(), object, out)) return pairOf(false, Value::bytes(Bytes{}));
    return pairOf(true, Value::bytes(std::move(out)));
}

Value f_gi_fold(const Value& bytes) {
    if (!bytes.isBytes()) throw ArgumentError("expected bytes");
    return Value::bytes(fold(bytes.asBytes()));
}

Value f_gi_object_name(const Value& algorithm, const Value& kind, const Value& bytes) {
    if (!bytes.isBytes()) throw ArgumentError("expected bytes");
    return Value::text(objectName(r_text(algorithm).asText(), r_text(kind).asText(), bytes.asBytes()));
}

Value f_gi_tree_parses(const Value& bytes, const Value& n) {
    if (!bytes.isBytes()) throw ArgumentError("expected bytes");
    return Value::boolean(treeParses(bytes.asBytes(), sizeArg(n)));
}

Value f_gi_object_names(const Value& block, const Value& n) { return Value::list(objectNamesList(block, sizeArg(n))); }
Value f_gi_object_form(const Value& block) { return Value::list(objectFormList(block)); }
Value f_gi_name_mismatch(const Value& block, const Value& algorithm, const Value& n) {
    return Value::list(nameMismatchList(block, {std::string(r_text(algorithm).asText()), sizeArg(n)}));
}
Value f_gi_raw_parses(const Value& block, const Value& n) { return Value::list(rawParsesList(block, sizeArg(n))); }
Value f_gi_spellings(const Value& block) { return Value::list(spellingsList(block)); }
Value f_gi_header_reserved(const Value& block) { return Value::list(headerReservedList(block)); }

Value f_gi_chain(const Value& block, const Value& context) { return chainValue(chainOf(block, context)); }
Value f_gi_completeness(const Value& block, const Value& chain) {
    return Value::list(completenessList(block, chainFrom(chain)));
}
Value f_gi_rank(const Value& reason) { return Value::integer(rank(r_text(reason).asText())); }

Value f_gi_name_algorithm(const Value& block, const Value& algorithm, const Value& n) {
    return Value::list(nameAlgorithmList(block, {std::string(r_text(algorithm).asText()), sizeArg(n)}));
}
Value f_gi_absent_and_held(const Value& block, const Value& chain) {
    return Value::list(absentAndHeldList(block, chainFrom(chain)));
}
Value f_gi_unresolved_names(const Value& block, const Value& chain) {
    return Value::list(unresolvedList(block, chainFrom(chain)));
}
Value f_gi_absent_unneeded(const Value& block, const Value& chain) {
    return Value::list(absentUnneededList(block, chainFrom(chain)));
}
Value f_gi_restated(const Value& block, const Value& chain) { return Value::list(restatedList(block, chainFrom(chain))); }

Value f_gi_symbolic_cycles(const Value& block) { return Value::list(symbolicCyclesList(block)); }
Value f_gi_ref_names(const Value& block) { return Value::list(refNamesList(block)); }
Value f_gi_ref_refused(const Value& name) { return Value::boolean(refRefused(r_text(name))); }
Value f_gi_stage_conflicts(const Value& block) { return Value::list(stageConflictsList(block)); }
Value f_gi_worktree(const Value& block, const Value& algorithm) {
    return Value::list(worktreeList(block, std::string(r_text(algorithm).asText())));
}
Value f_gi_local_files(const Value& block) { return Value::list(localFilesList(block)); }
Value f_gi_fetch_head(const Value& block) { return Value::list(fetchHeadList(block)); }

Value f_pg_git_repository(const Value& block, const Value& context) {
    const Format format = formatOf(block);
    const Chain chain = chainOf(block, context);
    List out;
    auto add = [&out](List part) { out.insert(out.end(), part.begin(), part.end()); };
    add(objectNamesList(block, format.n));
    add(objectFormList(block));
    add(nameMismatchList(block, format));
    add(rawParsesList(block, format.n));
    add(spellingsList(block));
    add(nameAlgorithmList(block, format));
    add(absentAndHeldList(block, chain));
    add(unresolvedList(block, chain));
    add(absentUnneededList(block, chain));
    add(restatedList(block, chain));
    add(chain.findings);
    add(completenessList(block, chain));
    add(symbolicCyclesList(block));
    add(refNamesList(block));
    add(stageConflictsList(block));
    add(worktreeList(block, format.algorithm));
    add(localFilesList(block));
    add(fetchHeadList(block));
    add(headerReservedList(block));
    return Value::list(std::move(out));
}

Value f_pg_git_repository_decided() {
    List out;
    for (std::string_view code : kCodes) out.push_back(Value::text(code));
    return Value::list(std::move(out));
}

Value f_pg_git_repository_decided_for(const Value& block, const Value& context) {
    const Chain chain = chainOf(block, context);
    if (!chain.findings.empty() || !chain.broken) return f_pg_git_repository_decided();
    const bool hasAbsent = !members(raw(block, "absent")).empty();
    List out;
    for (std::string_view code : kCodes) {
        if (code == "name-unresolved" || code == "completeness-mismatch") continue;
        if (code == "absent-unneeded" && hasAbsent) continue;
        out.push_back(Value::text(code));
    }
    return Value::list(std::move(out));
}

}  // namespace programs::git_repository
