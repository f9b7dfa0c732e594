// Refs, index stages, worktree states, local files and FETCH_HEAD.

#include <gtest/gtest.h>

#include "repo.hpp"

namespace programs::testing {
namespace {

using namespace git_repository;

// Marks the target with a text annotation. Other rows use a symbol annotation, and both must be
// read as symbolic.
Value symbolic(std::string_view target) { return Ann(T(target), {T("symbolic")}); }

// Here a and b form a loop, c only leads into it and e points at itself, so all four are reported.
// d ends at a missing ref and f holds an object name, so both terminate. The self-named head sits
// outside refs and is not reported.
TEST(GitRefs, EveryRefThatReachesACycleIsReported) {
    Value block = TM({{"refs", TM({{"a", symbolic("b")}, {"b", Ann(T("a"), {Sym("symbolic")})}, {"c", symbolic("a")},
                                   {"d", symbolic("missing")}, {"e", symbolic("e")}, {"f", Ann(Sha1Name(std::string(40, '0')), {T("symbolic")})}})},
                      {"head", symbolic("head")}});
    const std::string tail = ": is a symbolic chain that does not terminate";
    EXPECT_EQ(findingsOf(f_gi_symbolic_cycles(block)),
              (std::vector<std::string>{"symbolic-cycle @ refs.a" + tail, "symbolic-cycle @ refs.b" + tail,
                                        "symbolic-cycle @ refs.c" + tail, "symbolic-cycle @ refs.e" + tail}));
}

// Each name is checked twice, once directly and once as a key of the refs map, so the predicate
// and the finding built on it cannot drift apart. Near pairs show the edges: "a@b" passes where
// "a@{1}" is refused, and the prefix is case-sensitive.
TEST(GitRefs, RefNameRules) {
    const struct {
        const char* name;
        bool refused;
    } cases[] = {
        {"refs/heads/main", false}, {"HEAD", true},           {"refs/heads/x.lock", true}, {"refs/heads/.hidden", true},
        {"refs/heads/a..b", true},  {"refs/heads/a b", true}, {"refs/heads/", true},       {"refs/heads/a.lock/b", false},
        {"refs/heads/a@b", false},  {"refs/heads/a@{1}", true}, {"refs//x", true},         {"refs/heads/a.", true},
        {"refs/heads/a~1", true},   {"refs/heads/a^", true},  {"refs/heads/a:b", true},    {"refs/heads/a?", true},
        {"refs/heads/a*", true},    {"refs/heads/a[", true},  {"refs/heads/a\\b", true},   {"refs/heads/a\x7f", true},
        {"refs/heads/a\tb", true},  {"refs/tags/v1.0", false}, {"refs/heads/\xc3\xa9", false}, {"Refs/heads/a", true},
    };
    std::vector<std::pair<std::string, Value>> refs;
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        EXPECT_EQ(f_gi_ref_refused(Txt(c.name)).asBool(), c.refused) << c.name;
        refs.emplace_back(c.name, Sha1Name(std::string(40, '0')));
        // Collected in table order, which is also the order the findings must have.
        if (c.refused) expected.push_back(std::string("ref-name @ refs.") + c.name + ": is not a full ref name that git's rules accept");
    }
    // The head text contains a space but earns nothing, because this check looks at the keys of
    // refs and not at head.
    EXPECT_EQ(findingsOf(f_gi_ref_names(TM({{"refs", TM(refs)}, {"head", T("x y")}}))), expected);
}

// Builds one index row. A value of kind "absent" or an empty object or mode leaves its key out, so
// a test can tell a missing key from an odd value. Mode is the regular-file mode unless the caller
// gives another.
Value entry(Value path, Value stage, std::string_view object = "", std::string_view mode = "100644") {
    std::vector<std::pair<std::string, Value>> m;
    if (node::kindOf(path) != "absent") m.emplace_back("path", path);
    if (node::kindOf(stage) != "absent") m.emplace_back("stage", stage);
    if (!object.empty()) m.emplace_back("object", Sha1Name(object));
    if (!mode.empty()) m.emplace_back("mode", T(mode));
    return TM(m);
}

// A path conflicts when its rows include stage 0 and a conflict stage. A row without a stage
// counts as stage 0, which is how a conflicts, and b is reported once although both 2 and 3 clash
// with its 0.
TEST(GitIndex, StageConflictsOncePerPathInFirstRowOrder) {
    const Value none = Value::list({Txt("absent")});
    // Rows of the same path are spread out on purpose, so grouping must work over the whole list
    // and not just over neighbours. Stage 7 for f is no conflict stage, and two rows at 0 for c do
    // not clash.
    Value block = TM({{"index", TM({{"entries", S({
                                                    entry(T("b"), I(2)), entry(T("a"), none), entry(T("a"), I(1)),
                                                    entry(T("b"), I(0)), entry(T("b"), I(3)), entry(T("c"), I(0)),
                                                    entry(T("c"), I(0)), entry(T("d\x01"), I(0)), entry(T("d\x01"), I(2)),
                                                    entry(T("e"), Ann(I(2), {})), entry(T("e"), T("0")), entry(T("f"), I(0)),
                                                    entry(T("f"), I(7)), entry(Bin("g"), I(0)), entry(T("g"), I(1)),
                                                })}})}});
    // The finding names no path, so the three conflicting paths give three identical strings and
    // the count carries the result.
    const std::string tail = "stage-conflict @ index.entries: stages a path at 0 and also as a conflict";
    // b and a conflict, and e (an annotated stage 2 and a text stage read as 0); c, d, f and the misspelled g do not.
    EXPECT_EQ(findingsOf(f_gi_stage_conflicts(block)), (std::vector<std::string>{tail, tail, tail}));
}

// Each worktree row is judged against the index alone: untracked needs an unstaged path, deleted a
// staged one, and modified must differ from the staged blob in bytes or mode.
TEST(GitWorktree, StatesAgainstTheIndex) {
    const Value none = Value::list({Txt("absent")});
    const std::string blobA = sha1Hex(looseObject("blob", bytesOf("a")));
    // The name of the empty blob, needed for the row without a path: a modified entry with no
    // content is read as having no bytes.
    const std::string blobEmpty = sha1Hex(looseObject("blob", {}));
    // Row 0 shows that a path staged only at 2 still counts as staged. Rows 4 to 7 vary one thing
    // at a time against m at stage 0: no mode or an equal mode is a false claim, while mode 100755
    // or content "b" is a real change. Row 8 has no path and pairs with the index row that has
    // none. The last three rows earn nothing, because of a misspelled path, an annotated state and
    // content misspelled as bytes.
    Value block = TM({
        {"index", TM({{"entries", S({entry(T("staged"), I(2)), entry(T("m"), I(0), blobA), entry(none, I(0), blobEmpty),
                                     entry(T("old"), I(0), std::string(40, '1')), entry(T("m"), I(1), std::string(40, '2'))})}})},
        {"worktree", S({
                         TM({{"path", T("staged")}, {"state", Sym("untracked")}}),
                         TM({{"path", T("new")}, {"state", Sym("untracked")}}),
                         TM({{"path", T("gone")}, {"state", Sym("deleted")}}),
                         TM({{"path", T("staged")}, {"state", Sym("deleted")}}),
                         TM({{"path", T("m")}, {"state", Sym("modified")}, {"content", T("a")}}),
                         TM({{"path", T("m")}, {"state", Sym("modified")}, {"content", T("a")}, {"mode", T("100755")}}),
                         TM({{"path", T("m")}, {"state", Sym("modified")}, {"content", T("a")}, {"mode", T("100644")}}),
                         TM({{"path", T("m")}, {"state", Sym("modified")}, {"content", T("b")}}),
                         TM({{"state", Sym("modified")}}),
                         TM({{"path", T("gone\r")}, {"state", Sym("deleted")}}),
                         TM({{"path", T("gone")}, {"state", Ann(Sym("deleted"), {})}}),
                         TM({{"path", T("m")}, {"state", Sym("modified")}, {"content", Bin("a")}}),
                     })},
    });
    EXPECT_EQ(findingsOf(f_gi_worktree(block, Txt("sha1"))),
              (std::vector<std::string>{
                  "worktree-agrees @ worktree.0: says a path is untracked, and the index stages it",
                  "worktree-agrees @ worktree.2: says a path is deleted, and the index does not stage it",
                  "worktree-agrees @ worktree.4: says a path is modified, and its bytes and mode are the staged blob's",
                  "worktree-agrees @ worktree.6: says a path is modified, and its bytes and mode are the staged blob's",
                  "worktree-agrees @ worktree.8: says a path is modified, and its bytes and mode are the staged blob's",
              }));
    // Under SHA-256 the staged SHA-1 names no longer match the blob names of the bytes.
    EXPECT_EQ(findingsOf(f_gi_worktree(block, Txt("sha256"))).size(), 2u);
}

// The name decides, whatever the value: x.idx is reported with a null and the others with an empty
// map.
TEST(GitLocalFiles, RestatedFilesAndFetchHead) {
    // Three names must pass: "head" differs in case from HEAD, "configs" only begins like config,
    // and info/exclude holds something the document does not state elsewhere. The empty annotation
    // list on pseudo-refs must not hide FETCH_HEAD.
    Value block = TM({{"local-files", TM({{"objects/pack/x.keep", TM()}, {"x.idx", N()}, {"HEAD", TM()}, {"head", TM()},
                                          {"configs", TM()}, {"config", TM()}, {"a.pack", TM()}, {"logs/HEAD", TM()},
                                          {"refs/x", TM()}, {"index", TM()}, {"packed-refs", TM()}, {"shallow", TM()},
                                          {"commit-graph", TM()}, {"info/exclude", TM()}})},
                      {"pseudo-refs", Ann(TM({{"FETCH_HEAD", N()}}), {})}});
    std::vector<std::string> expected;
    // The eleven of fourteen names that are refused, in the order of the block.
    for (const char* n : {"objects/pack/x.keep", "x.idx", "HEAD", "config", "a.pack", "logs/HEAD", "refs/x", "index",
                          "packed-refs", "shallow", "commit-graph"}) {
        expected.push_back(std::string("local-file-restated @ local-files.") + n +
                           ": states a fact this document already states, or a cache of one");
    }
    EXPECT_EQ(findingsOf(f_gi_local_files(block)), expected);
    EXPECT_EQ(findingsOf(f_gi_fetch_head(block)),
              std::vector<std::string>{"fetch-head @ pseudo-refs.FETCH_HEAD: is the output of a command, not one object name"});
    // Another pseudo-ref draws no finding, even with the same null value, so the check rests on
    // the name FETCH_HEAD.
    EXPECT_TRUE(f_gi_fetch_head(TM({{"pseudo-refs", TM({{"ORIG_HEAD", N()}})}})).items().empty());
}

}  // namespace
}  // namespace programs::testing
