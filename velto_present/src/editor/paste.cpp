/*
 * Turns pasted blocks, runs and pictures into a payload, into plainer forms, and finally into
 * editor commands for one field of a document. DocumentPaste::of and picture build the payload,
 * with text stripped of lone surrogates in the former. The readers at the top look through
 * annotation layers, and the plain forms and the planner are built on them. _pastePlan gathers
 * references, renames clashing resources, then picks a route: text only, runs merged into the
 * field, or whole blocks inserted. It returns the commands with a function that finds the caret in
 * the changed document, and leaves the insertion place in pastePoint_ when blocks are inserted.
 */
#include "velto_present/editor/paste.hpp"

#include <algorithm>
#include <map>
#include <unordered_set>

#include <gmpxx.h>

#include "programs/hashes/hashes.hpp"
#include "programs/runtime/node.hpp"
#include "velto_present/editor/block_tools.hpp"
#include "velto_present/editor/document_editor.hpp"
#include "velto_present/editor/editing.hpp"
#include "velto_present/editor/field.hpp"

namespace present {
namespace {

namespace pn = programs::node;
using programs::List;

// ---------------------------------------------------------------------------------------------
// Readers that never throw: a malformed node reads as a node of no kind, a malformed
// annotation layer as a plain tagged node.

std::string_view kindOf(const Value& v) { return pn::kindOf(v); }

// The size test comes before the indexing, so a tagged node of another shape answers false and
// callers may read items()[2] after a true answer.
bool isTag(const Value& v, std::string_view tag) {
    return kindOf(v) == "tagged" && v.items().size() == 3 && v.items()[1].isText() && v.items()[1].asText() == tag;
}

// The annotations node and value of a well-formed annotation layer, else none.
const List* layerParts(const Value& v) {
    if (!isTag(v, "70101")) return nullptr;
    const Value& inner = v.items()[2];
    if (kindOf(inner) != "seq" || inner.items().size() < 2 || !inner.items()[1].isList()) return nullptr;
    const List& parts = inner.items()[1].items();
    // The pointer leads into the list held by v, so it is good only while v is kept.
    return parts.size() == 2 ? &parts : nullptr;
}

// Layers can be nested, so they are peeled until none is left; a value without a layer comes back
// as it is.
Value bare(const Value& v) {
    Value current = v;
    while (const List* parts = layerParts(current)) current = (*parts)[1];
    return current;
}

bool annotated(const Value& v) { return layerParts(v) != nullptr; }

// Anything but a well-formed seq reads as an empty list, so callers can loop over the result
// without asking first whether the member was there or had the right shape.
std::vector<Value> itemsOf(const Value& v) {
    const Value b = bare(v);
    if (kindOf(b) != "seq" || b.items().size() < 2 || !b.items()[1].isList()) return {};
    return b.items()[1].items();
}

// None means the node is no text at all, which differs from an empty text; callers that don't care
// fold the two with value_or.
std::optional<std::string> textIn(const Value& v) {
    const Value b = bare(v);
    if (kindOf(b) != "text" || b.items().size() < 2 || !b.items()[1].isText()) return std::nullopt;
    return std::string(b.items()[1].asText());
}

struct Entry {
    std::string key;
    Value keyNode;
    Value value;
};

// Entries keep their order and duplicates, and pairs whose key is not a plain text node are
// skipped. The key node is kept beside its string so that a rebuilt map can reuse it unchanged.
std::vector<Entry> entriesOf(const Value& v) {
    const Value b = bare(v);
    std::vector<Entry> out;
    if (kindOf(b) != "map" || b.items().size() < 2 || !b.items()[1].isList()) return out;
    for (const Value& pair : b.items()[1].items()) {
        if (!pair.isList() || pair.items().size() != 2) continue;
        const Value& key = pair.items()[0];
        if (kindOf(key) != "text" || key.items().size() < 2 || !key.items()[1].isText()) continue;
        out.push_back({std::string(key.items()[1].asText()), key, pair.items()[1]});
    }
    return out;
}

// The first matching pair wins when a key is repeated. The value is returned with its annotations
// still on, so callers strip them with bare where they need the content.
std::optional<Value> memberOf(const Value& v, std::string_view key) {
    const Value b = bare(v);
    if (kindOf(b) != "map" || b.items().size() < 2 || !b.items()[1].isList()) return std::nullopt;
    for (const Value& pair : b.items()[1].items()) {
        if (!pair.isList() || pair.items().size() != 2) continue;
        const Value& k = pair.items()[0];
        if (kindOf(k) == "text" && k.items().size() >= 2 && k.items()[1].isText() && k.items()[1].asText() == key) {
            return pair.items()[1];
        }
    }
    return std::nullopt;
}

// Annotations are looked through twice, around the tagged node and again around the text inside
// it.
std::optional<std::string> taggedText(const std::optional<Value>& v, std::string_view tag) {
    if (!v) return std::nullopt;
    const Value b = bare(*v);
    if (!isTag(b, tag)) return std::nullopt;
    return textIn(b.items()[2]);
}

std::optional<std::string> symbolOf(const std::optional<Value>& v) { return taggedText(v, "70100"); }

// A block without a readable kind gives the empty string, which matches none of the kinds compared
// against here.
std::string kindOfBlock(const Value& block) { return symbolOf(memberOf(block, "block")).value_or(""); }

bool isSeq(const std::optional<Value>& v) { return v && kindOf(bare(*v)) == "seq"; }

Value mapOf(std::vector<std::pair<Value, Value>> pairs) {
    List list;
    list.reserve(pairs.size());
    for (auto& [k, v] : pairs) list.push_back(pn::pair(std::move(k), std::move(v)));
    return pn::map(std::move(list));
}

// Surrogate pairs are decoded first so that the white space test sees whole code points: D83D DE00
// becomes 10000 + F400 + 200 = 1F600 in hex. An empty text counts as blank.
bool blankUnits(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (!isWhiteSpace(c)) return false;
    }
    return true;
}

// Whether a WTF-8 text holds a lone surrogate (an encoded surrogate is ED A0..BF xx).
bool holdsSurrogate(std::string_view wtf8) {
    for (std::size_t i = 0; i + 1 < wtf8.size(); ++i) {
        // The second byte decides: ED 9F BF is the ordinary U+D7FF, while ED A0 80 encodes the
        // surrogate D800. ED occurs in UTF-8 only as a lead byte, so no other sequence can match
        // by accident.
        if (static_cast<unsigned char>(wtf8[i]) == 0xED && static_cast<unsigned char>(wtf8[i + 1]) >= 0xA0) return true;
    }
    return false;
}

// A copy of a tree built bottom-up without recursion; `leaf` answers the replacement of a node
// that is not entered, or none to rebuild the list from its items.
Value rebuilt(const Value& root, const std::function<std::optional<Value>(const Value&)>& leaf) {
    if (auto replaced = leaf(root)) return *replaced;
    // One list being rebuilt: next is the child to visit, items the children already finished. For
    // [a, [b]], a goes to the root's items, [b] gets a frame of its own, and when that is done its
    // new list is added to the root's items. The leaf function must answer for every value that is
    // not a list, since a frame reads items().
    struct Frame {
        Value node;
        std::size_t next = 0;
        List items;
    };
    std::vector<Frame> stack;
    stack.push_back({root, 0, {}});
    for (;;) {
        Frame& top = stack.back();
        if (top.next < top.node.items().size()) {
            Value child = top.node.items()[top.next++];
            if (auto replaced = leaf(child)) {
                top.items.push_back(std::move(*replaced));
            } else {
                // The push may move the stack's storage and leave top dangling, so nothing reads
                // top between here and the next turn of the loop.
                stack.push_back({std::move(child), 0, {}});
            }
            continue;
        }
        Value built = Value::list(std::move(top.items));
        stack.pop_back();
        if (stack.empty()) return built;
        stack.back().items.push_back(std::move(built));
    }
}

// The tree with every lone surrogate in its texts replaced by U+FFFD.
Value withoutLoneSurrogates(const Value& tree) {
    // A first pass only looks, so the usual tree without lone surrogates is returned as it is and
    // not rebuilt.
    bool found = false;
    std::vector<const Value*> stack{&tree};
    while (!stack.empty() && !found) {
        const Value* v = stack.back();
        stack.pop_back();
        if (v->isText()) found = holdsSurrogate(v->asText());
        if (v->isList()) {
            for (const Value& item : v->items()) stack.push_back(&item);
        }
    }
    if (!found) return tree;
    return rebuilt(tree, [](const Value& v) -> std::optional<Value> {
        if (v.isList()) return std::nullopt;
        if (v.isText() && holdsSurrogate(v.asText())) return Value::text(utf8Of(utf16Of(v.asText())));
        return v;
    });
}

// The UTF-16 counterpart for the plain text: a high unit followed by a low one is stepped over as
// a pair, and a unit left without its partner becomes U+FFFD. D83D followed by "a" gives FFFD and
// "a", so the length never changes.
std::u16string withoutLoneUnits(std::u16string_view text) {
    std::u16string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const bool high = out[i] >= 0xD800 && out[i] <= 0xDBFF;
        const bool low = out[i] >= 0xDC00 && out[i] <= 0xDFFF;
        if (high && i + 1 < out.size() && out[i + 1] >= 0xDC00 && out[i + 1] <= 0xDFFF) {
            ++i;
        } else if (high || low) {
            out[i] = 0xFFFD;
        }
    }
    return out;
}

