/*
 * Implements the note body, a document value that is not changed after construction. Its canonical
 * bytes, its decoded tree and the check that it fits in a board are worked out on first request
 * and kept in a shared state. Bodies are built from blocks or from plain text under a fixed
 * header, which is parsed once. The reading methods walk the value for paragraphs, search text and
 * picture resources. The methods that alter something return a new body, or this one when nothing
 * changes.
 */
#include "model/note_body.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <unordered_set>

#include <hollet_store/cbor/canonical_cbor.hpp>
#include <velto/velto.hpp>

#include "core/text.hpp"
#include "model/value_read.hpp"
#include "model/value_tree.hpp"
#include "model/velto_bridge.hpp"

namespace oskel {

using namespace hollet;

namespace detail {
// The state behind a body, held through a pointer to const; the members are mutable so that const
// methods can fill them late. Each once flag guards one result, and decodedMutex guards the two
// tree pointers, so threads sharing a body do not fill them at the same time.
struct NoteBodyState {
    explicit NoteBodyState(VValue v) : value(std::move(v)) {}
    explicit NoteBodyState(std::function<VValue()> m) : made(true), make(std::move(m)) {}
    /// Whether `value` is made by `make` when first asked.
    const bool made = false;
    mutable std::once_flag valueOnce;
    // Initialised from made, which must therefore stay declared before it.
    mutable std::atomic<bool> holds{!made};
    mutable std::function<VValue()> make;
    mutable VValue value;
    mutable std::once_flag bytesOnce;
    mutable Bytes bytes;
    mutable std::once_flag placeOnce;
    mutable std::exception_ptr placeFailure;
    mutable std::once_flag nodeOnce;
    mutable std::mutex decodedMutex;
    // Set by node() and then held as long as the state, whereas seen only finds a tree that some
    // caller still holds.
    mutable std::shared_ptr<const NodeTree> kept;
    mutable std::weak_ptr<const NodeTree> seen;
};
}  // namespace detail

namespace {

constexpr std::string_view kAssetPrefix = "oskel/asset/";
constexpr std::string_view kFormerProse = "rd/profile/prose/v0";
constexpr std::string_view kProseLect = "lect/rich-document/prose/v0";
constexpr std::string_view kFormerPlaceholder = "Double-click to begin writing.";

/// The note header's Velto text; the numbered variant adds the numbered list style.
std::string headerText(bool numbered) {
    std::string text = R"(%velto 0 note/body/v0
note {
  conforms -> @vocab/rich-document/v0
  targets [external -> @lect/rich-document/prose/v0]
  title "Note"
  status :draft
  at 2026-10-04
  locale {language "en", direction :ltr}
  flow :reflowable
  defaults {
    family :sans
    size pt 12
    weight 400
    colour :on-surface
    line-height em 1.4
  }
)";
    // The style name declared here is the one that ordered lists from HTML refer to as
    // numbering.numbered.
    if (numbered) {
        text += R"(  numbering {
    numbered {doc "a numbered list", style :decimal}
  }
)";
    }
    text += "  content []\n}\n";
    return text;
}

VValue parseHeader(std::string_view text) {
    const velto::VeltoDocument document = velto::parse(std::string(text));
    const hollet::VValue root = toStoreValue(document.root());
    // The root is a map whose first entry is the note; its value is the header without the outer
    // name.
    return VValueRead::asMap(root).entries().at(0).value;
}

// Both variants are parsed on the first call, whichever is asked for, and the references stay
// valid for the rest of the run.
const VValue& header(bool numbered) {
    static const VValue plain = parseHeader(noteHeaderText(false));
    static const VValue withNumbering = parseHeader(noteHeaderText(true));
    return numbered ? withNumbering : plain;
}

const VSeq* bareSeq(const VValue* value) { return value == nullptr ? nullptr : bare(*value).as<VSeq>(); }

