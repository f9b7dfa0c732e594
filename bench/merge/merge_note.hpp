#pragma once

// The note both merge programs in this folder work on: paragraphs of about 100 bytes, each side
// changing 10 % of them (different ones), merged through every round with a host that digests and
// accepts.

#include <string>
#include <vector>

#include "programs/codec/codec.hpp"
#include "programs/hashes/sha256.hpp"
#include "programs/merge/merge.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/runtime.hpp"

namespace oskel::bench {

struct Note {
    std::vector<std::string> base, ours, theirs;
    // Each paragraph's identity, where a side's paragraphs are not identified by their positions.
    std::vector<std::string> baseIds, oursIds, theirsIds;
};

// Paragraphs of about 100 bytes until the note holds `bytes`.
inline Note makeNote(std::size_t bytes) {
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

// `count` identified paragraphs of about 100 bytes: ours changes the first of each ten, theirs
// changes the sixth of each ten and inserts a new paragraph after it.
inline Note makeInsertNote(std::size_t count) {
    Note n;
    for (std::size_t i = 0; i < count; ++i) {
        n.base.push_back("Paragraph " + std::to_string(i) + " holds a sentence or two of ordinary prose for the merge to carry.");
        n.baseIds.push_back("p" + std::to_string(i));
    }
    n.ours = n.base;
    n.oursIds = n.baseIds;
    for (std::size_t i = 0; i < count; i += 10) n.ours[i] += " Ours added this.";
    for (std::size_t i = 0; i < count; ++i) {
        n.theirs.push_back(n.base[i]);
        n.theirsIds.push_back(n.baseIds[i]);
        if (i % 10 != 5) continue;
        n.theirs.back() += " Theirs added that.";
        n.theirs.push_back("A paragraph theirs wrote after paragraph " + std::to_string(i) + ", new to the note.");
        n.theirsIds.push_back("n" + std::to_string(i));
    }
    return n;
}

// `ids`: each paragraph's identity; without them, the paragraph at `i` is "p<i>".
inline programs::Value document(const std::vector<std::string>& paragraphs, const std::vector<std::string>& names = {}) {
    namespace node = programs::node;
    programs::List blocks;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        programs::Value block =
            node::map({node::pair(node::text("content"), node::seq({node::text(paragraphs[i])}))});
        programs::Value ids = node::seq(
            {node::tagged("70102", node::text(names.empty() ? std::string("p").append(std::to_string(i)) : names[i]))});
        blocks.push_back(node::tagged("70101", node::seq({ids, block})));
    }
    return node::map(
        {node::pair(node::text("document"), node::map({node::pair(node::text("blocks"), node::seq(blocks))}))});
}

/// A side as the board holds a note it has read: its document decoded from the stored bytes
/// (frozen), in the fresh map the host puts it in.
inline programs::Value decodedDocument(const std::vector<std::string>& paragraphs, const std::vector<std::string>& names = {}) {
    namespace node = programs::node;
    const programs::Value fresh = document(paragraphs, names).items()[1].items()[0].items()[1];
    const programs::Value decoded = programs::decoder::f_decode(programs::encoder::f_encode(fresh));
    return node::map({node::pair(node::text("document"), decoded)});
}

/// The merge request of the note's three sides, against ours, with no policy; with `decoded`,
/// each side's document is a decoded tree, as the app hands them.
inline programs::Value mergeRequest(const Note& n, bool decoded = false) {
    using programs::Value;
    auto side = [&](const std::vector<std::string>& p, const std::vector<std::string>& names) {
        return decoded ? decodedDocument(p, names) : document(p, names);
    };
    return Value::list({Value::text("merge"), side(n.base, n.baseIds), side(n.ours, n.oursIds), side(n.theirs, n.theirsIds),
                        Value::list({Value::text("absent")}), Value::text("ours"), Value::list()});
}

/// Answers every effect (digests by SHA-256, checks by accepting) until the merge is done.
inline programs::Value drive(programs::Value answer) {
    using programs::Value;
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

/// One whole merge, the answer's release included; whether it resolved.
[[gnu::noinline]] inline bool mergeOnce(const programs::Value& request) {
    const programs::Value done = drive(programs::merge::f_document_merge(request));
    return done.items()[1].items()[0].asText() == "resolved";
}

}  // namespace oskel::bench