Value paragraphNode(std::vector<Value> runs) {
    return Node::map({{"block", symbol("paragraph")}, {"content", Node::seq(std::move(runs))}});
}

// ---------------------------------------------------------------------------------------------
// Runs built with text joined in UTF-16, so that joined halves of a pair meet again.

class RunList {
public:
    // Joins onto a trailing text node.
    void add(std::u16string_view text) {
        if (!pending_) pending_.emplace();
        pending_->append(text);
    }
    // The waiting text has to be written out first, or it would end up after the run that follows
    // it.
    void append(Value run) {
        settle();
        runs_.push_back(std::move(run));
    }
    // Text still waiting is settled before the list is handed over. The runs are moved out, so a
    // RunList is used up by this call.
    std::vector<Value> take() {
        settle();
        return std::move(runs_);
    }

private:
    // Text added as an empty string still yields a node, which is why the callers filter empty
    // texts out of the result.
    void settle() {
        if (pending_) runs_.push_back(textNodeOf(*pending_));
        pending_.reset();
    }
    std::vector<Value> runs_;
    std::optional<std::u16string> pending_;
};

std::vector<Value> plainRunsAt(const std::vector<Value>& runs, std::size_t depth);

// Splices runs into a list under construction, so text at the seam joins the text already waiting
// there.
void addPlain(RunList& out, const std::vector<Value>& plain) {
    for (const Value& run : plain) {
        if (kindOf(run) == "text") {
            out.add(utf16Of(textIn(run).value_or("")));
        } else {
            out.append(run);
        }
    }
}