std::optional<double> numberOf(const VValue* value) {
    if (value == nullptr) return std::nullopt;
    const VValue& v = bare(*value);
    if (const VInt* i = v.as<VInt>()) return nearestDouble(i->value());
    if (const VFloat* f = v.as<VFloat>()) return f->value();
    if (const VDecimal* d = v.as<VDecimal>()) {
        // A mantissa of 125 with exponent -1 gives 125 * 0.1 = 12.5. The exponent is clamped
        // before the conversion, so a huge one ends as infinity or zero in the power.
        return nearestDouble(d->mantissa()) * std::pow(10.0, static_cast<double>(clampToInt64(d->exponent())));
    }
    return std::nullopt;
}

std::optional<std::string> assetOf(const VValue* external) {
    if (external == nullptr) return std::nullopt;
    const VReference* reference = bare(*external).as<VReference>();
    if (reference == nullptr) return std::nullopt;
    const std::string& name = reference->name();
    // The name must be longer than the prefix, so an asset identifier is never empty:
    // oskel/asset/a1 gives a1, the prefix alone gives none.
    if (name.size() <= kAssetPrefix.size() || name.compare(0, kAssetPrefix.size(), kAssetPrefix) != 0) {
        return std::nullopt;
    }
    return name.substr(kAssetPrefix.size());
}

/// A dimension of an extent, converted by the unit of its first symbol annotation.
std::optional<double> dimension(const VMap* extent, std::string_view name, double resolution) {
    if (extent == nullptr) return std::nullopt;
    const VValue* entry = (*extent)[name];
    if (entry == nullptr) return std::nullopt;
    const VAnnotated* annotated = entry->as<VAnnotated>();
    if (annotated == nullptr) return std::nullopt;
    const std::optional<double> number = numberOf(entry);
    if (!number) return std::nullopt;
    for (const VAnnotation& annotation : annotated->annotations()) {
        if (annotation.kind() != VAnnotation::Kind::Symbol) continue;
        // The resolution counts per inch: at 96, a width of pt 36 gives 36 * 96 / 72 = 48, and mm
        // 25.4 gives 96.
        if (annotation.name() == "pt") return *number * resolution / 72;
        if (annotation.name() == "in") return *number * resolution;
        if (annotation.name() == "mm") return *number * resolution / 25.4;
        return std::nullopt;
    }
    return std::nullopt;
}

// Collects the texts of nested blocks in reading order. A stack of its own replaces recursion, so
// deep nesting does not use up the call stack. Siblings are pushed in reverse, so the first one is
// popped first and its children come before the next sibling. The stack points into the blocks,
// which must stay unchanged meanwhile.
void visitBlocks(const VSeq& blocks, std::vector<std::string>& out) {
    std::vector<const VValue*> stack;
    for (auto block = blocks.items().rbegin(); block != blocks.items().rend(); ++block) stack.push_back(&*block);
    while (!stack.empty()) {
        const VValue& block = bare(*stack.back());
        stack.pop_back();
        const VMap* map = block.as<VMap>();
        // A list item can be bare text or a sequence of runs instead of a map.
        if (map == nullptr) {
            std::string text = runsText(block);
            if (!text.empty()) out.push_back(std::move(text));
            continue;
        }
        for (std::string_view key : {"name", "content"}) {
            if (const VValue* runs = (*map)[key]) {
                std::string text = runsText(*runs);
                if (!text.empty()) out.push_back(std::move(text));
            }
        }
        if (const VSeq* lines = bareSeq((*map)["lines"])) {
            std::string joined;
            for (std::size_t i = 0; i < lines->size(); ++i) {
                if (i > 0) joined += '\n';
                joined += runsText(lines->items()[i]);
            }
            out.push_back(std::move(joined));
        }
        if (const VSeq* children = bareSeq((*map)["children"])) {
            for (auto child = children->items().rbegin(); child != children->items().rend(); ++child) {
                stack.push_back(&*child);
            }
        }
    }
}

std::vector<std::string> paragraphsOf(const VValue& body) {
    std::vector<std::string> out;
    if (const VSeq* content = bareSeq(entryOf(body, "content"))) visitBlocks(*content, out);
    return out;
}

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += separator;
        out += texts[i];
    }
    return out;
}

/// Run text of a block's content; an absent content counts as no runs.
std::string contentText(const VMap& block) {
    const VValue* content = block["content"];
    return content == nullptr ? std::string() : runsText(*content);
}

