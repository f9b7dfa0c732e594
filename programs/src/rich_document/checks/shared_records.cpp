/*
 * Keeps what several walks over one document would otherwise build again. A SharedRecords puts
 * itself on a per-thread stack of scopes and builds block records, runs, paragraph forms and item
 * shapes when they are first asked for; the free functions below turn to the innermost scope and
 * build afresh when it cannot answer. PlainParagraphsKept is a second such stack, holding the
 * paragraph forms of whole sequences so that a later sequence with the same ends can take them
 * over. Lookups go by identity or address, not by equal content, and scopes must end in the
 * reverse order of their start.
 */
#include "rich_document/checks/shared_records.hpp"

#include <algorithm>

#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/spelling.hpp"
#include "programs/rich_document/walk.hpp"
#include "programs/runtime/shared_ends.hpp"
#include "programs/runtime/wtf8.hpp"

namespace programs::rich_document::detail {

namespace {

// Top of this thread's stack of scopes, linked downwards through _outer. Another thread sees its
// own, so a scope opened here is not found there.
thread_local SharedRecords* innermost = nullptr;
thread_local PlainParagraphsKept* innermostKept = nullptr;

}  // namespace

// Reads innermost into _outer before replacing it, which is what lets the destructor restore the
// scope around this one. The content list is looked for once, here; a document that is not a map
// leaves _content unset.
SharedRecords::SharedRecords(const Value& document)
    : _document(prelude::f_pg_unwrapped(document)), _outer(innermost) {
    innermost = this;
    if (bareNode(_document, "map")) {
        for (const Value& entry : _document.items()[1].items()) {
            std::string_view key;
            // An entry counts only as a pair whose key is the text content and whose value is a
            // seq, so a content entry of another kind is passed over and the search goes on.
            if (entry.isList() && entry.items().size() == 2 && bareText(entry.items()[0], key) && key == "content" &&
                bareNode(entry.items()[1], "seq")) {
                // Points into the list that _document holds, so it is good for as long as this
                // object. Later calls compare this address, and a copy of the list will not match.
                _content = &entry.items()[1].items()[1].items();
                break;
            }
        }
    }
}

// Has to run while this scope is the innermost; ending an outer scope first would leave innermost
// pointing at a destroyed object.
SharedRecords::~SharedRecords() { innermost = _outer; }

SharedRecords* SharedRecords::current() { return innermost; }

// Answers only for the very document held, by identity, and returns null for another, even an
// equal one. The first call also prepares the position and run tables that runsOf needs.
const Value* SharedRecords::blocksOf(const Value& document) {
    if (!document.isList() || document.identity() != _document.identity()) return nullptr;
    if (!_blocks) {
        Value records = f_rd_blocks(_document);
        const List& items = records.items();
        _positions.reserve(items.size());
        // Records are found again by identity. Should one identity occur twice, emplace keeps the
        // first position.
        for (std::size_t i = 0; i < items.size(); ++i) _positions.emplace(items[i].identity(), i);
        // One empty slot for each record. The vector is not resized afterwards, so pointers
        // returned by runsOf stay good.
        _runs.resize(items.size());
        // Comes last because items refers into records until this point, and because a filled
        // _blocks tells runsOf that the tables are ready.
        _blocks = std::move(records);
    }
    return &*_blocks;
}

// Returns null before blocksOf has built the records, or for a record that is not from that build.
// Otherwise the runs are made at the first request and kept in the slot at the record's position.
const Value* SharedRecords::runsOf(const Value& record) {
    if (!_blocks || !record.isList()) return nullptr;
    const auto found = _positions.find(record.identity());
    if (found == _positions.end()) return nullptr;
    std::optional<Value>& runs = _runs[found->second];
    if (!runs) runs = f_rd_runs(_blocks->items()[found->second]);
    return &*runs;
}

// Serves the document's own content list alone, known by its address.
const std::vector<PlainParagraph>* SharedRecords::plainParagraphsOf(const List& items) {
    if (&items != _content) return nullptr;
    if (!_plain) {
        // Read once, items under a layer with the rest: each item's nodes are met here first.
        const PlainParagraphsKept* kept = PlainParagraphsKept::current();
        // May borrow forms held by the current PlainParagraphsKept, which must then outlive the
        // use of this object; otherwise the forms are read and owned here.
        _forms = kept ? kept->formsOf(items) : nullptr;
        if (!_forms) _forms = &_ownForms.emplace(PlainParagraphsKept::read(items));
        std::vector<PlainParagraph> forms(items.size());
        const std::uint8_t* read = _forms->of.data();
        for (std::size_t i = 0; i < items.size(); ++i) {
            // Forms 0 to 2 carry over as they are. Forms 3 and 4, paragraphs under an identifier
            // layer, become kNone here, and shapesOf picks them up from _forms.
            forms[i] = read[i] <= 2 ? static_cast<PlainParagraph>(read[i]) : PlainParagraph::kNone;
        }
        _plain = std::move(forms);
    }
    return &*_plain;
}

// Gives each item a shape number, where equal numbers mean alike items and 0 means the item stands
// alone or is a plain paragraph. Numbers start at 1 and are given in order of first appearance.
const SharedRecords::Shapes* SharedRecords::shapesOf(const List& items) {
    if (&items != _content || !sharedShapes()) return nullptr;
    if (!_shapes) {
        // An item too large stands alone: most notes' items are small, and a long one would cost
        // as much to compare as to walk. Items that share a signature are compared with the first
        // few items of a shape among them.
        constexpr std::size_t kShapeValues = 2048;
        constexpr std::size_t kShapesTried = 4;
        std::vector<std::uint32_t> shapes(items.size(), 0);
        // Indexed by shape number, with entry 0 for items without a shape. Each new number must
        // therefore come with one push here.
        std::vector<bool> identified(1, false);
        std::unordered_map<std::uint64_t, std::vector<std::size_t>> firsts;
        std::uint32_t next = 1;
        // Plain paragraphs every walk passes over by their form.
        const std::vector<PlainParagraph>& plain = *plainParagraphsOf(items);
        // An item under a layer holding its identifier alone is read by its value, apart from
        // the items without one.
        std::vector<const Value*> identifiers;
        std::size_t identifiedItems = 0;
        const auto valueOf = [&items](std::size_t i, bool& layered) -> const Value& {
            std::string_view identifier;
            const Value* inner = identifiedInner(items[i], identifier);
            layered = inner != nullptr;
            return inner ? *inner : items[i];
        };
        // The identifier's text node under a layer identifiedInner read.
        const auto identifierOf = [&items](std::size_t i) {
            // The indexes are not tested, so call this only for an item that identifiedInner has
            // accepted.
            return &items[i].items()[2].items()[1].items()[0].items()[1].items()[0].items()[2].items()[1];
        };
        // Identified plain paragraphs are alike for every walk, as plain ones are, by key order;
        // their forms and identifiers were read with the plain ones.
        std::uint32_t identifiedPlain[3] = {};
        // _forms was set by the plainParagraphsOf call above, which has to come first.
        const std::uint8_t* read = _forms->of.data();
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (plain[i] != PlainParagraph::kNone) continue;
            if (read[i] >= 3) {
                // Form 3 uses slot 1 and form 4 slot 2, so the two key orders get separate shapes.
                // Slot 0 stays unused.
                std::uint32_t& shape = identifiedPlain[read[i] - 2];
                if (shape == 0) {
                    shape = next++;
                    identified.push_back(true);
                }
                shapes[i] = shape;
                ++identifiedItems;
                continue;
            }
            bool layered = false;
            const Value& value = valueOf(i, layered);
            std::uint64_t signature = shapeSignature(value);
            // Moves layered items to other signatures than bare items of the same value, so they
            // seldom use up each other's tries. The comparison below still tests the layer, as
            // signatures can coincide.
            if (layered) signature = (signature ^ 0x9e3779b97f4a7c15ull) * 0x100000001b3ull;
            std::vector<std::size_t>& tried = firsts[signature];
            for (const std::size_t first : tried) {
                bool firstLayered = false;
                const Value& firstValue = valueOf(first, firstLayered);
                if (firstLayered == layered && sameItemShape(firstValue, value)) {
                    shapes[i] = shapes[first];
                    break;
                }
            }
            // A new shape is opened only while fewer than four are held for this signature and the
            // item passes the size limit. A fifth differing item with the same signature keeps 0
            // and is walked by itself.
            if (shapes[i] == 0 && tried.size() < kShapesTried && itemShaped(value, kShapeValues)) {
                shapes[i] = next++;
                identified.push_back(layered);
                tried.push_back(i);
            }
            if (shapes[i] != 0 && layered) {
                // Made only when the first such item turns up, so an empty vector means there is
                // none. Identified plain paragraphs are not entered here; their identifiers are in
                // _forms.
                if (identifiers.empty()) identifiers.resize(items.size(), nullptr);
                identifiers[i] = identifierOf(i);
                ++identifiedItems;
            }
        }
        // The second member, next, is one past the highest number given: with shapes 1 to 3 it is
        // 4, which fits the length of identified.
        _shapes = Shapes{std::move(shapes), next, std::move(identified), _forms, std::move(identifiers), identifiedItems};
    }
    return &*_shapes;
}