// Reduces runs to text, links, breaks, tabs and images. A run of any other kind dissolves into its
// content followed by its text, so "ab" and such a run holding "c" give the single text "abc". The
// answer is never empty: with nothing left, or at the depth limit, it is one empty text node.
std::vector<Value> plainRunsAt(const std::vector<Value>& runs, std::size_t depth) {
    if (depth >= kPasteDepthLimit) return {pn::text("")};
    RunList out;
    for (const Value& given : runs) {
        const Value run = bare(given);
        const std::string_view kind = kindOf(run);
        if (kind == "text") {
            out.add(utf16Of(textIn(run).value_or("")));
            continue;
        }
        if (kind != "map") continue;
        const auto kindEntry = memberOf(run, "kind");
        const std::string runKind = symbolOf(kindEntry).value_or("");
        const auto to = memberOf(run, "to");
        if (runKind == "text") {
            // The formatting around the text is dropped here, and the words join their neighbours.
            out.add(utf16Of(textIn(memberOf(run, "text").value_or(Value())).value_or("")));
        } else if (runKind == "link" && to && kindOf(bare(*to)) == "text") {
            const auto content = memberOf(run, "content");
            // A link survives only when its target is a text; with another target it falls to the
            // last branch and just its content remains.
            out.append(Node::map({{"kind", symbol("link")},
                                  {"to", *to},
                                  {"content", Node::seq(plainRunsAt(content ? itemsOf(*content) : std::vector<Value>{}, depth + 1))}}));
        } else if (runKind == "break" || runKind == "tab") {
            // Only the kind is carried over, so any other member of the run is lost.
            out.append(Node::map({{"kind", *kindEntry}}));
        } else if (runKind == "image") {
            out.append(run);
        } else {
            const auto content = memberOf(run, "content");
            addPlain(out, plainRunsAt(content ? itemsOf(*content) : std::vector<Value>{}, depth + 1));
            if (const auto text = memberOf(run, "text"); text && kindOf(bare(*text)) == "text") {
                out.add(utf16Of(textIn(*text).value_or("")));
            }
        }
    }
    std::vector<Value> result;
    for (Value& run : out.take()) {
        if (kindOf(run) == "text" && textIn(run).value_or("").empty()) continue;
        result.push_back(std::move(run));
    }
    if (result.empty()) result.push_back(pn::text(""));
    return result;
}