// A paragraph counts as blank only if its runs are all plain text of white space. A break or
// another run that is not text makes it count as content, even when it yields no visible text.
bool isBlankParagraph(const VValue& block) {
    const VMap* map = bare(block).as<VMap>();
    if (map == nullptr) return false;
    const VValue* kind = (*map)["block"];
    if (kind == nullptr || !isSymbol(*kind, "paragraph")) return false;
    if (!isBlank(contentText(*map))) return false;
    if (const VValue* content = (*map)["content"]) {
        if (const VSeq* runs = content->as<VSeq>()) {
            for (const VValue& run : runs->items()) {
                if (bare(run).as<VText>() == nullptr) return false;
            }
        }
    }
    return true;
}

/// Paragraph texts of plain text: pieces between blank lines, trimmed, empty ones dropped.
std::vector<std::string> paragraphTexts(std::string_view input) {
    std::string text;
    text.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '\r' && i + 1 < input.size() && input[i + 1] == '\n') continue;
        text += input[i];
    }
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') continue;
        // A line of only blanks and tabs separates paragraphs too. In a, newline, blank, newline,
        // b the first newline finds the second one past the blank, cuts off a, and the next piece
        // starts at b. Longer gaps leave empty pieces, which the trimming below drops.
        std::size_t j = i + 1;
        while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
        if (j < text.size() && text[j] == '\n') {
            pieces.push_back(text.substr(start, i - start));
            start = j + 1;
            i = j;
        }
    }
    pieces.push_back(text.substr(start));
    std::vector<std::string> result;
    for (const std::string& piece : pieces) {
        std::string trimmed = trimWhite(piece);
        if (!trimmed.empty()) result.push_back(std::move(trimmed));
    }
    return result;
}

// A single newline inside a paragraph becomes a break run between the texts of its lines.
VValue paragraphBlock(const std::string& text, const std::string& id) {
    std::vector<VValue> runs;
    std::size_t start = 0;
    bool first = true;
    while (true) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!first) runs.push_back(VMap({{"kind", VSymbol("break")}}));
        if (!line.empty()) runs.push_back(VText(line));
        first = false;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    VMap block({{"block", VSymbol("paragraph")}, {"content", VSeq(std::move(runs))}});
    return VAnnotated({IdentifierAnnotation(id)}, std::move(block));
}

}  // namespace

NoteBody::NoteBody(VValue value) : _state(std::make_shared<const detail::NoteBodyState>(std::move(value))) {}

// The caller must pass the canonical encoding of the same value: bytes(), equality, hash and the
// decoded tree use it as given. Filling it under bytesOnce makes bytes() skip its own encoding.
NoteBody::NoteBody(VValue value, Bytes canonical) : NoteBody(std::move(value)) {
    std::call_once(_state->bytesOnce, [&] { _state->bytes = std::move(canonical); });
}

// The value is made on the first call of value(). Until then bytes(), equality, hash and the
// decoded tree work from the given bytes alone.
NoteBody::NoteBody(std::function<VValue()> make, Bytes canonical)
    : _state(std::make_shared<const detail::NoteBodyState>(std::move(make))) {
    std::call_once(_state->bytesOnce, [&] { _state->bytes = std::move(canonical); });
}

const NoteBody& NoteBody::empty() {
    static const NoteBody shared = of({});
    return shared;
}

// Pass numbered as true when a block refers to numbering.numbered, since only that header declares
// the style.
NoteBody NoteBody::of(std::vector<VValue> blocks, bool numbered) {
    return NoteBody(withEntry(header(numbered), "content", VSeq(std::move(blocks))));
}

