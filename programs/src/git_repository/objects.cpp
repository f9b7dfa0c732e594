// Objects: their spelling, serialisation and names, and the checks of the objects one block holds.

#include "git_repository/parts.hpp"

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

namespace programs::git_repository::detail {

using prelude::f_pg_unwrap;

// Turns object nodes into the exact bytes they stand for, hashes those bytes into names, and
// reports where a block disagrees with itself. Every text or bytes member goes through spelled,
// which uses safe and utf8Valid to decide whether the node has its one permitted form. serialise
// builds the content from such members, and objectName hashes it behind a short header. The List
// functions each walk the block afresh and return findings with the path to the offending node, so
// they share no state and can run in any order.
bool utf8Valid(const std::uint8_t* p, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        const unsigned b = p[i];
        std::size_t len;
        // lo and hi bound only the second byte of a sequence; later bytes use the full 128 to 191.
        // For 226 130 172, len is 3, 130 lies within the default bounds, 172 passes the loop, and
        // i moves on by 3.
        unsigned lo = 128, hi = 191;
        if (b < 128) {
            ++i;
            continue;
        } else if (b >= 194 && b <= 223) {
            len = 2;
        } else if (b >= 224 && b <= 239) {
            len = 3;
            // After 224 a second byte below 160 would encode a code point that fits in two bytes,
            // which UTF-8 forbids.
            if (b == 224) lo = 160;
            // After 237 a second byte above 159 would encode a surrogate, from U+D800 to U+DFFF.
            if (b == 237) hi = 159;
        } else if (b >= 240 && b <= 244) {
            len = 4;
            // After 240 a second byte below 144 would be an overlong form of a code point that
            // fits in three bytes.
            if (b == 240) lo = 144;
            // After 244 a second byte above 143 would pass U+10FFFF, the last code point.
            if (b == 244) hi = 143;
        } else {
            return false;
        }
        // This has to come before p[i + 1] is read, since a sequence cut off at the end would
        // otherwise be read past the buffer.
        if (n - i < len) return false;
        if (p[i + 1] < lo || p[i + 1] > hi) return false;
        for (std::size_t k = 2; k < len; ++k) {
            if (p[i + k] < 128 || p[i + k] > 191) return false;
        }
        i += len;
    }
    return true;
}

// Decides whether bytes can be written as a text node. spelled relies on this one answer for both
// node kinds, so a change here moves the line between text and bytes for all content.
bool safe(const Bytes& b) {
    if (!utf8Valid(b.data(), b.size())) return false;
    // A leading byte order mark is valid UTF-8, so the test above lets it through and it has to be
    // refused separately.
    if (b.size() >= 3 && b[0] == 239 && b[1] == 187 && b[2] == 191) return false;
    for (std::uint8_t c : b) {
        // Tab (9) and line feed (10) are the only control characters allowed. Carriage return is
        // refused, so content with CRLF line ends has to be a bytes node.
        if ((c < 32 && c != 9 && c != 10) || c == 127) return false;
    }
    return true;
}

// Gives each byte string one right form: text if safe accepts it, a bytes node if not. This keeps
// two different nodes from standing for the same content.
Spelled spelled(const Value& value) {
    if (const Value* t = textValue(value)) {
        Bytes b = r_utf8(*t).asBytes();
        const bool ok = safe(b);
        return {ok, std::move(b)};
    }
    if (is(value, "bytes")) {
        Bytes b = bytesOfNode(value);
        // The test is the reverse of the one for text. An empty bytes node is therefore wrong,
        // because empty content is safe and belongs in a text node.
        const bool ok = !safe(b);
        return {ok, std::move(b)};
    }
    // Null and absent count as correctly spelled empty content. A caller that must tell a missing
    // member from an empty one has to test for it first, as the blob case in serialise does.
    if (is(value, "null") || isAbsent(value)) return {true, {}};
    return {false, {}};
}

namespace {

void put(Bytes& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }
void put(Bytes& out, const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); }

Bytes utf8Of(const Value& text) { return r_utf8(text).asBytes(); }

// Names of the header lines that serialise writes from members of their own. Matching is exact, so
// "Tree" is not reserved.
const std::array<std::string_view, 8> kReserved = {"tree", "parent", "author", "committer",
                                                    "object", "type", "tag", "tagger"};

bool reserved(std::string_view name) {
    for (std::string_view r : kReserved) {
        if (r == name) return true;
    }
    return false;
}

}  // namespace

