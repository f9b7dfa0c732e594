// Three-way merge of notes whose sides each changed 10 % of their paragraphs (different ones),
// through every round with a host that digests and accepts; `git merge-file` on the same
// paragraphs as plain lines for comparison.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "programs/hashes/sha256.hpp"
#include "programs/merge/merge.hpp"
#include "programs/runtime/runtime.hpp"

namespace {

using programs::Value;
namespace node = programs::node;

struct Note {
    std::vector<std::string> base, ours, theirs;
};

// Paragraphs of about 100 bytes until the note holds `bytes`.
Note makeNote(std::size_t bytes) {
    Note n;
    std::size_t size = 0;
    for (int i = 0; size < bytes; ++i) {
        std::string p = "Paragraph ";
        p.append(std::to_string(i)).append(" holds a sentence or two of ordinary prose for the merge to carry.");
        size += p.size();
        n.base.push_back(p);
    }
    n.ours = n.base;
    n.theirs = n.base;
    for (std::size_t i = 0; i < n.base.size(); i += 10) n.ours[i] += " Ours added this.";
    for (std::size_t i = 5; i < n.base.size(); i += 10) n.theirs[i] += " Theirs added that.";
    return n;
}

Value document(const std::vector<std::string>& paragraphs) {
    programs::List blocks;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        Value block = node::map({node::pair(node::text("content"), node::seq({node::text(paragraphs[i])}))});
        Value ids = node::seq({node::tagged("70102", node::text(std::string("p").append(std::to_string(i))))});
        blocks.push_back(node::tagged("70101", node::seq({ids, block})));
    }
    return node::map({node::pair(node::text("document"), node::map({node::pair(node::text("blocks"), node::seq(blocks))}))});
}

Value drive(Value answer) {
    while (answer.items()[0].asText() == "effect") {
        const Value& e = answer.items()[2];
        Value reply;
        if (e.items()[0].asText() == "sha256") {
            auto d = programs::hashes::sha256(e.items()[1].asBytes());
            reply = Value::list({Value::text("ok"), Value::bytes(programs::Bytes(d.begin(), d.end()))});
        } else {
            reply = Value::list({Value::text("ok"), e.items()[1], Value::text("complete")});
        }
        answer = programs::merge::f_document_merge(Value::list({Value::text("resume"), answer.items()[1], reply}));
    }
    return answer;
}

void BM_NoteMerge(benchmark::State& state) {
    Note n = makeNote(static_cast<std::size_t>(state.range(0)));
    Value request = Value::list({Value::text("merge"), document(n.base), document(n.ours), document(n.theirs),
                                 Value::list({Value::text("absent")}),
                                 Value::text("ours"), Value::list()});
    for (auto _ : state) {
        Value done = drive(programs::merge::f_document_merge(request));
        if (done.items()[1].items()[0].asText() != "resolved") state.SkipWithError("merge did not resolve");
        benchmark::DoNotOptimize(done);
    }
}

void writeLines(const std::string& path, const std::vector<std::string>& lines) {
    std::ofstream out(path);
    for (const std::string& l : lines) out << l << '\n';
}

void BM_GitMergeFile(benchmark::State& state) {
    Note n = makeNote(static_cast<std::size_t>(state.range(0)));
    const std::string dir = "/tmp/oskel_merge_bench_";
    for (auto _ : state) {
        writeLines(dir + "ours", n.ours);
        writeLines(dir + "base", n.base);
        writeLines(dir + "theirs", n.theirs);
        int rc = std::system(("git merge-file -q " + dir + "ours " + dir + "base " + dir + "theirs").c_str());
        if (rc != 0) state.SkipWithError("git merge-file reported conflicts or failed");
    }
}

}  // namespace

BENCHMARK(BM_NoteMerge)->Arg(10 * 1024)->Arg(100 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GitMergeFile)->Arg(10 * 1024)->Arg(100 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