// Builds one paragraph per piece of text and carries over the identifiers of the previous note
// where it can: first by equal text, then by position, and otherwise with a fresh one. Other
// content of the previous note is not taken over.
NoteBody NoteBody::fromText(std::string_view text, const std::optional<NoteBody>& previous, SecureRandom* random) {
    const std::vector<std::string> texts = paragraphTexts(text);
    std::vector<std::pair<std::string, std::string>> known;
    std::unordered_set<std::string> present;
    if (previous) {
        known = previous->identifiedParagraphs();
        if (const VSeq* content = bareSeq(entryOf(previous->value(), "content"))) {
            for (const VValue& block : content->items()) {
                if (auto id = identifierOf(block)) present.insert(*id);
            }
        }
    }
    std::vector<std::optional<std::string>> ids(texts.size());
    std::vector<bool> taken(known.size(), false);
    for (std::size_t p = 0; p < texts.size(); ++p) {
        // Each known paragraph is used once, so two equal texts take two different identifiers, in
        // order.
        for (std::size_t k = 0; k < known.size(); ++k) {
            if (!taken[k] && known[k].second == texts[p]) {
                ids[p] = known[k].first;
                taken[k] = true;
                break;
            }
        }
    }
    // With equal counts, a paragraph without a match is taken as an edit in place. If p1 was a and
    // p2 was b, the texts a and c give a its p1 by text and c the unused p2 by position. With
    // other counts positions may have shifted, so this step is left out.
    if (known.size() == texts.size()) {
        for (std::size_t p = 0; p < texts.size(); ++p) {
            if (!ids[p] && !taken[p]) {
                ids[p] = known[p].first;
                taken[p] = true;
            }
        }
    }
    // Fresh ids never repeat an id of this note or of the previous one.
    for (const auto& id : ids) {
        if (id) present.insert(*id);
    }
    SecureRandom& source = random != nullptr ? *random : *systemSecureRandom();
    const IdTaken isPresent = [&present](const std::string& id) { return present.count(id) != 0; };
    std::vector<VValue> blocks;
    blocks.reserve(texts.size());
    for (std::size_t p = 0; p < texts.size(); ++p) {
        if (!ids[p]) {
            ids[p] = freshId("p", source, isPresent);
            // The check passed to freshId reads this set by reference, so the next identifier
            // cannot repeat this one.
            present.insert(*ids[p]);
        }
        blocks.push_back(paragraphBlock(texts[p], *ids[p]));
    }
    return of(std::move(blocks));
}

// A body built from a value returns it at once; one built from a function runs it on the first
// call while other threads wait. If the function throws, the once flag stays open and the next
// call tries again.
const VValue& NoteBody::value() const {
    if (_state->made) {
        std::call_once(_state->valueOnce, [this] {
            _state->value = _state->make();
            // What it was made from is let go.
            _state->make = nullptr;
            // Set after the value is in place, so holdsValue() can tell without waiting whether it
            // is there.
            _state->holds = true;
        });
    }
    return _state->value;
}

bool NoteBody::holdsValue() const { return _state->holds; }

const Bytes& NoteBody::bytes() const {
    std::call_once(_state->bytesOnce, [this] { _state->bytes = canonicalBytes(value()); });
    return _state->bytes;
}

void NoteBody::ensureStorableInBoard() const {
    std::call_once(_state->placeOnce, [this] {
        // The failure is caught and kept, because an exception leaving call_once would leave the
        // flag open and repeat the whole check on each call. Later calls rethrow the kept one.
        try {
            // The checks of a part at that place, both the encoder's levels and the decoder's items.
            EncodedParts::reusePart(value(), kCardBodyLevel, kCardBodyLevel, {});
        } catch (...) {
            _state->placeFailure = std::current_exception();
        }
    });
    if (_state->placeFailure) std::rethrow_exception(_state->placeFailure);
}

// Answers from two smaller checks without walking this body: the caller vouches that it holds
// nothing beyond what is in before and rest. If both pass, this body is marked as checked too. A
// failure it had already recorded still counts.
bool NoteBody::storableInBoardBeside(const NoteBody& before, const VValue& rest) const {
    try {
        before.ensureStorableInBoard();
        EncodedParts::reusePart(rest, kCardBodyLevel, kCardBodyLevel, {});
    } catch (...) {
        return false;
    }
    std::call_once(_state->placeOnce, [] {});
    return !_state->placeFailure;
}

const NodeTree& NoteBody::node() const {
    std::call_once(_state->nodeOnce, [this] {
        // decoded() locks decodedMutex itself, so it must run before the lock below; std::mutex
        // cannot be locked twice by one thread.
        std::shared_ptr<const NodeTree> node = decoded();
        const std::lock_guard<std::mutex> lock(_state->decodedMutex);
        _state->kept = std::move(node);
    });
    return *_state->kept;
}

