// Object names across the block and its chain: algorithms, absences, resolution, restatement.

#include <gtest/gtest.h>

#include "repo.hpp"

namespace programs::testing {
namespace {

using namespace git_repository;

// Forty characters is the length of a SHA-1 name in hex. Letters such as z are no hex digits, so
// they serve as map keys in these tests and are not passed to H1.
std::string name(char c) { return std::string(40, c); }
Value H1(char c) { return Sha1Name(name(c)); }
// A symbolic ref names another ref rather than an object, so it must not turn up among the
// unresolved names.
Value symbolic(std::string_view target) { return Ann(T(target), {T("symbolic")}); }

// Builds the three-part result of f_gi_chain by hand: blocks, broken flag, findings. With the
// defaults the chain is intact, which the checks on unresolved and unneeded names require before
// they report anything.
Value chainOf(std::vector<Value> blocks, bool broken = false, bool finding = false) {
    List findings;
    if (finding) findings.push_back(Value::list({Txt("predecessor-digest"), Value::list({}), Txt("m")}));
    return Value::list({Value::list(List(blocks.begin(), blocks.end())), Value::boolean(broken), Value::list(findings)});
}

// Every place a block names an object, each naming a distinct digest.
Value namingBlock(Value absent) {
    // Several places are there to be passed over. Digest 6 is an annotated parent. Digest 8 stands
    // in a tag that also has :raw, and in a tree whose entries include a text item. Digest a is
    // the commit's tree, which the block holds itself. None of these may appear among the expected
    // paths.
    return TM({
        {"head", H1('1')},
        {"refs", TM({{"refs/heads/a", H1('2')}, {"refs/heads/s", symbolic("refs/heads/a")}})},
        {"pseudo-refs", TM({{"ORIG_HEAD", H1('3')}, {"X", symbolic("refs/heads/a")}})},
        {"objects", TM({
                        {name('a'), TM({{"kind", Sym("tree")}, {"entries", S({TM({{"object", H1('4')}})})}})},
                        {name('b'), TM({{"kind", Sym("commit")}, {"tree", H1('a')}, {"parents", S({H1('5'), Ann(H1('6'), {})})}})},
                        {name('c'), TM({{"kind", Sym("tag")}, {"object", H1('7')}})},
                        {name('d'), TM({{"kind", Sym("tag")}, {"raw", Bin("")}, {"object", H1('8')}})},
                        {name('e'), TM({{"kind", Sym("tree")}, {"entries", S({TM({{"object", H1('8')}}), T("x")})}})},
                    })},
        {"index", TM({{"entries", S({TM({{"object", H1('9')}})})}, {"resolve-undo", TM({{"p", TM({{"ours", H1('f')}})}, {"q", T("x")}})}})},
        {"absent", absent},
    });
}

// The order is that of the findings, and it follows the sections of the block: head, refs,
// pseudo-refs, objects, index. A place that is newly read for names needs its path inserted at the
// matching position.
const std::vector<std::string> kDirectPaths = {"head", "refs.refs/heads/a", "pseudo-refs.ORIG_HEAD",
                                               "objects." + name('a') + ".entries.0.object",
                                               "objects." + name('b') + ".parents.0", "objects." + name('c') + ".object",
                                               "index.entries.0.object", "index.resolve-undo.p.ours"};

TEST(GitNames, UnresolvedNamesInDirectOrder) {
    std::vector<std::string> expected;
    for (const std::string& p : kDirectPaths) {
        expected.push_back("name-unresolved @ " + p + ": names an object in neither the chain's :objects nor :absent");
    }
    // The commit's tree names a held object; the annotated parent and the pseudo-ref X name nothing.
    EXPECT_EQ(findingsOf(f_gi_unresolved_names(namingBlock(TM()), chainOf({}))), expected);
    // Names held by a predecessor or declared absent resolve.
    Value predecessor = TM({{"objects", TM({{name('1'), TM()}, {name('2'), TM()}})}});
    // The predecessor holds 1 and 2, and this map covers 3, 4, 5, 7 and 9. Of the eight direct
    // names that leaves f, the one in resolve-undo.
    Value absent = TM({{name('3'), Sym("missing")}, {name('4'), Sym("missing")}, {name('5'), Sym("missing")},
                       {name('7'), Sym("missing")}, {name('9'), Sym("missing")}});
    EXPECT_EQ(findingsOf(f_gi_unresolved_names(namingBlock(absent), chainOf({predecessor}))),
              (std::vector<std::string>{"name-unresolved @ index.resolve-undo.p.ours: names an object in neither the chain's "
                                        ":objects nor :absent"}));
    // The same block gave eight findings on an intact chain. When the chain is broken or has a
    // finding, what it holds is not fully known, so nothing is reported.
    EXPECT_TRUE(f_gi_unresolved_names(namingBlock(TM()), chainOf({}, true)).items().empty());
    EXPECT_TRUE(f_gi_unresolved_names(namingBlock(TM()), chainOf({}, false, true)).items().empty());
    // A predecessor's objects contribute their names too.
    Value pointing = TM({{"objects", TM({{name('9'), TM({{"kind", Sym("tag")}, {"object", H1('0')}})}})}});
    // The head resolves through the predecessor, whose own tag then names 0, which nobody holds.
    // The path starts at objects although the tag lies in the predecessor, not in the block.
    EXPECT_EQ(findingsOf(f_gi_unresolved_names(TM({{"head", H1('9')}}), chainOf({pointing}))),
              (std::vector<std::string>{"name-unresolved @ objects." + name('9') +
                                        ".object: names an object in neither the chain's :objects nor :absent"}));
}

TEST(GitNames, AbsentUnneededJudgesTheWholeMap) {
    const std::string unneeded = "absent-unneeded @ absent: is present, and every direct name resolves in the chain's objects";
    // Holds ten entries by the time it is used: nine that nothing refers to, and name 1, which the
    // head needs. One needed entry is enough to justify the map, so the other nine are not
    // reported one by one.
    std::vector<std::pair<std::string, Value>> nine;
    for (char c : std::string("uvwxyz0AB")) nine.emplace_back(name(c), Sym("missing"));
    nine.emplace_back(name('1'), Sym("missing"));
    EXPECT_TRUE(f_gi_absent_unneeded(namingBlock(TM(nine)), chainOf({})).items().empty());
    // The head resolves in the block's own objects, so the absent map serves no purpose even
    // though the name it lists is a different one.
    EXPECT_EQ(findingsOf(f_gi_absent_unneeded(TM({{"head", H1('a')}, {"objects", TM({{name('a'), TM()}})}, {"absent", TM({{name('z'), Sym("missing")}})}}),
                                              chainOf({}))),
              std::vector<std::string>{unneeded});
    // A name both absent and held in a predecessor is not needed.
    Value held = TM({{"objects", TM({{name('1'), TM()}})}});
    EXPECT_EQ(findingsOf(f_gi_absent_unneeded(TM({{"head", H1('1')}, {"absent", TM({{name('1'), Sym("missing")}})}}), chainOf({held}))),
              std::vector<std::string>{unneeded});
    // An empty absent map is no finding, and a broken chain silences the check as it does for
    // unresolved names.
    EXPECT_TRUE(f_gi_absent_unneeded(TM({{"absent", TM()}}), chainOf({})).items().empty());
    EXPECT_TRUE(f_gi_absent_unneeded(TM({{"absent", TM({{name('z'), Sym("x")}})}}), chainOf({}, true)).items().empty());
}

TEST(GitNames, AbsentAndHeldAndRestatedRunOnABrokenChain) {
    // Name 2 is held by both the predecessor and the block, 3 by the block alone, and 4 by
    // neither, so 4 is properly absent and must not be reported.
    Value predecessor = TM({{"objects", TM({{name('2'), TM()}})}});
    Value block = TM({{"objects", TM({{name('1'), TM()}, {name('2'), TM()}, {name('3'), TM()}})},
                      {"absent", TM({{name('2'), Sym("missing")}, {name('3'), Sym("missing")}, {name('4'), Sym("missing")}})}});
    const std::vector<std::string> held = {"absent-and-held @ absent." + name('2') + ": is also held in :objects",
                                           "absent-and-held @ absent." + name('3') + ": is also held in :objects"};
    // Name 2 is reported once although it is held in two places. These two checks also run on a
    // broken chain, because an object already seen stays held whatever lies beyond the break.
    EXPECT_EQ(findingsOf(f_gi_absent_and_held(block, chainOf({predecessor}, true))), held);
    // Being held by a predecessor is enough; the block itself has no objects here.
    Value onlyAbsent = TM({{"absent", TM({{name('2'), Sym("missing")}})}});
    EXPECT_EQ(findingsOf(f_gi_absent_and_held(onlyAbsent, chainOf({predecessor}))),
              (std::vector<std::string>{"absent-and-held @ absent." + name('2') + ": is also held in :objects"}));
    EXPECT_EQ(findingsOf(f_gi_restated(block, chainOf({predecessor}, true))),
              (std::vector<std::string>{"restated-object @ objects." + name('2') + ": is already held by the chain this document continues"}));
    EXPECT_TRUE(f_gi_restated(block, chainOf({})).items().empty());
}

TEST(GitNames, NameAlgorithmLooksAtOwnObjectsAndReflogs) {
    // The algorithm is judged before the length. The sha256 and md5 names here carry 20 bytes, the
    // right length, and are reported for their algorithm; SHA1 in capitals counts as another
    // algorithm too. Under the right label, 32 bytes in the head, one byte in the reflog and text
    // in place of bytes each give the length finding. The ref refs/heads/d is the correct one and
    // stays silent.
    Value block = TM({
        {"head", Hash("sha1", std::string(64, 'a'))},
        {"refs", TM({{"refs/heads/a", Hash("sha256", name('1'))}, {"refs/heads/b", Hash("SHA1", name('1'))},
                     {"refs/heads/c", Tag("70104", S({T("sha1"), T("not bytes")}))}, {"refs/heads/d", H1('1')}})},
        {"objects", TM({{name('a'), TM({{"kind", Sym("tag")}, {"object", Hash("sha256", name('2'))}})}})},
        {"reflogs", TM({{"HEAD", S({TM({{"old", Hash("md5", name('1'))}, {"new", Hash("sha1", "00")}})})}})},
    });
    const std::string other = ": is a name of another algorithm than :object-format";
    const std::string length = ": holds a digest that is not the algorithm's length";
    EXPECT_EQ(findingsOf(f_gi_name_algorithm(block, Txt("sha1"), Value::integer(20))),
              (std::vector<std::string>{
                  "name-algorithm @ head" + length, "name-algorithm @ refs.refs/heads/a" + other,
                  "name-algorithm @ refs.refs/heads/b" + other, "name-algorithm @ refs.refs/heads/c" + length,
                  "name-algorithm @ objects." + name('a') + ".object" + other, "name-algorithm @ reflogs.HEAD.0.old" + other,
                  "name-algorithm @ reflogs.HEAD.0.new" + length}));
}

}  // namespace
}  // namespace programs::testing