// Drops format, style and role from a block and from the blocks under children, and makes its runs
// plain. A value that is not a map, or one at the depth limit, is returned as given, annotations
// included.
Value plainBlockAt(const Value& block, std::size_t depth) {
    const Value b = bare(block);
    if (kindOf(b) != "map" || depth >= kPasteDepthLimit) return block;
    std::vector<std::pair<Value, Value>> pairs;
    for (const Entry& e : entriesOf(b)) {
        if (e.key == "format" || e.key == "style" || e.key == "role") continue;
        if (e.key == "children") {
            std::vector<Value> children;
            for (const Value& child : itemsOf(e.value)) children.push_back(plainBlockAt(child, depth + 1));
            pairs.emplace_back(e.keyNode, Node::seq(std::move(children)));
        } else if ((e.key == "name" || e.key == "content" || e.key == "source" || e.key == "description") &&
                   isSeq(e.value)) {
            // Only a sequence is read as runs. A figure's source that is a reference, as
            // DocumentPaste::picture builds it, is copied by the branch below instead.
            pairs.emplace_back(e.keyNode, Node::seq(plainRunsAt(itemsOf(e.value), depth + 1)));
        } else {
            pairs.emplace_back(e.keyNode, e.value);
        }
    }
    return mapOf(std::move(pairs));
}

// Flattens a block into paragraphs in a fixed order: name, content, source, lines, then children.
// With pictures set, a figure is kept as a plain figure block and its own fields are not turned
// into paragraphs.
void paragraphsAt(const Value& block, bool pictures, std::size_t depth, std::vector<Value>& out) {
    const Value b = bare(block);
    if (kindOf(b) != "map" || depth >= kPasteDepthLimit) return;
    if (pictures && kindOfBlock(b) == "figure") {
        out.push_back(plainBlockAt(b, depth));
        return;
    }
    const auto make = [&](const std::vector<Value>& runs) {
        std::vector<Value> plain = plainRunsAt(runs, depth + 1);
        // Neighbouring texts have been joined by now, so a paragraph of text alone holds exactly
        // one run and this test is enough to drop a blank one. A paragraph with a link, break or
        // image passes even if it shows no words.
        if (plain.size() == 1 && kindOf(plain[0]) == "text" && blankUnits(utf16Of(textIn(plain[0]).value_or("")))) return;
        out.push_back(paragraphNode(std::move(plain)));
    };
    for (const std::string_view key : {"name", "content", "source"}) {
        const auto value = memberOf(b, key);
        if (isSeq(value)) make(itemsOf(*value));
    }
    if (const auto lines = memberOf(b, "lines")) {
        for (const Value& line : itemsOf(*lines)) {
            if (kindOf(bare(line)) == "text") {
                make({line});
            } else {
                make(itemsOf(line));
            }
        }
    }
    if (const auto children = memberOf(b, "children")) {
        for (const Value& child : itemsOf(*children)) {
            // A list item or cell in its short form is inline material: its runs make a paragraph.
            const std::string_view kind = kindOf(bare(child));
            if (kind == "text") {
                make({child});
            } else if (kind == "seq") {
                make(itemsOf(child));
            } else {
                paragraphsAt(child, pictures, depth + 1, out);
            }
        }
    }
}

// Gives the words of one run. A break or tab counts as one space, so the words on either side stay
// apart; an image without content gives nothing.
std::u16string runWordsAt(const Value& given, std::size_t depth) {
    if (depth >= kPasteDepthLimit) return {};
    const Value run = bare(given);
    const std::string_view kind = kindOf(run);
    if (kind == "text") return utf16Of(textIn(run).value_or(""));
    const std::string runKind = symbolOf(memberOf(run, "kind")).value_or("");
    if (runKind == "text") {
        const auto text = memberOf(run, "text");
        return text ? utf16Of(textIn(*text).value_or("")) : std::u16string();
    }
    if (runKind == "break" || runKind == "tab") return u" ";
    std::u16string out;
    if (const auto content = memberOf(run, "content")) {
        for (const Value& inner : itemsOf(*content)) out += runWordsAt(inner, depth + 1);
    }
    return out;
}

// Removes annotations tagged 70102 throughout a tree and keeps the others. A layer left without
// annotations disappears and its value takes its place. Below the depth limit nodes are returned
// untouched, with whatever annotations they hold.
Value unnamedAt(const Value& node, std::size_t depth) {
    if (!node.isList() || depth >= kPasteNodeDepthLimit) return node;
    if (const List* parts = layerParts(node)) {
        List kept;
        for (const Value& annotation : itemsOf((*parts)[0])) {
            if (!isTag(annotation, "70102")) kept.push_back(annotation);
        }
        Value value = unnamedAt((*parts)[1], depth + 1);
        if (kept.empty()) return value;
        return pn::tagged("70101", pn::seq({pn::seq(std::move(kept)), std::move(value)}));
    }
    const std::string_view kind = kindOf(node);
    const List& items = node.items();
    if (kind == "seq" && items.size() >= 2 && items[1].isList()) {
        List converted;
        for (const Value& item : items[1].items()) converted.push_back(unnamedAt(item, depth + 1));
        return pn::seq(std::move(converted));
    }
    if (kind == "map" && items.size() >= 2 && items[1].isList()) {
        List pairs;
        for (const Value& pair : items[1].items()) {
            if (pair.isList() && pair.items().size() == 2) {
                // Only the value is converted; keys stay as they are, and pairs of another shape
                // are passed on below.
                pairs.push_back(pn::pair(pair.items()[0], unnamedAt(pair.items()[1], depth + 1)));
            } else {
                pairs.push_back(pair);
            }
        }
        return pn::map(std::move(pairs));
    }
    if (kind == "tagged" && items.size() == 3) return Value::list({items[0], items[1], unnamedAt(items[2], depth + 1)});
    return node;
}