// Shares one tree among the callers that hold it at the same time; after the last one lets go, the
// next call decodes again unless node() has kept it. The lock is held while decoding, so a second
// caller waits for the tree and does not build its own.
std::shared_ptr<const NodeTree> NoteBody::decoded() const {
    const std::lock_guard<std::mutex> lock(_state->decodedMutex);
    if (_state->kept) return _state->kept;
    if (auto alive = _state->seen.lock()) return alive;
    auto node = std::make_shared<const NodeTree>(decodeCbor(bytes()));
    _state->seen = node;
    return node;
}

std::vector<std::string> NoteBody::paragraphs() const { return paragraphsOf(value()); }

std::string NoteBody::searchText() const {
    std::string text = joined(paragraphs(), "\n\n");
    const VValue* notes = entryOf(value(), "notes");
    const VMap* notesMap = notes == nullptr ? nullptr : notes->as<VMap>();
    if (notesMap == nullptr) return text;
    for (const VEntry& note : notesMap->entries()) {
        const VMap* map = bare(note.value).as<VMap>();
        if (map == nullptr) continue;
        const VValue* children = (*map)["children"];
        if (children == nullptr) continue;
        std::vector<VValue> blocks;
        if (const VSeq* seq = children->as<VSeq>()) blocks = seq->items();
        // A note's children are wrapped in a temporary body so that paragraphs() can walk them
        // like main content.
        const std::string noteText = joined(of(std::move(blocks)).paragraphs(), "\n\n");
        if (!noteText.empty()) text += "\n\n" + noteText;
    }
    return text;
}

// A body without content, with no blocks or with only blank paragraphs is empty; a block of
// another kind makes it count as written.
bool NoteBody::isEmpty() const {
    const VSeq* content = bareSeq(entryOf(value(), "content"));
    if (content == nullptr) return true;
    return std::all_of(content->items().begin(), content->items().end(), isBlankParagraph);
}

// Gives none unless the named resource refers to an asset. A missing or unreadable resolution
// counts as 96, and width and height may each be absent on their own.
std::optional<NotePictureRef> NoteBody::pictureOf(std::string_view name) const {
    const VValue* resources = entryOf(value(), "resources");
    const VMap* resourcesMap = resources == nullptr ? nullptr : bare(*resources).as<VMap>();
    if (resourcesMap == nullptr) return std::nullopt;
    const VValue* entry = (*resourcesMap)[name];
    const VMap* resource = entry == nullptr ? nullptr : bare(*entry).as<VMap>();
    if (resource == nullptr) return std::nullopt;
    std::optional<std::string> assetId = assetOf((*resource)["external"]);
    if (!assetId) return std::nullopt;
    const double resolution = numberOf((*resource)["resolution"]).value_or(96);
    const VValue* extentValue = (*resource)["extent"];
    const VMap* extent = extentValue == nullptr ? nullptr : bare(*extentValue).as<VMap>();
    return NotePictureRef{*assetId, dimension(extent, "width", resolution), dimension(extent, "height", resolution)};
}

std::set<std::string> NoteBody::assetIds() const {
    std::set<std::string> ids;
    const VValue* resources = entryOf(value(), "resources");
    const VMap* resourcesMap = resources == nullptr ? nullptr : bare(*resources).as<VMap>();
    if (resourcesMap == nullptr) return ids;
    for (const VEntry& entry : resourcesMap->entries()) {
        if (const VMap* resource = bare(entry.value).as<VMap>()) {
            if (auto id = assetOf((*resource)["external"])) ids.insert(*id);
        }
    }
    return ids;
}

