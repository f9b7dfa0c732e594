/*
 * Feeds policies to f_dm_policies and checks the records and limits it produces, the messages for
 * malformed policies, and when two path patterns can match the same place. The reader returns a
 * list of records and lowers the Limits passed to it by reference; a bad policy ends in an
 * ArgumentError. Records are read by position: item 0 is the governed vocabulary, item 1 the
 * identity rows and item 3 the text rows.
 */
#include <gtest/gtest.h>

#include "builders.hpp"
#include "merge/state.hpp"

namespace programs::merge::testing {
namespace {

Value block(Members extra) { return policyBlock(std::move(extra)); }
Value row(Value at, Value by) { return policyRow(std::move(at), std::move(by)); }
// Matches the key inside a member at any depth: any stands for a run of segments that may be
// empty, as PatternsMeet shows.
Value anyMember(std::string key) { return S({Sym("any"), Sym("member"), T(key)}); }

// The built-in rich-document policy as its text describes it.
Value richDocumentPolicy() {
    List identities;
    for (const char* k : {"content", "name", "description", "source"}) identities.push_back(row(anyMember(k), Sym("atomic")));
    identities.push_back(row(S({Sym("any"), Sym("member"), T("children"), Sym("member")}), Sym("atomic")));
    // The block sits inside an annotation with an id, so reading this policy also covers
    // unwrapping an annotated block.
    return M({{"merge-policy",
               Ann({Id("policy/merge/rich-document/v0")},
                   block({{"over", Ref("vocab/rich-document/v0")},
                          {"title", T("Rich document merge")},
                          {"identities", S(identities)},
                          {"text", S({row(S({T("doc")}), Sym("hunks"))})},
                          {"doc", T("prose")}}))}});
}

// Turns a read into one text, the number of records or the error message, so that a table can hold
// accepted and refused policies alike. On an error out keeps what it had, since it is written
// after a successful read.
std::string read(const Value& policy, Limits* out = nullptr) {
    Limits limits;
    try {
        List records = f_dm_policies(policy, limits);
        if (out) *out = limits;
        return std::to_string(records.size());
    } catch (const ArgumentError& e) {
        return e.message();
    }
}

TEST(MergePolicy, ReadsTheRichDocumentPolicy) {
    Limits limits;
    List records = f_dm_policies(richDocumentPolicy(), limits);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(show(records[0].items()[0]), show(Ref("vocab/rich-document/v0")));
    // Four rows for the named keys plus one for children, which was added last and so is index 4
    // below.
    EXPECT_EQ(records[0].items()[1].items().size(), 5u);
    EXPECT_EQ(show(records[0].items()[3]), "[[[[\"exact\",\"doc\"]],\"hunks\"]]");
    EXPECT_EQ(show(records[0].items()[1].items()[4].items()[0]), "[\"any\",\"member\",[\"exact\",\"children\"],\"member\"]");
    EXPECT_EQ(limits.depth, 256);
    EXPECT_EQ(read(f_dm_absent()), "0");
}

// Across blocks the smallest depth wins, 10 over 20. The 2000000 asked for members cannot raise
// the built-in 1000000, text drops to 100, and diffEdits keeps its default as no block names it.
TEST(MergePolicy, LimitsOnlyGoDown) {
    Limits limits;
    read(M({{"a", block({{"limits", M({{"depth", I(10)}}) }})}, {"b", block({{"limits", M({{"depth", I(20)}, {"members", I(2000000)}, {"text", I(100)}})}})}}), &limits);
    EXPECT_EQ(limits.depth, 10);
    EXPECT_EQ(limits.members, 1000000);
    EXPECT_EQ(limits.text, 100);
    EXPECT_EQ(limits.diffEdits, 2000);
}

// Rows that expect a number are accepted policies set beside near misses that fail. For example,
// the text "key" as by names an identity field and yields 1, while an empty text or an unknown
// symbol is refused.
TEST(MergePolicy, RefusesMalformedPolicies) {
    // The ambiguous row pairs any then "a" with "x" then key: both match the path "x", "a", yet
    // ask for atomic and identifier. The last row has equal patterns with different rules too, but
    // under different over vocabularies, so reading accepts both blocks.
    struct Row {
        std::string label;
        Value policy;
        std::string expected;
    } rows[] = {
        {"root seq", S({}), "expected policy document"},
        {"empty root", M({}), "policy document has no policy"},
        {"block seq", M({{"p", S({})}}), "expected policy"},
        {"Title key", M({{"p", block({{"Title", T("x")}})}}), "unknown policy key"},
        {"no conforms", M({{"p", M({})}}), "policy conforms to another vocabulary"},
        {"over text", M({{"p", block({{"over", T("x")}})}}), "policy over must be a reference"},
        {"table map", M({{"p", block({{"identities", M({})}})}}), "policy table must be a sequence"},
        {"identity field", M({{"p", block({{"identities", S({row(S({}), T("key"))})}})}}), "1"},
        {"identity empty field", M({{"p", block({{"identities", S({row(S({}), T(""))})}})}}), "empty identity field"},
        {"identity symbol field", M({{"p", block({{"identities", S({row(S({}), Sym("field"))})}})}}), "unknown identity scheme"},
        {"identity no by", M({{"p", block({{"identities", S({M({{"at", S({})}})})}})}}), "expected symbol"},
        {"identity row seq", M({{"p", block({{"identities", S({S({})})}})}}), "expected policy identity"},
        {"derived bare", M({{"p", block({{"derived", S({S({T("x")})})}})}}), "1"},
        {"derived no when", M({{"p", block({{"derived", S({M({{"at", S({})}})})}})}}), "derived when must be a key"},
        {"derived other key", M({{"p", block({{"derived", S({M({{"on", S({})}})})}})}}), "unknown policy derived key"},
        {"text by", M({{"p", block({{"text", S({row(S({}), Sym("lines"))})}})}}), "unknown text policy"},
        {"limit zero", M({{"p", block({{"limits", M({{"depth", I(0)}})}})}}), "policy limit must be positive"},
        {"limit text", M({{"p", block({{"limits", M({{"depth", T("1")}})}})}}), "policy limit must be an integer"},
        {"limit key", M({{"p", block({{"limits", M({{"width", I(1)}})}})}}), "unknown policy limits key"},
        {"pattern map", M({{"p", block({{"text", S({row(M({}), Sym("whole"))})}})}}), "policy pattern must be a sequence"},
        {"pattern symbol", M({{"p", block({{"text", S({row(S({Sym("all")}), Sym("whole"))})}})}}), "unknown policy pattern segment"},
        {"pattern int", M({{"p", block({{"text", S({row(S({I(1)}), Sym("whole"))})}})}}), "expected symbol"},
        {"axis ok", M({{"p", block({{"axes", S({M({{"at", S({})}, {"identities", T("ids")}, {"vectors", S({S({T("v")})})}})})}})}}), "1"},
        {"axis no ids", M({{"p", block({{"axes", S({M({{"at", S({})}, {"vectors", S({S({})})}})})}})}}), "axis identities must be a key"},
        {"axis count", M({{"p", block({{"axes", S({M({{"at", S({})}, {"identities", T("i")}, {"count", T("")}})})}})}}), "axis count must be a key"},
        {"axis vectors", M({{"p", block({{"axes", S({M({{"at", S({})}, {"identities", T("i")}})})}})}}), "an axis needs vectors"},
        {"ambiguous",
         M({{"p", block({{"identities", S({row(S({Sym("any"), T("a")}), Sym("atomic")), row(S({T("x"), Sym("key")}), Sym("identifier"))})}})}}),
         "policy pattern ambiguous"},
        {"member and key never meet",
         M({{"p", block({{"identities", S({row(S({Sym("member")}), Sym("atomic")), row(S({Sym("key")}), Sym("identifier"))})}})}}), "1"},
        {"other vocabularies",
         M({{"a", block({{"over", Ref("v/a")}, {"text", S({row(S({T("d")}), Sym("hunks"))})}})},
            {"b", block({{"over", Ref("v/b")}, {"text", S({row(S({T("d")}), Sym("whole"))})}})}}),
         "2"},
    };
    for (const Row& r : rows) EXPECT_EQ(read(r.policy), r.expected) << r.label;
}

TEST(MergePolicy, PatternsMeet) {
    // Gets a pattern in its compiled form by sending it through the policy reader as a single text
    // row, then picking the text table, its first row and that row's pattern. The list is returned
    // by value since rec ends with the lambda.
    auto p = [](List segments) {
        Limits l;
        Value rec = f_dm_policies(M({{"p", block({{"text", S({row(S(segments), Sym("whole"))})}})}}), l)[0];
        return rec.items()[3].items()[0].items()[0].items();
    };
    // any can absorb no segments or several: "a" then any meets key, member, member by letting any
    // take the last two. A member does not meet a key, and without any the lengths must agree.
    struct Row {
        List a, b;
        bool meet;
    } rows[] = {
        {{}, {}, true},
        {{Sym("any")}, {}, true},
        {{Sym("any"), T("a")}, {T("x"), Sym("key")}, true},
        {{Sym("member")}, {Sym("key")}, false},
        {{T("a")}, {T("b")}, false},
        {{T("a"), Sym("any")}, {Sym("key"), Sym("member"), Sym("member")}, true},
        {{Sym("member"), T("a")}, {Sym("member")}, false},
    };
    // Meeting is symmetric, so each pair is tried both ways round.
    for (const Row& r : rows) {
        EXPECT_EQ(f_dm_patterns_meet(p(r.a), p(r.b)), r.meet);
        EXPECT_EQ(f_dm_patterns_meet(p(r.b), p(r.a)), r.meet);
    }
}

}  // namespace
}  // namespace programs::merge::testing
