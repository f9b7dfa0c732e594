// Paste library fuzz target: a node tree decoded from the input goes through every plainer
// form, the text, the references walk and rename, the run tidying and the payload; none may
// throw, and every tree they give must encode again.

#include <cstdlib>
#include <optional>
#include <span>
#include <string>

#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"
#include "velto_present/documents/documents.hpp"
#include "velto_present/editor/document_editor.hpp"
#include "velto_present/editor/paste.hpp"

namespace {

using programs::Value;
using namespace present;
namespace pn = programs::node;

std::optional<Value> decoded(std::span<const std::uint8_t> bytes) {
    try {
        return decodeCbor(bytes);
    } catch (const programs::ProgramError&) {
    } catch (const programs::ArgumentError&) {
    }
    return std::nullopt;
}

void encodes(const Value& tree) { (void)encodeCbor(tree); }

void encodesAll(const std::vector<Value>& trees) { encodes(pn::seq(programs::List(trees))); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto tree = decoded(std::span(data, size));
    if (!tree) return 0;
    const std::vector<Value> items = pn::kindOf(*tree) == "seq" ? Node::items(*tree) : std::vector<Value>{*tree};
    encodes(_unnamed(*tree));
    encodes(plainBlock(*tree));
    encodesAll(paragraphsOf(*tree));
    encodesAll(paragraphsOf(*tree, false));
    encodesAll(plainRuns(items));
    encodesAll(DocumentEditorState::_tidyRuns(items));
    (void)textOf(items);
    for (const Value& item : items) (void)_runWords(item);
    const auto references = referencesIn(*tree);
    encodes(_renamed(*tree, [&](const std::string& text) -> std::optional<std::string> {
        if (text.size() % 2 == 0) return text + "-1";
        return std::nullopt;
    }));
    const DocumentPaste paste = DocumentPaste::of(items, {{"picture", *tree}}, std::u16string(u"a\xD800"));
    encodesAll(paste.blocks);
    encodes(paste.declarations.at(0).second);
    (void)references;
    return 0;
}
