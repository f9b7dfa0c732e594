// insert-note, set-link and place-figure.

#include <algorithm>

#include "edit/edit_internal.hpp"

namespace programs::edit {

// Accepts ASCII letters only. f_de_is_uri feeds it single bytes, and the bytes of a multi-byte
// UTF-8 character all lie above both ranges, so they count as non-letters.
bool f_de_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

// Looks for a URI scheme: a letter, then letters, digits, '+', '.' or '-', up to the first colon.
// "tel:5" passes at index 3, "notes.n1" runs out without a colon and fails, and "a b:c" fails at
// the space. Nothing after the colon is checked.
bool f_de_is_uri(std::string_view text) {
    if (text.empty() || !f_de_letter(static_cast<unsigned char>(text[0]))) return false;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':') return true;
        const bool digit = c >= '0' && c <= '9';
        if (!f_de_letter(static_cast<unsigned char>(c)) && !digit && c != '+' && c != '.' && c != '-') return false;
    }
    return false;
}

// Brings a name or caption into sequence form. A sequence comes back as it was given, a lone text
// or other value becomes a sequence of one, and an absent or null value becomes the empty text
// sequence, so the figure member is still written.
Value f_de_runs_value(const Value& v) {
    const Value bare = f_pg_unwrap(v);
    if (isNodeKind(bare, "seq")) return v;
    if (isNodeKind(bare, "text")) return node::seq({v});
    if (isAbsent(bare) || isNodeKind(bare, "null")) return emptyTextSeq();
    return node::seq({v});
}

// Works in two steps: the note is first declared under "notes", then a run that refers to it is
// inserted at the position. With the name "n1" the run's target is "notes.n1".
Result f_de_insert_note(Env& env, const Value& document, const Value& payload) {
    const Position a = f_de_position_arg(payload, "at");
    const std::string name = f_de_name_arg(payload, "name");
    const std::string doc = f_de_given(payload, "doc") ? f_de_text_arg(payload, "doc") : std::string("a note");
    Value children = f_de_get(payload, "children");
    // Only a missing body gets the default paragraph. A sequence, the default included, then
    // passes through f_de_made_seq, while any other value is declared as given.
    if (isAbsent(children)) children = node::seq({f_de_paragraph()});
    if (isSeqNode(children)) children = f_de_made_seq(env, children);
    const Value declared = f_de_declare(document, "notes", name, f_de_mp({{"doc", textNode(doc)}, {"children", children}}));
    const Value reference = f_de_mp({{"kind", symbolNode("note")}, {"to", referenceNode("notes." + name)}});
    // The insertion starts from declared, not document. Starting from document would lose the new
    // note entry and leave the reference without its target.
    return f_de_insert_run_value(declared, a, reference);
}

namespace {

// The destination members of a link run, in order.
List destinationOf(const Value& destination) {
    const Value bare = f_pg_unwrap(destination);
    std::string text;
    if (textNodeText(bare, text)) {
        // Text with a scheme stays text, as with "tel:5"; text without one, such as "notes.n1",
        // becomes a reference node.
        return {node::pair(textNode("to"), f_de_is_uri(text) ? textNode(text) : referenceNode(text))};
    }
    // A fragment is read only next to a "document" member. A map without that member falls through
    // to the last return.
    if (isNodeKind(bare, "map") && f_de_has(bare, "document")) {
        List out{node::pair(textNode("external"), f_de_ref(f_de_get(bare, "document"), ""))};
        if (f_de_has(bare, "fragment")) out.push_back(node::pair(textNode("fragment"), f_de_ref(f_de_get(bare, "fragment"), "")));
        return out;
    }
    return {node::pair(textNode("to"), f_de_ref(destination, ""))};
}

}  // namespace

