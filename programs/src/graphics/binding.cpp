/*
 * Resolves which graphic block another block binds, and reads the names and cast entries that
 * checks work on. bindGraphic takes the reference under binds, gathers the blocks that declare its
 * identifier through f_an_declarers, and accepts a lone match that f_an_is_graphic recognises;
 * otherwise it returns a numbered refusal as text. declaredWalk can then list the named items of
 * the graphic's scene. The functions keep no state between calls, and readers that meet an
 * unexpected shape mostly skip it instead of failing.
 */
#include "programs/graphics/binding.hpp"

#include <unordered_set>
#include <utility>
#include <vector>

#include "access.hpp"
#include "programs/graphics/numbers.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/walk.hpp"
#include "programs/spreadsheet/readers.hpp"

namespace programs::graphics {

using namespace access;

namespace {

// The inner seq items of an annotation layer (tag 70101 over a seq), else null.
const List* annotationItems(const Value& node) {
    // The returned pointer refers into node, so it is valid only while the caller keeps that node
    // alive and unchanged.
    if (tagOf(node) != prelude::kAnnotationTag) return nullptr;
    const Value& inner = tagged(node);
    return isSeq(inner) ? &items(inner) : nullptr;
}

// The step numbers are those bindGraphic passes to refused, in the order it tests them. Step 6 is
// the default case, so a new step needs its own case.
std::string refusal(int step, std::string_view noun) {
    switch (step) {
        case 1: return std::string(noun) + " carries no :binds, so it names no graphic";
        case 2: return ":binds.document carries a qualifier other than external";
        case 3: return ":binds.document is not a reference";
        case 4: return "no single block of the documents given declares the identifier " + std::string(noun) + " binds";
        case 5: return "the graphic is marked external, and it is declared in this document";
        default: return "the block " + std::string(noun) + " binds is not written in @vocab/graphic/v0";
    }
}

Binding refused(int step, std::string_view noun, bool external) {
    Binding b;
    // A refused binding carries an absent node as its graphic, so callers must not read a scene
    // from it.
    b.graphic = prelude::absentNode();
    b.external = external;
    b.refusal = refusal(step, noun);
    return b;
}

// Adds to the given list instead of replacing it, which lets bindGraphic total the matches over
// several documents.
void appendDeclarers(List& out, const Value& document, std::string_view identifier) {
    const Value found = f_an_declarers(document, identifier);
    for (const Value& block : found.items()) out.push_back(block);
}

}  // namespace

// Names the tags whose inner text f_an_marks accepts as a mark; a text under another tag is
// ignored.
bool f_an_naming(std::string_view tag) {
    return tag == "70100" || tag == "70102" || tag == "70103" || tag == "70106";
}

// Flattens the marks of an annotation to their texts, in order and with duplicates kept. Items of
// another shape are dropped, so the result can be shorter than the input, and a node that is not a
// seq gives an empty list.
Value f_an_marks(const Value& marks) {
    Value out = Value::list();
    if (!isSeq(marks)) return out;
    List& texts = out.mutableItems();
    for (const Value& item : items(marks)) {
        const Value bare = prelude::f_pg_unwrap(item);
        if (const Value* t = bareText(bare)) {
            texts.push_back(*t);
        } else if (f_an_naming(tagOf(bare))) {
            if (const Value* inner = bareText(tagged(bare))) texts.push_back(*inner);
        }
    }
    return out;
}

Value Binding::row() const {
    // The position of each item is its meaning to readers of the row: bound, graphic, external,
    // refusal.
    return Value::list({Value::boolean(bound), graphic, Value::boolean(external), Value::text(refusal)});
}

// Goes through its tests in order and returns at the first that fails, so the refusal names the
// earliest problem. noun is used just for the wording of the refusal.
Binding bindGraphic(const Value& block, const Value& context, std::string_view noun) {
    const Value binds = prelude::f_pg_block(prelude::f_pg_get(block, "binds"));
    if (!isMap(binds)) return refused(1, noun, false);

    const Value stored = prelude::f_vv_get(binds, "document");
    bool external = false;
    Value target = stored;
    // The condition tests the tag, not layer: an annotation over something other than a seq still
    // counts as external, then gets an absent target and is refused at step 3.
    if (const List* layer = annotationItems(stored); tagOf(stored) == prelude::kAnnotationTag) {
        external = true;
        if (layer && layer->size() == 2) {
            // layer points into stored, not into target, so this assignment leaves the marks
            // readable for the next line.
            target = (*layer)[1];
            const Value marks = f_an_marks((*layer)[0]);
            for (const Value& mark : marks.items()) {
                if (mark.asText() != "external") return refused(2, noun, true);
            }
        } else {
            target = prelude::absentNode();
        }
    }

    const Value* identifier = taggedText(target, prelude::kReferenceTag);
    if (!identifier || identifier->asText().empty()) return refused(3, noun, external);
    // A view into text reached through target, so target must stay unchanged until the searches
    // below are done.
    const std::string_view id = identifier->asText();

    List declarers;
    appendDeclarers(declarers, prelude::f_pg_get(context, "document"), id);
    // Taken before other documents are added, so that step 5 can tell where the match came from.
    const std::size_t inOwnDocument = declarers.size();
    // A reference not marked external is looked up in its own document alone.
    if (external) {
        const Value documents = prelude::f_pg_unwrap(prelude::f_pg_get(context, "documents"));
        if (isSeq(documents)) {
            for (const Value& document : items(documents)) appendDeclarers(declarers, prelude::f_pg_unwrap(document), id);
        }
    }
    // Both no match and several matches are refused. An external reference with one match at home
    // and one elsewhere counts 2 and stops here, not at step 5.
    if (declarers.size() != 1) return refused(4, noun, external);
    // The total is 1 at this point, so a count of 1 at home means the only declarer is in the
    // document itself.
    if (external && inOwnDocument == 1) return refused(5, noun, external);
    if (!f_an_is_graphic(declarers[0])) return refused(6, noun, external);

    Binding b;
    b.bound = true;
    b.graphic = declarers[0];
    b.external = external;
    return b;
}

Value f_an_declarers(const Value& document, std::string_view identifier) {
    Value out = Value::list();
    if (!isMap(document)) return out;
    for (const Value& entry : entries(document)) {
        if (!is(prelude::nodeItem(entry, 0), "text")) continue;
        const Value& stored = prelude::nodeItem(entry, 1);
        const Value block = prelude::f_pg_unwrap(stored);
        if (!isMap(block)) continue;
        // The identifier sits in the annotation around the block, so the layer is read from
        // stored; the unwrapped block no longer shows it.
        const List* layer = annotationItems(stored);
        if (!layer || layer->size() != 2 || !isSeq((*layer)[0])) continue;
        for (const Value& mark : items((*layer)[0])) {
            const Value* text = taggedText(mark, prelude::kIdentifierTag);
            // Adds the block once per matching mark, so the result counts declarations rather than
            // distinct blocks.
            if (text && text->asText() == identifier) out.mutableItems().push_back(block);
        }
    }
    return out;
}

// Accepts conforms either as a plain reference or as a reference under an annotation whose marks
// all read "external". A different mark, or a layer without exactly two items, makes the answer
// false.
bool f_an_is_graphic(const Value& block) {
    Value candidate = prelude::f_vv_get(block, "conforms");
    if (tagOf(candidate) == prelude::kAnnotationTag) {
        const List* layer = annotationItems(candidate);
        if (!layer || layer->size() != 2) return false;
        if (isSeq((*layer)[0])) {
            for (const Value& mark : items((*layer)[0])) {
                if (spreadsheet::f_su_sym(mark).asText() != "external") return false;
            }
        }
        // layer points into candidate, so the item is copied to a local first. Assigning it
        // straight to candidate could destroy the source during the assignment.
        Value inner = (*layer)[1];
        candidate = std::move(inner);
    }
    const Value* text = taggedText(candidate, prelude::kReferenceTag);
    return text && text->asText() == "vocab/graphic/v0";
}

// Walks the scene depth first, parents before children, with its own stack so that deep nesting
// does not use up the call stack. Each row holds the name, role and item, and the first item to
// use a name keeps it.
Value declaredWalk(const Value& graphic) {
    Value rows = Value::list();
    const Value scene = prelude::f_pg_get(graphic, "scene");
    if (!isSeq(scene)) return rows;
    struct Frame {
        Value items;  // the seq node, kept alive while its items are visited
        std::size_t next;
    };
    std::vector<Frame> stack{{scene, 0}};
    std::unordered_set<std::string_view> seen;  // views into the names kept by `rows`
    while (!stack.empty()) {
        Frame& top = stack.back();
        const List& list = items(top.items);
        if (top.next >= list.size()) {
            stack.pop_back();
            continue;
        }
        // next moves on before any push: the push_back at the end of the pass may reallocate the
        // stack and leave top and list dangling, so neither may be used after it.
        const Value item = prelude::f_pg_unwrap(list[top.next++]);
        if (!isMap(item)) continue;
        const Value name = prelude::f_vv_get(item, "name");
        // An unnamed item or a repeated name gets no row, but its children are still visited
        // below.
        if (const Value* text = bareText(name); text && !text->asText().empty() && !seen.contains(text->asText())) {
            rows.mutableItems().push_back(
                Value::list({*text, spreadsheet::f_su_sym(prelude::f_vv_get(item, "role")), item}));
            // The view is taken from the stored row and not from name, which is destroyed at the
            // end of this pass.
            seen.insert(rows.items().back().items()[declared_row::kName].asText());
        }
        const Value children = prelude::f_pg_get(item, "children");
        if (isSeq(children)) stack.push_back({children, 0});
    }
    return rows;
}

// Accepts "#" followed by six hex digits: "#12ab34" passes, while "#12345" fails on its length of
// 6.
bool f_gr_colour_ok(const Value& text) {
    const std::string_view s = text.asText();
    bool ascii = true;
    for (unsigned char c : s) ascii = ascii && c < 0x80;
    if (!ascii) {
        // Called for the error it can raise; its result is dropped on purpose, so the call must
        // stay even though it looks idle.
        r_text_points(text);  // a lone surrogate is the runtime's error
        return false;
    }
    if (s.size() != 7 || s[0] != '#') return false;
    for (std::size_t i = 1; i < 7; ++i) {
        if (!f_gr_hex_digit(Value::integer(static_cast<unsigned char>(s[i])))) return false;
    }
    return true;
}

// Turns the cast into rows of position, make, of, name and parts, where parts is a list of name
// and text pairs. Names and texts that are not bare texts become empty.
Value f_ch_cast(const Value& block) {
    Value rows = Value::list();
    const Value cast = rich_document::f_rd_seq(prelude::f_vv_get(block, "cast"));
    std::int64_t position = 0;
    for (const Value& stored : cast.items()) {
        // Counts before the map test, so a skipped entry still uses up its position and later rows
        // keep their stored index.
        const std::int64_t index = position++;
        const Value entry = prelude::f_pg_unwrap(stored);
        if (!isMap(entry)) continue;
        Value parts = Value::list();
        const Value partsNode = prelude::f_pg_get(entry, "parts");
        if (isSeq(partsNode)) {
            for (const Value& part : items(partsNode)) {
                const Value bare = prelude::f_pg_unwrap(part);
                // Parts that are not maps are dropped and, unlike cast entries, the rest carry no
                // position to show the gap.
                if (!isMap(bare)) continue;
                parts.mutableItems().push_back(Value::list(
                    {textOrEmpty(prelude::f_vv_get(bare, "name")), textOrEmpty(prelude::f_vv_get(bare, "text"))}));
            }
        }
        rows.mutableItems().push_back(Value::list({Value::integer(index),
                                                   spreadsheet::f_su_sym(prelude::f_vv_get(entry, "make")),
                                                   textOrEmpty(prelude::f_vv_get(entry, "of")),
                                                   textOrEmpty(prelude::f_vv_get(entry, "name")), parts}));
    }
    return rows;
}

}  // namespace programs::graphics