// Puts a space after each line feed, so that the later lines of a header value read as
// continuations and not as new headers: "a\nb" becomes "a\n b".
Bytes fold(const Bytes& b) {
    Bytes out;
    out.reserve(b.size());
    for (std::uint8_t c : b) {
        out.push_back(c);
        if (c == 10) out.push_back(32);
    }
    return out;
}

namespace {

// Appends an identity without a line end, which the caller adds. With name A, email a, when 5 and
// offset +0000 it writes "A <a> 5 +0000". A missing name or email is written as empty, but when
// and offset are required.
bool identity(Bytes& out, const Value& value) {
    if (!is(value, "map")) return false;
    Spelled name = spelled(raw(value, "name"));
    Spelled email = spelled(raw(value, "email"));
    if (!name.right || !email.right) return false;
    Value when = raw(value, "when");
    Value offset = raw(value, "offset");
    const Value* offsetText = textValue(offset);
    const Value* whenText = item(when, 1);
    // All tests come before the first put, so a refused identity adds nothing to out.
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
    // No headers is a valid state, but any other node that is not a seq makes the whole object
    // fail.
    if (is(value, "null") || isAbsent(value)) return true;
    const List* items = seqOf(value);
    if (!items) return false;
    for (const Value& row : *items) {
        if (!is(row, "map")) return false;
        const Value* name = textValue(raw(row, "name"));
        // A reserved name stops serialisation, so an object without raw that headerReservedList
        // reports can also be reported by nameMismatchList as one that cannot be serialised.
        if (!name || reserved(name->asText())) return false;
        Spelled v = spelled(raw(row, "value"));
        if (!v.right) return false;
        put(out, utf8Of(*name));
        out.push_back(32);
        // Only the value is folded. Name "x" with value "a\nb" gives "x a\n b\n".
        put(out, fold(v.bytes));
        out.push_back(10);
    }
    return true;
}

// The label has to bring its own trailing space. The digest is written as lower-case hex here,
// unlike in tree entries, which hold the raw bytes.
bool hashLine(Bytes& out, std::string_view label, const Value& value) {
    Digest d = digestOf(value);
    if (!d.ok) return false;
    put(out, label);
    put(out, d.hex);
    out.push_back(10);
    return true;
}

}  // namespace

// The content bytes of an object, or false.
bool serialise(std::string_view kind, const Value& object, Bytes& out) {
    // nameMismatchList passes the same buffer for one object after another, so what the previous
    // object left must go first.
    out.clear();
    Value rawMember = raw(object, "raw");
    // raw takes precedence over the kind and all other members: its bytes are the content as they
    // stand, and anything but a bytes node fails.
    if (!isAbsent(rawMember)) {
        if (!is(rawMember, "bytes")) return false;
        out = bytesOfNode(rawMember);
        return true;
    }
    if (kind == "blob") {
        Value content = raw(object, "content");
        // spelled would accept an absent node as empty, so missing content is refused here. A null
        // content still gives an empty blob.
        if (isAbsent(content)) return false;
        Spelled s = spelled(content);
        if (!s.right) return false;
        out = std::move(s.bytes);
        return true;
    }
    if (kind == "tree") {
        const List* entries = seqOf(raw(object, "entries"));
        // A tree whose entries are not a seq serialises as the empty tree, with zero bytes of
        // content.
        if (!entries) return true;
        for (const Value& entry : *entries) {
            if (!is(entry, "map")) return false;
            const Value* mode = textValue(raw(entry, "mode"));
            if (!mode) return false;
            Spelled name = spelled(raw(entry, "name"));
            if (!name.right) return false;
            Value obj = raw(entry, "object");
            // digestBytes dereferences the hash items without a test of its own, so this check
            // must stay ahead of it.
            if (!digestOf(obj).ok) return false;
            put(out, utf8Of(*mode));
            out.push_back(32);
            put(out, name.bytes);
            // The zero byte ends the name, and the digest follows as raw bytes with no separator.
            // Mode "100644", name "a" and a 20-byte digest take 6 + 1 + 1 + 1 + 20 = 29 bytes.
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
            // A commit without parents leaves the member out. An empty seq is refused, so a root
            // commit has one form only.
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
        // The tagger line is optional: a value that is not a map is passed over, not treated as an
        // error.
        if (is(tagger, "map")) {
            put(out, "tagger ");
            if (!identity(out, tagger)) return false;
            out.push_back(10);
        }
    } else {
        return false;
    }
    // Commits and tags share this ending: extra headers, one empty line, then the message.
    if (!headers(out, raw(object, "headers"))) return false;
    out.push_back(10);
    Spelled message = spelled(raw(object, "message"));
    if (!message.right) return false;
    // The message is copied exactly and no line feed is added, because one extra byte would change
    // the object's name.
    put(out, message.bytes);
    return true;
}

// Hashes the kind, a space, the content length in decimal, a zero byte and the content. A blob
// holding "abc" is hashed as "blob 3", a zero byte, then "abc".
std::string objectName(std::string_view algorithm, std::string_view kind, const Bytes& content) {
    Bytes input;
    input.reserve(content.size() + 32);
    put(input, kind);
    input.push_back(32);
    put(input, std::to_string(content.size()));
    input.push_back(0);
    put(input, content);
    Value data = Value::bytes(std::move(input));
    // Any algorithm other than "sha256" falls back to SHA-1, which matches the default in
    // formatOf.
    Value digest = algorithm == "sha256" ? hashes::f_hs_sha256(data) : hashes::f_hs_sha1(data);
    return std::string(r_hex(digest).asText());
}

// Tests only the framing of the entries: something up to a space, something up to a zero byte,
// then n digest bytes. Modes and names are not judged, and empty content parses as a tree with no
// entries.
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
        // zero is below len here, so the subtraction cannot wrap. With n = 20, "1 a", a zero byte
        // and 20 more bytes make len 24: zero is 3, 20 bytes remain, and p lands on 24. With one
        // byte fewer, 19 remain and the parse fails.
        if (len - (zero + 1) < n) return false;
        p = zero + 1 + n;
    }
    return true;
}

