// The chart check: each chart's view names a presentation block of this workbook that emits
// a picture, found among the documents the context holds.

#include "book.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/node.hpp"
#include "programs/spreadsheet/readers.hpp"
#include "units.hpp"

namespace programs::spreadsheet {

namespace {

using prelude::f_pg_unwrap;
using prelude::f_vv_get;

std::string_view kindOf(const Value& node) { return node::kindOf(node); }

// The annotation items of a value's outer layer, or none.
const List* annotations(const Value& value) {
    // The wrapper is recognised by its tag text in item 1, and isText is tested before asText is
    // called on it. Any other shape gives null, so callers treat an unannotated value and a
    // wrongly shaped wrapper alike.
    if (kindOf(value) != "tagged" || !prelude::nodeItem(value, 1).isText() || prelude::nodeItem(value, 1).asText() != "70101") {
        return nullptr;
    }
    const Value& content = prelude::nodeItem(value, 2);
    // The wrapper's content must hold exactly two items, the annotation list first and the wrapped
    // value second; declared relies on this when it reads item 1.
    if (kindOf(content) != "seq" || prelude::seqItems(content).size() != 2) return nullptr;
    const Value& list = prelude::seqItems(content)[0];
    if (kindOf(list) != "seq") return nullptr;
    return &prelude::seqItems(list);
}

// A value may carry several identifiers, and one match is enough. The stored text is compared with
// the id as it stands, without an added "@".
bool hasIdentifier(const Value& value, std::string_view id) {
    const List* items = annotations(value);
    if (!items) return false;
    for (const Value& a : *items) {
        if (kindOf(a) == "tagged" && prelude::nodeItem(a, 1).isText() && prelude::nodeItem(a, 1).asText() == "70102") {
            const Value& content = prelude::nodeItem(a, 2);
            if (kindOf(content) == "text" && prelude::nodeItem(content, 1).asText() == id) return true;
        }
    }
    return false;
}

// Builds the workbook's own reference from the first annotation that stringLike can read, so
// "book" becomes "@book". An empty result means the identity is unknown, and checkCharts then
// reports the chart as undecided instead of comparing.
std::string own(const Value& context) {
    const Value document = prelude::f_pg_get(context, "document");
    const Value name = prelude::f_pg_get(context, "name");
    if (kindOf(document) != "map" || kindOf(name) != "text") return "";
    const List* items = annotations(f_vv_get(document, prelude::nodeItem(name, 1).asText()));
    if (!items) return "";
    for (const Value& a : *items) {
        if (auto text = stringLike(a)) return joined({"@", *text});
    }
    return "";
}

// None means there is no conforms member, Malformed that there is one but no reference could be
// read from it. findBlock passes over Malformed blocks only; a None block is returned and then
// fails the vocabulary comparison with its empty string.
enum class Declaration { None, Declared, Malformed };

Declaration declared(const Value& block, std::string& vocabulary) {
    const Value conforms = f_vv_get(block, "conforms");
    // Cleared before the first return, so the caller sees a vocabulary only together with
    // Declared.
    vocabulary.clear();
    if (prelude::isAbsent(conforms)) return Declaration::None;
    auto bareReference = [&](const Value& v) {
        if (kindOf(v) != "tagged" || !prelude::nodeItem(v, 1).isText() || prelude::nodeItem(v, 1).asText() != "70103") return false;
        const Value& content = prelude::nodeItem(v, 2);
        if (kindOf(content) != "text") return false;
        vocabulary = joined({"@", prelude::nodeItem(content, 1).asText()});
        return true;
    };
    if (bareReference(conforms)) return Declaration::Declared;
    if (const List* items = annotations(conforms)) {
        for (const Value& a : *items) {
            // One annotation that is not "external" spoils the whole declaration, even if a
            // reference follows it.
            if (f_su_sym(a).asText() != "external") return Declaration::Malformed;
        }
        if (bareReference(prelude::seqItems(prelude::nodeItem(conforms, 2))[1])) return Declaration::Declared;
    }
    return Declaration::Malformed;
}

struct Found {
    std::string vocabulary;
    Value map;
};

// The context's own document is searched before the others, then entries in map order, and the
// first acceptable entry wins. Reordering the list would change which block a duplicated
// identifier names.
std::optional<Found> findBlock(const Value& context, std::string_view reference) {
    std::vector<Value> documents;
    const Value document = prelude::f_pg_get(context, "document");
    if (kindOf(document) == "map") documents.push_back(document);
    const Value more = prelude::f_pg_get(context, "documents");
    if (kindOf(more) == "seq") {
        for (const Value& d : prelude::seqItems(more)) {
            Value bare = f_pg_unwrap(d);
            if (kindOf(bare) == "map") documents.push_back(std::move(bare));
        }
    }
    for (const Value& doc : documents) {
        for (const Value& entry : prelude::mapEntries(doc)) {
            if (kindOf(prelude::nodeItem(entry, 0)) != "text") continue;
            const Value& raw = prelude::nodeItem(entry, 1);
            // The identifier sits in the annotations around the value, so the entry is tested
            // before it is unwrapped.
            if (!hasIdentifier(raw, reference)) continue;
            Value map = f_pg_unwrap(raw);
            if (kindOf(map) != "map") continue;
            Found out{"", map};
            // The search goes on after a malformed block, so a later entry with the same
            // identifier can still be chosen.
            if (declared(map, out.vocabulary) == Declaration::Malformed) continue;
            return out;
        }
    }
    return std::nullopt;
}

}  // namespace

// Adds a finding for each fault it can establish and returns true when at least one chart could
// not be fully judged, so a caller needs both results.
bool checkCharts(const Value& context, const Book& book, Value& findings) {
    const std::string identity = own(context);
    bool undecided = false;
    for (const SheetRecord& sheet : book.sheets) {
        const Value charts = prelude::f_pg_get(sheet.map, "charts");
        if (kindOf(charts) != "seq") continue;
        std::vector<Value> maps;
        bool allMaps = true;
        for (const Value& c : prelude::seqItems(charts)) {
            Value bare = f_pg_unwrap(c);
            allMaps = allMaps && kindOf(bare) == "map";
            maps.push_back(std::move(bare));
        }
        // One entry that is not a map leaves out all charts of this sheet, without a finding here;
        // the other sheets are still checked.
        if (!allMaps) continue;
        for (std::size_t i = 0; i < maps.size(); ++i) {
            const Value path = Value::list({keyStep("sheets"), keyStep(sheet.name), keyStep("charts"),
                                            indexStep(static_cast<std::int64_t>(i)), keyStep("view")});
            const Value view = f_su_ref(f_vv_get(maps[i], "view"));
            if (view.asText().empty()) {
                found(findings, "chart-view", path, "is not a reference");
                continue;
            }
            // A block that cannot be found proves nothing wrong with the view, so it gives no
            // finding and only marks the result undecided.
            const auto block = findBlock(context, view.asText());
            if (!block) {
                undecided = true;
                continue;
            }
            // With another vocabulary the block's members cannot be judged, so the remaining tests
            // are skipped. Past this point the tests are independent, and one chart can collect up
            // to three findings.
            if (block->vocabulary != "@vocab/presentation/v0") {
                found(findings, "chart-view", path, "is not written against @vocab/presentation/v0");
                continue;
            }
            // Without an identity only the "of" comparison is dropped; "over" and "emits" are
            // still checked.
            if (identity.empty()) undecided = true;
            if (joined({"@", f_su_ref(f_vv_get(block->map, "over")).asText()}) != "@vocab/spreadsheet/v0") {
                found(findings, "chart-view", path, "draws documents of another vocabulary");
            }
            if (!identity.empty() && joined({"@", f_su_ref(f_vv_get(block->map, "of")).asText()}) != identity) {
                found(findings, "chart-view", path, "draws another document than this workbook");
            }
            if (f_su_sym(f_vv_get(block->map, "emits")).asText() != "picture") {
                found(findings, "chart-view", path, "does not emit a picture");
            }
        }
    }
    return undecided;
}

}  // namespace programs::spreadsheet
