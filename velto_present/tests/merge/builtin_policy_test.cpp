/*
 * Drives one three-way merge of small documents under the policy parsed from the built-in text,
 * and compares the merged candidate with a result built by hand. The merge runs as an exchange of
 * requests and resumes: an effect it returns carries a state that has to go back together with the
 * reply. Digest effects are answered here with real SHA-256 values until another answer appears.
 * All document versions, the expected one included, come from the same builders, so they differ
 * only in the strings passed in.
 */
#include <gtest/gtest.h>

#include "programs/codec/codec.hpp"
#include "programs/hashes/sha256.hpp"
#include "programs/merge/merge.hpp"
#include "programs/runtime/runtime.hpp"
#include "programs/text/text_program.hpp"
#include "velto_present/documents/builtin_texts.hpp"

namespace {

using programs::List;
using programs::Value;
namespace node = programs::node;

Value policyNode() {
    Value parsed = programs::text::f_tx_parse(Value::text(present::richDocumentMergePolicyText()));
    return parsed.items()[2].items()[0];
}

Value note(std::string_view doc, Value blocks) {
    Value conforms = node::tagged("70103", node::text("vocab/rich-document/v0"));
    return node::map({node::pair(node::text("document"),
                                 node::map({node::pair(node::text("doc"), node::text(doc)),
                                            node::pair(node::text("blocks"), blocks),
                                            node::pair(node::text("conforms"), conforms)}))});
}

Value para(std::string_view id, std::string_view text) {
    Value run = node::text(text);
    Value block = node::map({node::pair(node::text("content"), node::seq({run}))});
    Value annotations = node::seq({node::tagged("70102", node::text(id))});
    return node::tagged("70101", node::seq({annotations, block}));
}

// Answers digests until the check effect, which it returns.
Value untilCheck(Value answer) {
    // Slot 0 marks an effect, slot 1 is the state to hand back unchanged, and slot 2 holds the
    // effect's name and then its argument.
    while (answer.items()[0].asText() == "effect" && answer.items()[2].items()[0].asText() == "sha256") {
        const auto& bytes = answer.items()[2].items()[1].asBytes();
        auto digest = programs::hashes::sha256(bytes);
        Value reply = Value::list({Value::text("ok"), Value::bytes(programs::Bytes(digest.begin(), digest.end()))});
        answer = programs::merge::f_document_merge(Value::list({Value::text("resume"), answer.items()[1], reply}));
    }
    return answer;
}

TEST(BuiltinMergePolicy, MergesProseByHunksAndRunsWhole) {
    Value base = note("abc", node::seq({para("p1", "one"), para("p2", "two")}));
    Value ours = note("abXc", node::seq({para("p1", "one!"), para("p2", "two")}));
    Value theirs = note("abcY", node::seq({para("p1", "one"), para("p2", "two?")}));
    Value expect = Value::list({Value::list({Value::text("document"), Value::text("vocab/rich-document/v0")})});
    Value request = Value::list({Value::text("merge"), base, ours, theirs, policyNode(), Value::text("ours"), expect});
    Value check = untilCheck(programs::merge::f_document_merge(request));
    ASSERT_EQ(check.items()[0].asText(), "effect");
    // Ours inserts X after "ab" and theirs appends Y, so both hunks fit into "abXcY". Each
    // paragraph is changed by one side only, and that side's run is taken whole.
    Value want = note("abXcY", node::seq({para("p1", "one!"), para("p2", "two?")}));
    Value candidate = check.items()[2].items()[1];
    EXPECT_TRUE(programs::deepEqual(programs::encoder::f_encode(candidate), programs::encoder::f_encode(want)));
}

}  // namespace