// The text must stand directly under the tag: a reference whose text is wrapped in an annotation
// layer is not counted, and so is neither collected nor renamed.
bool referenceWithText(const Value& v) { return isTag(v, "70103") && kindOf(v.items()[2]) == "text"; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// The payload.

DocumentPaste DocumentPaste::of(std::vector<Value> blocks, PasteDeclarations declarations,
                                std::optional<std::u16string_view> text) {
    // Names and resources go through the same clean-up as the blocks, so a reference and the name
    // it points to still match after a lone surrogate in both has been replaced.
    DocumentPaste paste;
    for (Value& block : blocks) paste.blocks.push_back(withoutLoneSurrogates(block));
    for (auto& [name, resource] : declarations) {
        paste.declarations.emplace_back(utf8Of(utf16Of(name)), withoutLoneSurrogates(resource));
    }
    if (text) paste.text = withoutLoneUnits(*text);
    return paste;
}

Value _reference(std::string_view name) { return pn::tagged("70103", pn::text(name)); }

Value _external(const Value& node) { return pn::tagged("70101", pn::seq({pn::seq({symbol("external")}), node})); }

Value DocumentPaste::declaration(std::string_view name) { return _external(_reference(name)); }

// Turns pixels into points at 96 to the inch, 0.75 point each, exactly: the value is kept as
// pixels * 75 with exponent -2 and trailing zeros are shed. 96 pixels give 7200, then 720, then
// the integer 72; 2 pixels give 150, then 15 with exponent -1, which is 1.5; 1 pixel stays 75 with
// exponent -2.
Value pixelLength(std::int64_t pixels) {
    mpz_class v = mpz_class(static_cast<long>(pixels)) * 75;
    std::int64_t e = -2;
    // Stopping at exponent 0 matters: a zero width is divisible by 10 for ever, and larger
    // multiples of ten must stay plain integers.
    while (e < 0 && v % 10 == 0) {
        v /= 10;
        ++e;
    }
    const Value number = e == 0 ? pn::integer(v) : pn::tagged("4", pn::seq({integer(e), pn::integer(v)}));
    return pn::tagged("70101", pn::seq({pn::seq({symbol("pt")}), number}));
}

programs::Bytes sha256(std::span<const std::uint8_t> bytes) {
    const Value request = Value::list({Value::text("digest"), Value::text("sha256"), Value::list({Value::bytes(bytes)})});
    return programs::hashes::run(request).items().at(0).asBytes();
}

Value digestOf(std::span<const std::uint8_t> bytes) {
    const programs::Bytes digest = sha256(bytes);
    return pn::tagged("70104", pn::seq({pn::text("sha256"), pn::bytes(digest)}));
}

DocumentPaste DocumentPaste::picture(std::span<const std::uint8_t> bytes, const Value& location, std::int64_t height,
                                     std::string_view mediaType, std::int64_t width) {
    // The reference and the declared name have to agree, because _pastePlan matches declarations
    // by the part after "resources.".
    const Value figure = Node::map({{"block", symbol("figure")},
                                    {"source", _reference("resources.picture")},
                                    {"decorative", pn::boolean(true)}});
    // Only a bare reference gets the external layer; a location that already carries annotations,
    // or is another kind of node, is declared as it came.
    const bool wrap = !annotated(location) && isTag(location, "70103");
    const Value declared = Node::map({{"doc", pn::text("a pasted picture")},
                                      {"media-type", textNodeOf(utf16Of(mediaType))},
                                      {"external", wrap ? _external(location) : location},
                                      {"digest", digestOf(bytes)},
                                      {"extent", Node::map({{"width", pixelLength(width)}, {"height", pixelLength(height)}})},
                                      {"resolution", integer(96)}});
    DocumentPaste paste;
    paste.blocks = {figure};
    paste.declarations = {{"picture", declared}};
    return paste;
}

// ---------------------------------------------------------------------------------------------
// Plainer forms.

Value _unnamed(const Value& node) { return unnamedAt(node, 0); }

Value plainBlock(const Value& block) { return plainBlockAt(block, 0); }

std::vector<Value> paragraphsOf(const Value& block, bool pictures) {
    std::vector<Value> out;
    paragraphsAt(block, pictures, 0, out);
    return out;
}

std::vector<Value> plainRuns(const std::vector<Value>& runs) { return plainRunsAt(runs, 0); }

std::u16string _runWords(const Value& run) { return runWordsAt(run, 0); }

// Joins the paragraphs of all blocks with one newline between them and none at either end, so "a",
// a blank paragraph and "b" give "a\nb". Pictures are asked for as false, so a figure adds only
// the words in its fields.
std::u16string textOf(const std::vector<Value>& blocks) {
    std::u16string out;
    bool first = true;
    for (const Value& block : blocks) {
        for (const Value& paragraph : paragraphsOf(block, false)) {
            std::u16string line;
            if (const auto content = memberOf(paragraph, "content")) {
                for (const Value& run : itemsOf(*content)) line += _runWords(run);
            }
            // paragraphsOf has dropped blank text already, but a paragraph holding just a break or
            // an image gets this far and would leave an empty line.
            if (blankUnits(line)) continue;
            if (!first) out += u'\n';
            out += line;
            first = false;
        }
    }
    return out;
}

// Lists each referenced name once, in the order of first appearance. The stack holds pointers into
// the tree, which must stay unchanged meanwhile.
std::vector<std::string> referencesIn(const Value& tree) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    std::vector<const Value*> stack{&tree};
    while (!stack.empty()) {
        const Value* v = stack.back();
        stack.pop_back();
        if (!v->isList()) continue;
        if (isTag(*v, "70103")) {
            const auto text = referenceWithText(*v) ? textIn(v->items()[2]) : std::nullopt;
            if (text && seen.insert(*text).second) out.push_back(*text);
            continue;
        }
        const List& items = v->items();
        // Children are pushed last to first so that the first one is popped next, which keeps the
        // reading order.
        for (auto it = items.rbegin(); it != items.rend(); ++it) stack.push_back(&*it);
    }
    return out;
}