ItemShapes::ItemShapes(const List& items) {
    if (SharedRecords* shared = SharedRecords::current()) _shared = shared->shapesOf(items);
}

// The forms are asked for only after plainParagraphsOf has answered, since that call is what reads
// them.
PlainParagraphs::PlainParagraphs(const List& items) {
    if (SharedRecords* shared = SharedRecords::current()) {
        _shared = shared->plainParagraphsOf(items);
        if (_shared) _forms = shared->formsRead();
    }
}

Value blocksOf(const Value& document) {
    if (SharedRecords* shared = SharedRecords::current()) {
        if (const Value* records = shared->blocksOf(document)) return *records;
    }
    return f_rd_blocks(document);
}

// Falls back to a fresh build whenever the scope does not know the record, for example when its
// blocks have not been asked for yet.
Value runsOf(const Value& record) {
    if (SharedRecords* shared = SharedRecords::current()) {
        if (const Value* runs = shared->runsOf(record)) return *runs;
    }
    return f_rd_runs(record);
}

}  // namespace programs::rich_document::detail

namespace programs::rich_document {

PlainParagraphsKept::PlainParagraphsKept() : _outer(detail::innermostKept) { detail::innermostKept = this; }

PlainParagraphsKept::~PlainParagraphsKept() { detail::innermostKept = _outer; }

PlainParagraphsKept* PlainParagraphsKept::current() { return detail::innermostKept; }

// Makes an existing scope current again for the life of this object. The scope's own _outer is
// left alone, so readAlong still searches outwards from where the scope was first opened.
PlainParagraphsKept::Lent::Lent(PlainParagraphsKept& scope) : _outer(detail::innermostKept) {
    detail::innermostKept = &scope;
}

PlainParagraphsKept::Lent::~Lent() { detail::innermostKept = _outer; }

namespace {

bool codecText(const Value& text) {
    // As many code points as bytes means the text is ASCII and cannot hold a surrogate, so the
    // scan is skipped. A text of one two-byte character has 1 point against 2 bytes and is
    // scanned.
    return text.textPoints() == text.asText().size() || !wtf8::hasSurrogate(text.asText());
}

// What the recode needs of a paragraph of form 1 or 3, its nodes just read.
decoder::ReadParagraph paragraphRead(const Value& item, std::uint8_t form, const Value* identifier) {
    decoder::ReadParagraph read;
    read.form = form;
    if (form != 1 && form != 3) return read;
    // Under a layer the paragraph's map lies deeper. The form was read from these same nodes,
    // which is why the indexes are not tested.
    const Value& map = form == 3 ? item.items()[2].items()[1].items()[1] : item;
    const List& runs = map.items()[1].items()[1].items()[1].items()[1].items();
    read.runs = static_cast<std::uint32_t>(runs.size());
    read.codecTexts = true;
    for (const Value& run : runs) read.codecTexts = read.codecTexts && codecText(run.items()[1]);
    if (identifier) {
        read.identifierPoints = static_cast<std::uint32_t>(identifier->textPoints());
        read.codecTexts = read.codecTexts && codecText(*identifier);
    }
    return read;
}

}  // namespace

// Form 0 is no plain paragraph, 1 and 2 are plain ones, and 3 and 4 the same two under an
// identifier layer. The identifiers stay empty unless an item has one, and the paragraphs unless
// forRecode is set, so callers must test before indexing.
PlainParagraphsKept::Forms PlainParagraphsKept::read(const List& items, bool forRecode) {
    Forms forms;
    forms.of.resize(items.size());
    // Items are read a batch at a time, the layers of a batch a level at a time across them
    // (identifiedInners), then the paragraphs under them: the nodes of several items are then asked
    // for at once rather than one after another. A decoded item (frozen) is read whole where it is
    // met, in one read of its layer and paragraph (paragraphForm): its nodes lie in the order a
    // walk meets them, and the processor fetches them ahead of a walk that keeps to that order.
    constexpr std::size_t kBatch = detail::kInnersAtOnce;
    const Value* layered[kBatch];
    std::size_t layeredAt[kBatch];
    const Value* inner[kBatch];
    const Value* identifier[kBatch];
    const auto readUnder = [&forms, &items](std::size_t i, const Value* under, const Value* identifier) {
        const auto form = under ? static_cast<std::uint8_t>(detail::plainParagraph(*under)) : std::uint8_t{0};
        if (form == 0) return;
        // The shift by 2 marks the layer: an inner form of 1 is stored as 3.
        forms.of[i] = static_cast<std::uint8_t>(form + 2);
        if (forms.identifiers.empty()) forms.identifiers.resize(items.size());
        forms.identifiers[i] = *identifier;
    };
    for (std::size_t from = 0; from < items.size(); from += kBatch) {
        const std::size_t to = std::min(items.size(), from + kBatch);
        std::size_t count = 0;
        for (std::size_t i = from; i < to; ++i) {
            if (items[i].frozen()) {
                const Value* text = nullptr;
                forms.of[i] = detail::paragraphForm(items[i], text);
                if (forms.of[i] < 3) continue;
                if (forms.identifiers.empty()) forms.identifiers.resize(items.size());
                forms.identifiers[i] = *text;
                continue;
            }
            forms.of[i] = static_cast<std::uint8_t>(detail::plainParagraph(items[i]));
            if (forms.of[i] != 0) continue;
            layered[count] = &items[i];
            // Remembers where the item stood, because the gathered items are packed without the
            // gaps left by those already settled.
            layeredAt[count++] = i;
        }
        detail::identifiedInners(layered, count, inner, identifier);
        for (std::size_t j = 0; j < count; ++j) readUnder(layeredAt[j], inner[j], identifier[j]);
        if (!forRecode) continue;
        if (forms.paragraphs.empty()) forms.paragraphs.resize(items.size());
        for (std::size_t i = from; i < to; ++i) {
            forms.paragraphs[i] = paragraphRead(items[i], forms.of[i], forms.of[i] >= 3 ? &forms.identifiers[i] : nullptr);
        }
    }
    return forms;
}

// Reads only the items that changed since an earlier sequence and copies the rest of the forms.
// Without a usable earlier sequence everything is read.
PlainParagraphsKept::Forms PlainParagraphsKept::readAlong(const List& items) const {
    const std::size_t m = items.size();
    if (m == 0) return read(items, true);
    // The latest sequence kept that begins or ends with the very same item, read for the recode.
    const List* earlier = nullptr;
    const Forms* earlierForms = nullptr;
    for (const PlainParagraphsKept* scope = this; scope && !earlier; scope = scope->_outer) {
        for (auto kept = scope->_kept.rbegin(); kept != scope->_kept.rend(); ++kept) {
            const List& held = kept->first.items()[1].items();
            // Passes over the same list, empty lists, and forms read without the recode's data,
            // since those have no paragraphs to copy.
            if (&held == &items || held.empty() || kept->second.paragraphs.size() != held.size()) continue;
            // An item without an identity must not match another without one, hence the test
            // before the comparison.
            if ((held.front().identity() && held.front().identity() == items.front().identity()) ||
                (held.back().identity() && held.back().identity() == items.back().identity())) {
                earlier = &held;
                earlierForms = &kept->second;
                break;
            }
        }
    }
    if (!earlier) return read(items, true);
    const List& was = *earlier;
    const std::size_t n = was.size();
    const SharedEnds ends = sharedEnds(was, items);
    const std::size_t first = ends.first;
    const std::size_t last = ends.last;
    const List between(items.begin() + static_cast<std::ptrdiff_t>(first),
                       items.end() - static_cast<std::ptrdiff_t>(last));
    Forms middle = read(between, true);
    Forms forms;
    forms.of.resize(m);
    forms.paragraphs.resize(m);
    if (!earlierForms->identifiers.empty() || !middle.identifiers.empty()) forms.identifiers.resize(m);
    const auto take = [&forms](std::size_t to, const Forms& from, std::size_t at) {
        forms.of[to] = from.of[at];
        forms.paragraphs[to] = from.paragraphs[at];
        if (!from.identifiers.empty()) forms.identifiers[to] = from.identifiers[at];
    };
    for (std::size_t i = 0; i < first; ++i) take(i, *earlierForms, i);
    for (std::size_t i = 0; i < between.size(); ++i) take(first + i, middle, i);
    // The tail is matched from the end because the lengths may differ. With 10 items before, 11
    // now, 4 shared at the front and 6 at the back, item 4 is read anew, 10 takes the form of 9,
    // and 5 that of 4.
    for (std::size_t k = 1; k <= last; ++k) take(m - k, *earlierForms, n - k);
    return forms;
}

// Returns null for an unknown list, an empty one, or one whose forms were read without the
// recode's data.
const decoder::ReadParagraph* PlainParagraphsKept::readOf(const List& items) const {
    const Forms* forms = formsOf(items);
    return forms && forms->paragraphs.size() == items.size() && !items.empty() ? forms->paragraphs.data() : nullptr;
}

const PlainParagraphsKept::Forms* PlainParagraphsKept::formsOf(const List& items) const {
    const auto found = _byItems.find(&items);
    return found == _byItems.end() ? nullptr : found->second;
}

// Holding the seq keeps its list alive, and with it the address used as the key. The pointers
// stored and returned reach into _kept, so its elements must stay where they are. Keeping the same
// list again makes the newer forms the ones found.
const PlainParagraphsKept::Forms* PlainParagraphsKept::keep(const Value& seq, Forms forms) {
    const auto& [held, kept] = _kept.emplace_back(seq, std::move(forms));
    _byItems[&held.items()[1].items()] = &kept;
    return &kept;
}

}  // namespace programs::rich_document
