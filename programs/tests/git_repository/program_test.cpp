// The program entry: check groups in their fixed order, the decided codes, and the dispatcher row.

#include <gtest/gtest.h>

#include <hollet_store/cbor/canonical_cbor.hpp>

#include "programs/codec/codec.hpp"
#include "repo.hpp"
#include "support/dispatch.hpp"

namespace programs::testing {
namespace {

using namespace git_repository;
namespace h = hollet;

// Predecessor documents name this vocabulary in their conforms entry. The dispatcher row is
// addressed by the same text with a leading @.
const char* const kVocab = "vocab/git-repository/v0";
// Findings are compared as whole strings of the form "code @ path: message", so a change to the
// wording fails these tests just as a change of behaviour does.
const std::string kMismatch = "completeness-mismatch @ completeness: is not the weakest class admitting every absence";

// Taken from the program's own list, so the comparisons below show which codes a block leaves
// decided without repeating the list here.
std::vector<std::string> allCodes() { return textsOf(f_pg_git_repository_decided()); }

// Hashes the loose-object form rather than the bare content, so an object filed under this name
// agrees with its bytes and earns no name-mismatch.
std::string blobName(std::string_view content) { return sha1Hex(looseObject("blob", bytesOf(content))); }

// Turns each pair of hex digits into one byte, so "ab01" gives 0xab, 0x01. An empty string gives
// no bytes, and the test on i + 1 keeps substr from reading half a pair at the end.
Bytes unhex(const std::string& hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Both members come from the same encoded bytes: node is what they decode to, pin is their SHA-256
// in hex. A block that pins this value therefore matches the document.
struct Stored {
    Value node;
    std::string pin;
};

// A predecessor document holding the blob "p", pinning a further document with `pin` when given.
Stored predecessorDoc(const std::string& id, const std::string& pin = "") {
    std::vector<h::VEntry> block = {{"conforms", h::VReference(kVocab)},
                                    {"objects", h::VMap({{blobName("p"), h::VMap({{"kind", h::VSymbol("blob")}, {"content", h::VText("p")}})}})}};
    // An empty pin leaves the predecessor key out altogether, which ends the chain at this
    // document. With a pin, the link goes to the fixed id "older", so a test that wants a longer
    // chain must build its far end under that id.
    if (!pin.empty()) {
        block.push_back({"predecessor", h::VMap({{"digest", h::VHash("sha256", unhex(pin))},
                                                 {"document", h::VAnnotated({h::SymbolAnnotation("p")}, h::VReference("older"))}})});
    }
    // The document is encoded once and that buffer is both decoded and hashed. Hashing a second,
    // different encoding would break the match between node and pin.
    Bytes bytes = h::encodeCanonicalCbor(h::VMap({{"repo", h::VAnnotated({h::IdentifierAnnotation(id)}, h::VMap(block))}}));
    return {decoder::f_decode(Value::bytes(bytes)), sha256Hex(bytes)};
}

// The block's own link to its predecessor: the digest it claims, and a reference whose id must
// match the identifier given to predecessorDoc if the document is to be found.
Value predecessor(const std::string& pin, std::string_view id) {
    return TM({{"digest", Hash("sha256", pin)}, {"document", Ann(Ref(id), {Sym("continues")})}});
}

// Places the block at document.this and the candidate predecessors under documents, where the
// chain is looked up by id. An empty vector therefore makes every predecessor link unresolvable.
Value contextWith(const Value& block, std::vector<Value> documents) {
    return TM({{"document", TM({{"this", block}})}, {"documents", S(std::move(documents))}});
}

// With no absences the weakest fitting class is "complete", so leaving completeness out is a
// mismatch and stating it clears the only finding.
TEST(GitProgram, EmptyBlockEarnsOnlyCompletenessMismatch) {
    EXPECT_EQ(run(TM()), std::vector<std::string>{kMismatch});
    EXPECT_EQ(textsOf(f_pg_git_repository_decided_for(TM(), TM())), allCodes());
    EXPECT_TRUE(run(TM({{"completeness", Sym("complete")}})).empty());
    // Pins the size of the list, since the other comparisons use allCodes() on both sides and
    // would not notice a code being added or dropped.
    EXPECT_EQ(allCodes().size(), 19u);
}

// One block trips the checks together, and the ordered comparison then fixes the sequence of
// groups as well as the texts. A new fault in this block can add findings elsewhere in the list.
TEST(GitProgram, OneFaultPerCheckInGroupOrder) {
    // P, X and R are true blob names. C is forty letters c, well formed as a name but not the hash
    // of its object, so it alone earns name-mismatch.
    const std::string P = blobName("p"), X = blobName("x"), R = blobName("z"), C(40, 'c');
    // Holds the blob P too, which makes the block's own copy of P a restated object.
    Stored pred = predecessorDoc("prev");
    // Some entries serve several checks. C carries headers beside raw, has the wrong name and uses
    // the reserved header "tree"; X is both held and listed absent; refs/heads/b is a SHA-256 name
    // in a SHA-1 block and also resolves nowhere; refs/heads/a points at itself.
    Value block = TM({
        {"object-format", Sym("sha1")},
        {"objects", TM({
                        {P, TM({{"kind", Sym("blob")}, {"content", T("p")}})},
                        {C, TM({{"kind", Sym("commit")}, {"raw", Bin("r")}, {"headers", S({TM({{"name", T("tree")}})})}})},
                        {R, TM({{"kind", Sym("blob")}, {"raw", Bin("z")}})},
                        {X, TM({{"kind", Sym("blob")}, {"content", T("x")}})},
                        {"XYZ", TM({{"kind", Sym("blob")}, {"content", T("x")}})},
                    })},
        {"absent", TM({{X, Sym("missing")}})},
        {"completeness", Sym("complete")},
        {"predecessor", predecessor(pred.pin, "prev")},
        {"head", Sha1Name(std::string(40, '1'))},
        {"refs", TM({{"refs/heads/a", Ann(T("refs/heads/a"), {Sym("symbolic")})},
                     {"refs/heads/b", Hash("sha256", std::string(40, '2'))},
                     {"bad", T("x")}})},
        {"pseudo-refs", TM({{"FETCH_HEAD", N()}})},
        {"index", TM({{"entries", S({TM({{"path", T("a")}, {"stage", I(0)}}), TM({{"path", T("a")}, {"stage", I(1)}})})}})},
        {"worktree", S({TM({{"path", T("a")}, {"state", Sym("untracked")}})})},
        {"local-files", TM({{"HEAD", TM()}})},
        {"checks", S({TM({{"bytes", Bin("ok")}})})},
    });
    // The pinned document is supplied and its digest matches, so no predecessor-digest finding
    // appears and the resolution checks can run.
    Value ctx = contextWith(block, {pred.node});
    // Nineteen findings carry eighteen different codes, because name-unresolved is reported for
    // head and again for refs/heads/b. Order follows the check and not the object: C appears near
    // the top for its form and last for its header.
    const std::vector<std::string> expected = {
        "object-name-form @ objects.XYZ: is not an object name in lower-case hex of the algorithm's length",
        "object-form @ objects." + C + ".headers: is carried beside :raw",
        "name-mismatch @ objects." + C + ": serialises to a different name: the name and the bytes disagree",
        "raw-parses @ objects." + R + ".raw: is a blob, and a blob always parses",
        "spelling-not-forced @ checks.0.bytes: is not in the spelling its bytes force",
        "name-algorithm @ refs.refs/heads/b: is a name of another algorithm than :object-format",
        "absent-and-held @ absent." + X + ": is also held in :objects",
        "name-unresolved @ head: names an object in neither the chain's :objects nor :absent",
        "name-unresolved @ refs.refs/heads/b: names an object in neither the chain's :objects nor :absent",
        "absent-unneeded @ absent: is present, and every direct name resolves in the chain's objects",
        "restated-object @ objects." + P + ": is already held by the chain this document continues",
        "completeness-mismatch @ completeness: is not the weakest class admitting every absence",
        "symbolic-cycle @ refs.refs/heads/a: is a symbolic chain that does not terminate",
        "ref-name @ refs.bad: is not a full ref name that git's rules accept",
        "stage-conflict @ index.entries: stages a path at 0 and also as a conflict",
        "worktree-agrees @ worktree.0: says a path is untracked, and the index stages it",
        "local-file-restated @ local-files.HEAD: states a fact this document already states, or a cache of one",
        "fetch-head @ pseudo-refs.FETCH_HEAD: is the output of a command, not one object name",
        "header-reserved @ objects." + C + ".headers.0: names a header that has a key of its own",
    };
    EXPECT_EQ(run(block, ctx), expected);
    // A code counts as decided when its check could be answered, whether or not it produced a
    // finding.
    EXPECT_EQ(textsOf(f_pg_git_repository_decided_for(block, ctx)), allCodes());
    // The dispatcher strips the block's layers and round-trips the context; the answer is the same.
    Value answer = dispatch("@vocab/git-repository/v0", Ann(block, {Sym("x")}), ctx);
    // The answer is a pair, findings first and decided codes second.
    EXPECT_EQ(findingsOf(answer.items()[0]), expected);
    EXPECT_EQ(textsOf(answer.items()[1]), allCodes());
}

TEST(GitProgram, DigestFindingFollowsRestatedObjectsAndSilencesResolution) {
    // The nearer predecessor matches; the one it continues is not the document it pins.
    Stored older = predecessorDoc("older");
    // This document pins a digest that is not the hash of older, while its own pin is still
    // correct. The break thus lies one step down the chain.
    Stored nearer = predecessorDoc("prev", std::string(64, '0'));
    const std::string P = blobName("p");
    // The unresolved head, the absent entry and the missing completeness would each matter in an
    // intact chain. None may be reported here, only the restated object and the digest.
    Value block = TM({{"objects", TM({{P, TM({{"kind", Sym("blob")}, {"content", T("p")}})}})},
                      {"head", Sha1Name(std::string(40, '1'))},
                      {"absent", TM({{std::string(40, '9'), Sym("missing")}})},
                      {"predecessor", predecessor(nearer.pin, "prev")}});
    // Both documents are present, so the walk reaches older and compares its digest instead of
    // stopping at a missing document.
    Value ctx = contextWith(block, {nearer.node, older.node});
    EXPECT_EQ(run(block, ctx),
              (std::vector<std::string>{"restated-object @ objects." + P + ": is already held by the chain this document continues",
                                        "predecessor-digest @ predecessor.digest: pins a digest that the canonical encoding of "
                                        "the document it names does not hash to"}));
    // Kept as specified: every code stays decided after a digest finding.
    EXPECT_EQ(textsOf(f_pg_git_repository_decided_for(block, ctx)), allCodes());
}

// The link names a document that is not in the context. Checks that need the whole chain stay
// silent, and unlike after a digest mismatch their codes also leave the decided list.
TEST(GitProgram, BrokenChainDecidesFewerCodes) {
    const std::string pin(64, 'a');
    Value withAbsent = TM({{"predecessor", predecessor(pin, "nowhere")}, {"head", Sha1Name(std::string(40, '1'))},
                           {"absent", TM({{std::string(40, '9'), Sym("missing")}})}});
    Value withoutAbsent = TM({{"predecessor", predecessor(pin, "nowhere")}, {"head", Sha1Name(std::string(40, '1'))}});
    EXPECT_TRUE(run(withAbsent, contextWith(withAbsent, {})).empty());
    EXPECT_TRUE(run(withoutAbsent).empty());
    std::vector<std::string> lacking;
    // Removes the two codes that depend on what the chain holds, leaving 19 - 2 = 17 in their
    // original order.
    for (const std::string& code : allCodes()) {
        if (code != "name-unresolved" && code != "completeness-mismatch") lacking.push_back(code);
    }
    EXPECT_EQ(textsOf(f_pg_git_repository_decided_for(withoutAbsent, TM())), lacking);
    // With an absent map there is one more open question, whether it was needed, so a third code
    // drops out and 16 remain. Without the map that check is decided trivially, as the comparison
    // above shows.
    std::erase(lacking, "absent-unneeded");
    EXPECT_EQ(textsOf(f_pg_git_repository_decided_for(withAbsent, contextWith(withAbsent, {}))), lacking);
}

TEST(GitProgram, GroupsNeverInterleaveWhateverTheObjectOrder) {
    // Each object earns both an object-form and a name-mismatch finding.
    const std::string a(40, 'a'), b(40, 'b');
    // The commit has neither raw nor its required parts, so it cannot be serialised; the blob has
    // raw plus a stray key. A walk object by object would put the first name-mismatch before the
    // blob's object-form finding. Stating completeness keeps that check out of the list.
    Value block = TM({{"completeness", Sym("complete")},
                      {"objects", TM({{a, TM({{"kind", Sym("commit")}})}, {b, TM({{"kind", Sym("blob")}, {"raw", Bin("")}, {"x", N()}})}})}});
    EXPECT_EQ(run(block), (std::vector<std::string>{
                              "object-form @ objects." + a + ": has no :tree and no :raw",
                              "object-form @ objects." + a + ": has no :author and no :raw",
                              "object-form @ objects." + a + ": has no :committer and no :raw",
                              "object-form @ objects." + a + ": has no :message and no :raw",
                              "object-form @ objects." + b + ".x: is carried beside :raw",
                              "name-mismatch @ objects." + a + ": cannot be serialised",
                              "name-mismatch @ objects." + b + ": serialises to a different name: the name and the bytes disagree",
                              "raw-parses @ objects." + b + ".raw: is a blob, and a blob always parses",
                          }));
}

// The same blob under the same 64-digit name passes with object-format sha256 and fails without
// it, because the default is SHA-1 with 40 digits.
TEST(GitProgram, Sha256BlocksNameWithSha256) {
    const std::string name = sha256Hex(looseObject("blob", bytesOf("x")));
    Value block = TM({{"object-format", Sym("sha256")}, {"completeness", Sym("complete")},
                      {"objects", TM({{name, TM({{"kind", Sym("blob")}, {"content", T("x")}})}})},
                      {"head", Hash("sha256", name)}});
    EXPECT_TRUE(run(block).empty());
    Value sha1Block = TM({{"completeness", Sym("complete")}, {"objects", TM({{name, TM({{"kind", Sym("blob")}, {"content", T("x")}})}})}});
    // A malformed name is reported once, with no name-mismatch on top of it.
    EXPECT_EQ(run(sha1Block),
              std::vector<std::string>{"object-name-form @ objects." + name + ": is not an object name in lower-case hex of the algorithm's length"});
}

}  // namespace
}  // namespace programs::testing