// The whole tree is renamed in a single pass, so a new name is not looked up again. With a to a-1
// and a-1 to a-1-1 both in force, a reference to a ends at a-1 and goes no further.
Value _renamed(const Value& tree, const std::function<std::optional<std::string>(const std::string&)>& rename) {
    return rebuilt(tree, [&](const Value& v) -> std::optional<Value> {
        if (!v.isList()) return v;
        if (!referenceWithText(v)) return std::nullopt;
        const auto text = textIn(v.items()[2]);
        if (!text) return v;
        const auto renamed = rename(*text);
        return renamed ? _reference(*renamed) : v;
    });
}

// ---------------------------------------------------------------------------------------------
// Paste planning.

namespace {

// The field that takes the caret for each kind of block; a kind not listed here has no field of
// its own, and the search goes on in its children.
const std::pair<std::string_view, std::string_view> kFieldKeys[] = {
    {"paragraph", "content"}, {"term", "content"},   {"caption", "content"}, {"section", "name"},
    {"quotation", "source"},  {"code", "lines"},     {"table", "name"},      {"figure", "name"},
};

std::optional<std::string> fieldKeyOf(std::string_view kind) {
    for (const auto& [k, key] : kFieldKeys) {
        if (k == kind) return std::string(key);
    }
    return std::nullopt;
}

using FieldPlace = std::optional<std::pair<Path, std::string>>;

// Searching forwards, a block's own field comes before its children; searching backwards, after
// them. In a section with a name and two paragraphs the first field is the name and the last is
// the second paragraph's content.
FieldPlace fieldIn(const Value& block, const Path& path, bool last) {
    if (kindOf(bare(block)) != "map") return std::nullopt;
    const auto own = [&]() -> FieldPlace {
        const auto key = fieldKeyOf(kindOfBlock(block));
        if (key && memberOf(block, *key)) return std::pair{path, *key};
        return std::nullopt;
    };
    if (!last) {
        if (auto found = own()) return found;
    }
    const std::vector<Value> children = itemsOf(memberOf(block, "children").value_or(Value()));
    for (std::size_t k = 0; k < children.size(); ++k) {
        const std::size_t i = last ? children.size() - 1 - k : k;
        Path child = path;
        child.emplace_back("children");
        child.emplace_back(static_cast<std::int64_t>(i));
        if (auto found = fieldIn(children[i], child, last)) return found;
    }
    return last ? own() : std::nullopt;
}

// The commands built here address a block by its path, with "content" as the key whatever the kind
// of block.
Value positionAt(const Path& path) { return DocumentPosition{path, "content", std::nullopt, std::nullopt}.node(); }

}  // namespace

