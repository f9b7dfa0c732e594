// mergeRichDocuments of two versions of a note whose sides each changed 10 % of the paragraphs
// (different ones), under the prose lect: the whole round loop, digests and the check included.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "programs/runtime/node.hpp"
#include "velto_present/check/check.hpp"
#include "velto_present/documents/documents.hpp"
#include "velto_present/merge/rich_document_merge.hpp"

namespace {

using programs::Value;
namespace node = programs::node;

Value symbol(const char* name) { return node::tagged("70100", node::text(name)); }

Value paragraph(const std::string& id, const std::string& text) {
    Value block = node::map({node::pair(node::text("block"), symbol("paragraph")),
                             node::pair(node::text("content"), node::seq({node::text(text)}))});
    return node::tagged("70101", node::seq({node::seq({node::tagged("70102", node::text(id))}), block}));
}

// The note header the board writes, with the given paragraphs.
Value noteOf(const std::vector<std::string>& texts) {
    static const Value header = [] {
        const Value root = present::parseText(R"(%velto 0 note/body/v0

note {
  conforms -> @vocab/rich-document/v0
  targets  [ external -> @lect/rich-document/prose/v0 ]
  title    "Note"
  status   :draft
  at       2026-10-04
  locale   { language "en", direction :ltr }
  flow     :reflowable
  defaults { family :sans, size pt 12, weight 400, colour :on-surface, line-height em 1.4 }
}
)");
        return root.items().at(1).items().at(0).items().at(1);
    }();
    programs::List blocks;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::string id = "p";
        id += std::to_string(i);
        blocks.push_back(paragraph(id, texts[i]));
    }
    programs::List pairs = header.items().at(1).items();
    pairs.push_back(node::pair(node::text("content"), node::seq(std::move(blocks))));
    return node::map(std::move(pairs));
}

struct Sides {
    Value base, ours, theirs;
};

// Paragraphs of about 100 bytes until the note's text holds `bytes`.
Sides sidesOf(std::size_t bytes) {
    std::vector<std::string> base;
    for (std::size_t size = 0; size < bytes;) {
        std::string p = "Paragraph ";
        p += std::to_string(base.size());
        p += " holds a sentence or two of ordinary prose for the merge to carry along.";
        size += p.size();
        base.push_back(p);
    }
    std::vector<std::string> ours = base, theirs = base;
    for (std::size_t i = 0; i < base.size(); i += 10) ours[i] += " Ours added this.";
    for (std::size_t i = 5; i < base.size(); i += 10) theirs[i] += " Theirs added that.";
    return {noteOf(base), noteOf(ours), noteOf(theirs)};
}

void BM_NoteMerge(benchmark::State& state) {
    const Sides sides = sidesOf(static_cast<std::size_t>(state.range(0)) * 1024);
    const Value& lect = present::proseLect();
    present::richDocumentTables();
    // One run outside the timing fills the caches and proves the merge resolves.
    if (!dynamic_cast<const present::RichDocumentMerged*>(
            present::mergeRichDocuments(sides.base, sides.ours, sides.theirs, lect).get())) {
        state.SkipWithError("the merge did not resolve");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(present::mergeRichDocuments(sides.base, sides.ours, sides.theirs, lect));
    }
    state.SetLabel(std::to_string(present::encodeCbor(sides.ours).size()) + " bytes");
}

// The check alone of one side, as the merge asks it once per merge.
void BM_NoteCheck(benchmark::State& state) {
    const Sides sides = sidesOf(static_cast<std::size_t>(state.range(0)) * 1024);
    const Value root = node::map({node::pair(node::text("document"), sides.ours)});
    const Value& lect = present::proseLect();
    for (auto _ : state) benchmark::DoNotOptimize(present::checkRichDocument(sides.ours, root, lect));
}

BENCHMARK(BM_NoteMerge)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoteCheck)->Arg(0)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