// Takes each top-level map block that has an identifier, whatever its kind. One without content
// pairs with an empty text, which fromText cannot match by text because it drops empty paragraphs.
std::vector<std::pair<std::string, std::string>> NoteBody::identifiedParagraphs() const {
    std::vector<std::pair<std::string, std::string>> pairs;
    const VSeq* content = bareSeq(entryOf(value(), "content"));
    if (content == nullptr) return pairs;
    for (const VValue& block : content->items()) {
        if (block.as<VAnnotated>() == nullptr) continue;
        std::optional<std::string> id = identifierOf(block);
        const VMap* map = bare(block).as<VMap>();
        if (!id || map == nullptr) continue;
        pairs.emplace_back(*id, contentText(*map));
    }
    return pairs;
}

// Renames assets in the resources only. The entry keys stay, so content that names a resource
// still finds it. The function gives none to leave an asset as it is; if no asset changes, this
// body comes back with its cached results.
NoteBody NoteBody::withAssets(const std::function<std::optional<std::string>(const std::string&)>& rename) const {
    const VValue* resources = entryOf(value(), "resources");
    const VMap* resourcesMap = resources == nullptr ? nullptr : bare(*resources).as<VMap>();
    if (resourcesMap == nullptr) return *this;
    std::vector<VEntry> entries;
    entries.reserve(resourcesMap->size());
    bool changed = false;
    for (const VEntry& entry : resourcesMap->entries()) {
        const VMap* resource = bare(entry.value).as<VMap>();
        const std::optional<std::string> old = resource == nullptr ? std::nullopt : assetOf((*resource)["external"]);
        const std::optional<std::string> renamed = old ? rename(*old) : std::nullopt;
        if (!renamed || *renamed == *old) {
            entries.push_back(entry);
            continue;
        }
        VValue external = VAnnotated({SymbolAnnotation("external")}, VReference(std::string(kAssetPrefix) + *renamed));
        entries.push_back({entry.key, withEntry(entry.value, "external", std::move(external))});
        changed = true;
    }
    if (!changed) return *this;
    return NoteBody(withEntry(value(), "resources", rewrap(*resources, VMap(std::move(entries)))));
}

// Replaces each former prose target by the current one and keeps the other targets in their order.
NoteBody NoteBody::withCurrentLect() const {
    const VValue* targets = entryOf(value(), "targets");
    const VSeq* seq = bareSeq(targets);
    if (seq == nullptr) return *this;
    std::vector<VValue> items;
    items.reserve(seq->size());
    bool changed = false;
    for (const VValue& target : seq->items()) {
        const VReference* reference = bare(target).as<VReference>();
        if (reference != nullptr && reference->name() == kFormerProse) {
            items.push_back(rewrap(target, VReference(std::string(kProseLect))));
            changed = true;
        } else {
            items.push_back(target);
        }
    }
    if (!changed) return *this;
    return NoteBody(withEntry(value(), "targets", rewrap(*targets, VSeq(std::move(items)))));
}

// Applies only when the placeholder is the sole block, so a note with anything beside it is left
// alone.
NoteBody NoteBody::withoutFormerPlaceholder() const {
    const VSeq* content = bareSeq(entryOf(value(), "content"));
    if (content == nullptr || content->size() != 1) return *this;
    const VMap* block = bare(content->items()[0]).as<VMap>();
    if (block == nullptr) return *this;
    const VValue* kind = (*block)["block"];
    if (kind == nullptr || !isSymbol(*kind, "paragraph")) return *this;
    return trimWhite(contentText(*block)) == kFormerPlaceholder ? empty() : *this;
}

// The bytes are canonical, so equal values encode alike; sameAs comes first to spare the encoding.
bool NoteBody::operator==(const NoteBody& other) const { return sameAs(other) || bytes() == other.bytes(); }

// Mixes in at most the first 64 bytes, which bounds the cost for long notes. Bodies that differ
// only after that share a hash and are told apart by operator==.
std::size_t NoteBody::hash() const {
    const Bytes& b = bytes();
    std::size_t h = 1469598103934665603ULL;
    for (std::size_t i = 0; i < std::min<std::size_t>(64, b.size()); ++i) h = (h ^ b[i]) * 1099511628211ULL;
    return h;
}

// The statics keep the text alive, so the returned view stays valid.
std::string_view noteHeaderText(bool numbered) {
    static const std::string plain = headerText(false);
    static const std::string withNumbering = headerText(true);
    return numbered ? withNumbering : plain;
}

}  // namespace oskel
