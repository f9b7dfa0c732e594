// The layout group's quick look: one walk over the nodes the block and run records are read from
// that tells whether any block or run could give a finding. Only keys and symbols that some
// block or run check reads stop it, as does any node not in its plain well-formed shape; then
// the records are built and read as before.

#include <vector>

#include "programs/prelude/prelude.hpp"
#include "rich_document/checks/layout.hpp"
#include "rich_document/nodes.hpp"

namespace programs::rich_document::layout {

namespace {

using detail::annotatedInner;
using detail::bareNode;
using detail::bareSymbol;
using detail::bareText;

// The elements of one annotation layer as the identifier reader compares them: a node whose
// payload is a list of non-empty lists, with texts wherever it compares one.
bool readableAnnotations(const Value& layer) {
    const Value& elements = layer.items()[1].items()[0];
    if (!elements.isList() || elements.items().size() < 2 || !elements.items()[1].isList()) return false;
    for (const Value& element : elements.items()[1].items()) {
        if (!element.isList() || element.items().empty() || !element.items()[0].isText()) return false;
        const List& e = element.items();
        if (e[0].asText() != "tagged" || e.size() != 3) continue;
        if (!e[1].isText()) return false;
        if (e[2].isList() && e[2].items().size() == 2 && !e[2].items()[0].isText()) return false;
    }
    return true;
}

// A key some block or run check reads: numbering (of lists, sections, contents and line-number
// properties), list continuations, section masters, note placement in a format.
bool readKey(std::string_view key) {
    return key == "numbering" || key == "continues" || key == "master" || key == "note-placement";
}

// A :block value whose kind the block checks judge, or that is not a plain symbol.
bool judgedKind(const Value& value) {
    const Value* bare = &value;
    while (const Value* inner = annotatedInner(*bare)) bare = inner;
    const std::string_view kind = bareSymbol(*bare);
    return kind.empty() || kind == "contents" || kind == "table" || kind == "table-cell";
}

}  // namespace

bool recordsQuiet(const Value& document) {
    if (!bareNode(document, "map")) return false;
    std::vector<const Value*> stack;
    for (const Value& entry : document.items()[1].items()) {
        std::string_view key;
        if (!entry.isList() || entry.items().size() != 2 || !bareText(entry.items()[0], key)) return false;
        if (key == "narration" || key == "derived") return false;
        if (key == "content" || key == "notes" || key == "pages") stack.push_back(&entry.items()[1]);
    }
    while (!stack.empty()) {
        const Value& node = *stack.back();
        stack.pop_back();
        if (!node.isList() || node.items().empty() || !node.items()[0].isText()) return false;
        const List& n = node.items();
        const std::string_view kind = n[0].asText();
        if (kind == "text") {
            std::string_view text;
            if (!bareText(node, text)) return false;
        } else if (kind == "map") {
            if (!bareNode(node, "map")) return false;
            for (const Value& entry : n[1].items()) {
                std::string_view key;
                if (!entry.isList() || entry.items().size() != 2 || !bareText(entry.items()[0], key)) return false;
                if (readKey(key)) return false;
                if (key == "block" && judgedKind(entry.items()[1])) return false;
                stack.push_back(&entry.items()[1]);
            }
        } else if (kind == "seq") {
            if (!bareNode(node, "seq")) return false;
            for (const Value& item : n[1].items()) stack.push_back(&item);
        } else if (kind == "tagged") {
            if (n.size() != 3 || !n[1].isText()) return false;
            const std::string_view tag = n[1].asText();
            if (tag == prelude::kAnnotationTag) {
                if (!annotatedInner(node) || !readableAnnotations(n[2])) return false;
            } else if (tag == prelude::kReferenceTag) {
                // A page reference, judged in a reflowable document.
                std::string_view name;
                if (bareText(n[2], name) && (name == "page-number" || name == "page-count")) return false;
            }
            stack.push_back(&n[2]);
        }
    }
    return true;
}

}  // namespace programs::rich_document::layout