// Unlike plainRuns this keeps formatted runs whole and merges only bare text. Pasting "X" into the
// middle of "ab" gives "a", "X", "b", which become one node "aXb". At least one text node is left,
// even if empty.
std::vector<Value> DocumentEditorState::_tidyRuns(const std::vector<Value>& runs) {
    RunList out;
    for (const Value& run : runs) {
        if (kindOf(run) == "text") {
            out.add(utf16Of(textIn(run).value_or("")));
        } else {
            out.append(run);
        }
    }
    std::vector<Value> result;
    for (Value& run : out.take()) {
        if (kindOf(run) == "text" && textIn(run).value_or("").empty()) continue;
        result.push_back(std::move(run));
    }
    if (result.empty()) result.push_back(pn::text(""));
    return result;
}

std::optional<std::pair<Path, std::string>> DocumentEditorState::_firstFieldIn(const Value& document, const Path& path) {
    const auto block = valueAt(document, path);
    return block ? fieldIn(*block, path, false) : std::nullopt;
}

std::optional<std::pair<Path, std::string>> DocumentEditorState::_lastFieldIn(const Value& document, const Path& path) {
    const auto block = valueAt(document, path);
    return block ? fieldIn(*block, path, true) : std::nullopt;
}

std::optional<PastePlan> DocumentEditorState::_pastePlan(const Value& document, const FieldModel& model, std::size_t at,
                                                         std::vector<Value> blocks,
                                                         const PasteDeclarations& declarations) {
    // Cleared first, so a plan that fails, or that only changes the field's own text, leaves no
    // insertion place from an earlier paste.
    pastePoint_.reset();
    std::vector<Value> commands;
    std::vector<std::string> resources;
    std::vector<std::string> numberings;
    for (const Value& block : blocks) {
        for (const std::string& reference : referencesIn(block)) {
            const bool resource = reference.starts_with("resources.");
            if (!resource && !reference.starts_with("numbering.")) continue;
            auto& into = resource ? resources : numberings;
            // Both prefixes, "resources." and "numbering.", are ten characters long, so one cut
            // serves either.
            const std::string name = reference.substr(10);
            if (std::find(into.begin(), into.end(), name) == into.end()) into.push_back(name);
        }
    }
    std::unordered_set<std::string> existing;
    if (const auto held = memberOf(document, "resources")) {
        for (const Entry& e : entriesOf(*held)) existing.insert(e.key);
    }
    std::map<std::string, std::string> renames;
    std::unordered_set<std::string> chosen;
    for (const auto& [name, resource] : declarations) {
        // Resources that no pasted block refers to are not declared.
        if (std::find(resources.begin(), resources.end(), name) == resources.end()) continue;
        std::string candidate = name;
        // Both the document's names and those already picked for this paste are avoided: if
        // picture and picture-1 are taken, the loop settles on picture-2.
        for (int n = 1; existing.contains(candidate) || chosen.contains(candidate); ++n) {
            candidate = name + "-" + std::to_string(n);
        }
        chosen.insert(candidate);
        if (candidate != name) renames["resources." + name] = "resources." + candidate;
        commands.push_back(command("declare-resource", {{"name", pn::text(candidate)}, {"resource", resource}}));
    }
    const auto numbering = memberOf(document, "numbering");
    std::optional<std::string> target;
    for (const std::string& name : numberings) {
        // A numbering the document already has is kept. All unknown ones are pointed at a single
        // target, which is asked for at most once and only when it is needed.
        if (numbering && memberOf(*numbering, name)) continue;
        if (!target) target = BlockTools::_numberingName(commands, numbering);
        renames["numbering." + name] = "numbering." + *target;
    }
    if (!renames.empty()) {
        const auto rename = [&](const std::string& text) -> std::optional<std::string> {
            const auto found = renames.find(text);
            return found == renames.end() ? std::nullopt : std::optional(found->second);
        };
        for (Value& block : blocks) block = _renamed(block, rename);
    }
    // The assignment happens only after the expansion has succeeded, so after an exception the
    // blocks still hold their renamed form.
    try {
        blocks = Node::items(expandSpelling(Node::seq(blocks)));
    } catch (const std::exception&) {
        // The edit program judges the blocks in their pasted spelling.
    }

    const Path& path = model.path;
    // The place must be an item of a list, since the steps below count positions from its index.
    if (path.empty() || !std::holds_alternative<std::int64_t>(path.back())) return std::nullopt;
    const Path parent(path.begin(), path.end() - 1);
    const std::int64_t index = std::get<std::int64_t>(path.back());
    const auto count = static_cast<std::int64_t>(blocks.size());

    // Pastes words alone, returning just the field's own commands without the resource
    // declarations collected above. Outside a lines field newlines become spaces: "a\nb" at offset
    // 3 goes in as "a b" and the caret lands at 6.
    const auto textPlan = [&](bool lines) -> std::optional<PastePlan> {
        std::u16string text = textOf(blocks);
        if (!lines) std::replace(text.begin(), text.end(), u'\n', u' ');
        if (text.empty()) return std::nullopt;
        const std::size_t end = at + text.size();
        return PastePlan{model.commandsFor(at, at, text), [path = model.path, key = model.key, end](const Value&) {
                             return std::optional(PasteCaret{path, key, end});
                         }};
    };
    if (model.key == "lines") return textPlan(true);

    // A single paragraph melts into the field it is pasted in, so no new block appears.
    if (blocks.size() == 1 && kindOfBlock(blocks[0]) == "paragraph" && memberOf(blocks[0], "content") && !model.missing) {
        auto [before, after] = model.splitRuns(at);
        std::vector<Value> runs = std::move(before);
        for (const Value& run : itemsOf(*memberOf(blocks[0], "content"))) runs.push_back(run);
        for (Value& run : after) runs.push_back(std::move(run));
        // The caret is measured from the end, because the length of the pasted runs is known only
        // from the changed field. With "abcd" split at 1, tail is 3; after pasting "XY" the length
        // is 6 and the caret goes to 3.
        const std::size_t tail = model.text.size() - std::min(at, model.text.size());
        commands.push_back(FieldModel::setRuns(path, model.kind, model.key, _tidyRuns(runs)));
        return PastePlan{std::move(commands), [path = model.path, key = model.key, tail](const Value& changed) {
                             const FieldModel next = FieldModel::of(changed, path, key);
                             const std::size_t length = next.text.size();
                             return std::optional(PasteCaret{path, key, length > tail ? length - tail : 0});
                         }};
    }

    std::vector<Value> before;
    std::vector<Value> after;
    Path insertion = path;
    if (model.missing) {
        // The blocks go where the field's block would stand.
    } else if (model.kind == "paragraph" && model.key == "content") {
        if (model.text.empty()) {
            // The empty paragraph is replaced. The blocks go in front of it and push it down, so
            // with index 2 and three blocks it is removed at 5, which only holds if the removal
            // runs after the paste.
            Path emptied = parent;
            emptied.emplace_back(index + count);
            after.push_back(command("remove-block", {{"at", positionAt(emptied)}}));
        } else if (at > 0) {
            // At the very end there is nothing to split off, and the blocks simply follow the
            // paragraph. At offset 0 this branch is not entered, so they go in ahead of it.
            if (at < model.text.size()) before = model.splitCommands(document, at).commands;
            insertion = parent;
            insertion.emplace_back(index + 1);
        }
    } else if (model.kind == "section" && model.key == "name") {
        // Blocks can't stand inside a section's name, so they become its first children and the
        // name stays whole, wherever the caret was.
        insertion.emplace_back("children");
        insertion.emplace_back(std::int64_t{0});
    } else {
        return textPlan(false);
    }
    const Path insertionParent(insertion.begin(), insertion.end() - 1);
    const std::int64_t first = std::get<std::int64_t>(insertion.back());
    pastePoint_ = PastePoint{insertionParent, first};
    Path last = insertionParent;
    // With first at 2 and three blocks, the last one pasted is at 4 and the block after them at 5.
    last.emplace_back(first + count - 1);
    Path following = insertionParent;
    following.emplace_back(first + count);

    // Order matters: resources are declared before the blocks that refer to them, the split makes
    // room before the paste, and the emptied paragraph goes last.
    for (Value& c : before) commands.push_back(std::move(c));
    commands.push_back(command("paste", {{"at", positionAt(insertion)},
                                         {"blocks", Node::seq(blocks)},
                                         {"styles", Node::map({})},
                                         {"declare", pn::boolean(false)}}));
    for (Value& c : after) commands.push_back(std::move(c));
    return PastePlan{std::move(commands), [last, following](const Value& changed) -> std::optional<PasteCaret> {
                         const auto block = valueAt(changed, last);
                         // After a figure the caret moves to the start of the first field in the
                         // block that follows; if there is none, no caret is given. After other
                         // blocks it goes to the end of the last field pasted.
                         if (block && kindOfBlock(*block) == "figure") {
                             const auto field = _firstFieldIn(changed, following);
                             if (!field) return std::nullopt;
                             return PasteCaret{field->first, field->second, 0};
                         }
                         const auto field = _lastFieldIn(changed, last);
                         if (!field) return std::nullopt;
                         return PasteCaret{field->first, field->second, FieldModel::of(changed, field->first, field->second).text.size()};
                     }};
}

}  // namespace present