// Turns both ends into flat offsets, cuts the block's runs there, and puts one link run in place
// of the middle part. Without "to", both offsets are equal and the link goes in at the caret.
Result f_de_set_link(Env&, const Value& document, const Value& payload) {
    const Position from = f_de_position_arg(payload, "from");
    const std::int64_t a0 = f_de_flat(document, from);
    std::int64_t b0 = a0;
    if (f_de_given(payload, "to")) {
        const Position to = f_de_position_arg(payload, "to");
        // An offset in another block means nothing in this one: a link stays inside one block.
        if (!f_de_same_path(to.path, from.path) || to.key != from.key)
            return f_de_refusal("no-node", "a link covers text of one block, and that selection crosses blocks");
        b0 = f_de_flat(document, to);
    }
    // The selection may run backwards: from 7 to 3 gives a = 3 and b = 7.
    const std::int64_t a = std::min(a0, b0), b = std::max(a0, b0);
    const List runs = f_de_runs(document, from.path, from.key);
    auto [before, rest] = cutRunsAt(runs, a);
    // The second cut counts from the start of rest, which begins at a, hence b - a. For runs
    // "Hello" and "World" with a = 3 and b = 7, the first cut leaves "lo" and "World", and cutting
    // those at 4 gives "lo", "Wo" inside and "rld" after.
    auto [inside, after] = cutRunsAt(rest, b - a);
    Value content = inside.empty() ? emptyTextSeq() : node::seq(inside);
    const Value given = f_de_get(payload, "content");
    // Content given by the payload takes the place of the selected runs; an absent or null one
    // keeps them.
    if (!isAbsent(given) && !f_de_null(given)) content = given;
    List link{node::pair(textNode("kind"), symbolNode("link"))};
    for (const Value& member : destinationOf(f_de_get(payload, "destination"))) link.push_back(member);
    link.push_back(node::pair(textNode("content"), content));
    // Index of the run just past the link: with one run before it, the link is run 1 and the caret
    // goes to run 2. It has to be computed before the next line moves before away.
    const auto caretRun = static_cast<std::int64_t>(before.size()) + 1;
    List joined = std::move(before);
    joined.push_back(node::map(std::move(link)));
    joined.insert(joined.end(), after.begin(), after.end());
    const Value d = f_de_replace(document, withKey(from.path, from.key), node::seq(std::move(joined)));
    return f_de_done(d, f_de_caret(f_de_pos(from.path, from.key, caretRun, 0)), node::null());
}

Result f_de_place_figure(Env& env, const Value& document, const Value& payload) {
    const Position a = f_de_position_arg(payload, "at");
    // The last step must be an index, because the code below splits the path into a holder and a
    // place in it.
    if (a.path.empty() || !a.path.back().isInt()) stop("a block is inserted at an index");
    List figure{node::pair(textNode("block"), symbolNode("figure")),
                node::pair(textNode("source"), f_de_ref(f_de_get(payload, "source"), ""))};
    // A decorative figure carries the flag and no name; any other figure gets a name, empty when
    // the payload has none.
    if (f_de_bool_arg(payload, "decorative")) {
        figure.push_back(node::pair(textNode("decorative"), node::boolean(true)));
    } else {
        figure.push_back(node::pair(textNode("name"), f_de_runs_value(f_de_get(payload, "name"))));
    }
    if (f_de_given(payload, "caption")) {
        const Value caption =
            f_de_mp({{"block", symbolNode("caption")}, {"content", f_de_runs_value(f_de_get(payload, "caption"))}});
        figure.push_back(node::pair(textNode("children"), node::seq({caption})));
    }
    const Value made = f_de_made(env, node::map(std::move(figure)));
    const Path holder = f_de_prefix(a.path, a.path.size() - 1);
    const auto count = static_cast<std::int64_t>(f_de_items(f_de_at(document, holder)).size());
    // Counted on the document before the insertion, so count itself is the place after the last
    // block. With 3 blocks, an index of 9 becomes 3 and -1 becomes 0.
    const std::int64_t index = std::clamp<std::int64_t>(indexOf(a.path.back()), 0, count);
    const std::optional<Value> d = f_de_insert(document, a.path, {made});
    if (!d) return f_de_refusal("no-block", "no sequence of blocks at that path");
    return f_de_done(*d, f_de_caret(f_de_pos(withIndex(holder, index), "content", 0, 0)), node::null());
}

}  // namespace programs::edit