namespace {

// Requires 2 * n code points, so 40 for n = 20, all of them digits or a to f. Upper-case hex is
// refused.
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

// Lists the members that must be present when there is no raw. Trees give an empty list, since
// serialise accepts one without entries; parents and tagger are optional and so not named.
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
        // An object that is not a map becomes the absent node, on which every member lookup finds
        // nothing, so the checks need no special case for it.
        Value obj = strippedMap(m.value);
        // The kind has to be read before obj is moved into the result on the next line.
        std::string kind = symOf(raw(obj, "kind"));
        out.push_back({m.key, std::move(obj), std::move(kind)});
    }
    return out;
}

}  // namespace

// Checks the keys of both maps, so names of absent objects must have the same form as names of
// held ones.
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
        // Besides raw only kind may be present; each other member gets its own finding.
        if (findMember(o.map, "raw")) {
            for (Member& m : members(o.map)) {
                if (m.key.asText() == "kind" || m.key.asText() == "raw") continue;
                found(out, "object-form", at().k("objects").k(o.key).k(m.key).done(), "is carried beside :raw");
            }
        } else {
            // Each missing member is reported separately: a commit holding only kind and tree
            // gives three findings, for author, committer and message. A member that is present
            // but null is not reported here.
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
        // A malformed name is already reported by objectNamesList, and it could not equal a
        // computed name anyway, so it is skipped here.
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

// Raw bytes are meant for content the parsed form cannot express. Blobs are reported whenever they
// use them, trees only if the bytes parse, and commits and tags are not examined.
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

namespace {

// Only text and bytes nodes are judged. Missing members and other kinds pass silently, so callers
// can hand over optional members without testing them.
void spell(List& out, const Value& path, const Value& value) {
    if (!is(value, "text") && !is(value, "bytes")) return;
    if (!spelled(value).right) found(out, "spelling-not-forced", path, "is not in the spelling its bytes force");
}

}  // namespace

// Covers the text outside the objects. A wrongly spelled object member shows up instead in
// nameMismatchList, because serialise fails on it.
List spellingsList(const Value& block) {
    List out;
    Value index = strippedMap(raw(block, "index"));
    std::size_t i = 0;
    for (const Value& row : rows(raw(index, "entries"))) {
        spell(out, at().k("index").k("entries").i(i).k("path").done(), raw(row, "path"));
        // The counter matches the stored position, because rows gives back either all the items or
        // none and so leaves no gaps.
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
            // who can itself be wrapped, so it is unwrapped before its members are looked up.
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
            // Advances for every row, reported or not, so that the path points at the row's real
            // position.
            ++j;
        }
    }
    return out;
}

}  // namespace programs::git_repository::detail
