// The predecessor chain: documents pinned by the SHA-256 of their canonical encoding, taken from
// the object store's encoder and OpenSSL, and the completeness classes.

#include <gtest/gtest.h>

#include <hollet_store/cbor/canonical_cbor.hpp>

#include "programs/codec/codec.hpp"
#include "repo.hpp"
#include "support/show.hpp"

namespace programs::testing {
namespace {

using namespace git_repository;
namespace h = hollet;

// A predecessor block has to conform to this vocabulary to be followed; the cases with another
// vocabulary or with no conforms member break the chain.
const char* const kVocab = "vocab/git-repository/v0";

// A stored document: one block under `key`, identified as `id`.
h::VValue storeDoc(const std::string& key, const std::string& id, std::vector<h::VEntry> members) {
    return h::VMap({{key, h::VAnnotated({h::IdentifierAnnotation(id)}, h::VMap(std::move(members)))}});
}

// The store-side twin of pred, needed because a stored document is encoded from store values. The
// pin is read two hex digits at a time, and std::stoi throws on a pair that does not start like a
// number. The annotation on the reference matters: the walk does not follow a bare one.
h::VValue storePredecessor(const std::string& pinHex, const std::string& id) {
    Bytes pin;
    for (std::size_t i = 0; i + 1 < pinHex.size(); i += 2) pin.push_back(static_cast<std::uint8_t>(std::stoi(pinHex.substr(i, 2), nullptr, 16)));
    return h::VMap({{"digest", h::VHash("sha256", pin)}, {"document", h::VAnnotated({h::SymbolAnnotation("p")}, h::VReference(id))}});
}

// Both members come from one encoding, so the pin holds for the node until a test swaps one of
// them for another document's.
struct Stored {
    Value node;       // the document as the context holds it
    std::string pin;  // SHA-256 of the store's canonical bytes
};

Stored stored(const h::VValue& doc) {
    // The node is decoded from the very bytes that are hashed, so the program under test has to
    // arrive at the store's encoding again from the decoded tree alone.
    Bytes bytes = h::encodeCanonicalCbor(doc);
    return {decoder::f_decode(Value::bytes(bytes)), sha256Hex(bytes)};
}

// The algorithm is a parameter so that a test can put a wrong label on a right digest.
Value pred(std::string_view pin, std::string_view id, std::string_view algorithm = "sha256") {
    return TM({{"digest", Hash(algorithm, pin)}, {"document", Ann(Ref(id), {Sym("p")})}});
}

// The document the block lies in is kept apart from the others, because a predecessor found in the
// block's own document breaks the chain.
Value context(const Value& own, std::vector<Value> documents) {
    return TM({{"document", own}, {"documents", S(std::move(documents))}});
}

struct ChainSeen {
    std::size_t length;
    bool broken;
    std::vector<std::string> findings;
};

ChainSeen walk(const Value& block, const Value& ctx) {
    // The result is a list of three: the blocks reached, the broken flag, and the findings.
    Value r = f_gi_chain(block, ctx);
    return {r.items()[0].items().size(), r.items()[1].asBool(), findingsOf(r.items()[2])};
}

// The path is the same whichever link fails: the mismatch between doc1 and doc2 is also reported
// at predecessor.digest, without saying how deep in the chain it lies.
const std::string kDigestFinding =
    "predecessor-digest @ predecessor.digest: pins a digest that the canonical encoding of the document it names does not hash to";

// doc2 <- doc1 <- block: the oldest document first.
struct Fixture {
    // Members are initialised in the order of their declaration, so doc2 has to stay first: doc1
    // embeds its pin.
    Stored doc2 = stored(storeDoc("r", "r2", {{"conforms", h::VReference(kVocab)}, {"objects", h::VMap({{"aa", h::VMap(std::vector<h::VEntry>{})}})}}));
    Stored doc1 = stored(storeDoc("r", "r1", {{"conforms", h::VReference(kVocab)}, {"predecessor", storePredecessor(doc2.pin, "r2")}}));
};

TEST(GitChain, FollowsPinnedDocumentsNearestFirst) {
    Fixture f;
    Value block = TM({{"predecessor", pred(f.doc1.pin, "r1")}});
    Value own = TM({{"b", block}});
    Value r = f_gi_chain(block, context(own, {f.doc1.node, f.doc2.node}));
    ASSERT_EQ(r.items()[0].items().size(), 2u);
    EXPECT_FALSE(r.items()[1].asBool());
    EXPECT_TRUE(r.items()[2].items().empty());
    // Blocks come stripped of their annotations, the nearest first.
    EXPECT_EQ(show(f_gi_raw(r.items()[0].items()[0], Txt("predecessor"))).find("tagged") != std::string::npos, true);
    // The second block is doc2, the oldest, which has no predecessor; that is where the walk ends
    // without being broken.
    EXPECT_EQ(show(f_gi_raw(r.items()[0].items()[1], Txt("predecessor"))), show(Value::list({Txt("absent")})));
    // Document order in the context does not matter.
    EXPECT_EQ(walk(block, context(own, {f.doc2.node, f.doc1.node})).length, 2u);
}

TEST(GitChain, DigestFailuresKeepTheBlocksBeforeThem) {
    // The first link is right and the second is wrong, so the length of 1 shows that doc1 is kept
    // while the mismatching document is left out. A wrong digest is a finding and does not set the
    // broken flag.
    Fixture f;
    // doc1 pins a digest of doc2 that no longer holds: doc2 changed one value.
    Stored changed = stored(storeDoc("r", "r2", {{"conforms", h::VReference(kVocab)}, {"objects", h::VMap({{"ab", h::VMap(std::vector<h::VEntry>{})}})}}));
    Value block = TM({{"predecessor", pred(f.doc1.pin, "r1")}});
    ChainSeen seen = walk(block, context(TM(), {f.doc1.node, changed.node}));
    EXPECT_EQ(seen.length, 1u);
    EXPECT_FALSE(seen.broken);
    EXPECT_EQ(seen.findings, std::vector<std::string>{kDigestFinding});
    // A 20-byte pin never matches; the algorithm label is not read.
    EXPECT_EQ(walk(TM({{"predecessor", pred(f.doc2.pin.substr(0, 40), "r2")}}), context(TM(), {f.doc2.node})).findings,
              std::vector<std::string>{kDigestFinding});
    // The digest is a SHA-256 one labelled sha1. It is still followed, since just the bytes are
    // compared.
    ChainSeen labelled = walk(TM({{"predecessor", pred(f.doc2.pin, "r2", "sha1")}}), context(TM(), {f.doc2.node}));
    EXPECT_EQ(labelled.length, 1u);
    EXPECT_TRUE(labelled.findings.empty());
}

TEST(GitChain, ReorderedMembersKeepTheirDigestAndChangedAnnotationsDoNot) {
    Fixture f;
    // Reverse the members of the block map inside the document tree: the decoded tree stays as
    // it is, the lists on the way to the map are copied.
    const auto with = [](const Value& list, std::size_t i, Value item) {
        // Copies the list before replacing item i, so the fixture's own tree is left untouched.
        List items = list.items();
        items[i] = std::move(item);
        return Value::list(std::move(items));
    };
    // These references step down from the document to the entries of its block map, and each
    // points into f.doc2.node, which has to outlive them. The steps are the first entry, its
    // value, the payload under the annotations, and the payload's parts.
    const Value& entries = f.doc2.node.items()[1];
    const Value& pair = entries.items()[0];
    const Value& annotated = pair.items()[1];
    const Value& payload = annotated.items()[2];
    const Value& parts = payload.items()[1];
    List reversed = parts.items()[1].items()[1].items();
    std::reverse(reversed.begin(), reversed.end());
    // Rebuilds the path from the inside out, using at each level the index by which it was entered
    // above. The pin still holds because the digest is taken over the canonical encoding, in which
    // the order of map members plays no part.
    const Value node =
        with(f.doc2.node, 1, with(entries, 0, with(pair, 1, with(annotated, 2, with(payload, 1, with(parts, 1, node::map(reversed)))))));
    EXPECT_TRUE(walk(TM({{"predecessor", pred(f.doc2.pin, "r2")}}), context(TM(), {node})).findings.empty());
    // The identifier is still r2, so the document is found; the extra symbol annotation changes
    // its encoding and thus its digest.
    Stored moreAnnotated = stored(h::VMap({{"r", h::VAnnotated({h::IdentifierAnnotation("r2"), h::SymbolAnnotation("x")},
                                                                  h::VMap({{"conforms", h::VReference(kVocab)},
                                                                           {"objects", h::VMap({{"aa", h::VMap(std::vector<h::VEntry>{})}})}}))}}));
    EXPECT_EQ(walk(TM({{"predecessor", pred(f.doc2.pin, "r2")}}), context(TM(), {moreAnnotated.node})).findings,
              std::vector<std::string>{kDigestFinding});
}

TEST(GitChain, BrokenAndUnreadablePredecessors) {
    Fixture f;
    Stored other = stored(storeDoc("r", "r3", {{"conforms", h::VReference("vocab/graphic/v0")}}));
    Stored noConforms = stored(storeDoc("r", "r4", {}));
    // One block bearing the same identifier twice counts as ambiguous, just like two documents
    // that bear it.
    Stored twice = stored(h::VMap({{"r", h::VAnnotated({h::IdentifierAnnotation("r5"), h::IdentifierAnnotation("r5")},
                                                         h::VMap({{"conforms", h::VReference(kVocab)}}))}}));
    // A block that continues the document it lies in, and a chain that loops back.
    Stored self = stored(storeDoc("r", "r6", {{"conforms", h::VReference(kVocab)}, {"predecessor", storePredecessor(std::string(64, '0'), "r6")}}));
    // The own block conforms to the vocabulary, so when r0 is named as predecessor, the place
    // where it lies is what breaks the chain.
    Value ownBlock = TM({{"conforms", Ref(kVocab)}});
    Value own = TM({{"x", Ann(ownBlock, {Ident("r0")})}});
    // Three outcomes are told apart. A predecessor member of the wrong shape counts as no
    // predecessor, so nothing is broken. A well-formed one that does not lead to exactly one
    // suitable block in another document breaks the chain at length 0. The loop breaks it after
    // one good block. None of the cases yields a finding.
    const struct {
        const char* label;
        Value block;
        Value ctx;
        ChainSeen expected;
    } cases[] = {
        {"no predecessor", TM(), context(own, {}), {0, false, {}}},
        {"predecessor not a map", TM({{"predecessor", T("x")}}), context(own, {}), {0, false, {}}},
        {"bare reference", TM({{"predecessor", TM({{"digest", Hash("sha256", f.doc2.pin)}, {"document", Ref("r2")}})}}),
         context(own, {f.doc2.node}), {0, false, {}}},
        {"annotation layer without annotations",
         TM({{"predecessor", TM({{"digest", Hash("sha256", f.doc2.pin)}, {"document", Ann(Ref("r2"), {})}})}}),
         context(own, {f.doc2.node}), {0, false, {}}},
        {"digest not a hash", TM({{"predecessor", TM({{"digest", T("x")}, {"document", Ann(Ref("r2"), {Sym("p")})}})}}),
         context(own, {f.doc2.node}), {0, false, {}}},
        {"no context", TM({{"predecessor", pred(f.doc2.pin, "r2")}}), TM(), {0, true, {}}},
        {"document not a map", TM({{"predecessor", pred(f.doc2.pin, "r2")}}), TM({{"document", S()}, {"documents", S({f.doc2.node})}}),
         {0, true, {}}},
        {"no block bears the identifier", TM({{"predecessor", pred(f.doc2.pin, "r9")}}), context(own, {f.doc2.node}), {0, true, {}}},
        {"two documents bear it", TM({{"predecessor", pred(f.doc2.pin, "r2")}}), context(own, {f.doc2.node, f.doc2.node}),
         {0, true, {}}},
        {"one block names it twice", TM({{"predecessor", pred(twice.pin, "r5")}}), context(own, {twice.node}), {0, true, {}}},
        {"another vocabulary", TM({{"predecessor", pred(other.pin, "r3")}}), context(own, {other.node}), {0, true, {}}},
        {"no conforms", TM({{"predecessor", pred(noConforms.pin, "r4")}}), context(own, {noConforms.node}), {0, true, {}}},
        {"in its own document", TM({{"predecessor", pred(std::string(64, '0'), "r0")}}), context(own, {}), {0, true, {}}},
        {"loops back to a visited document", TM({{"predecessor", pred(self.pin, "r6")}}), context(own, {self.node}),
         {1, true, {}}},
    };
    for (const auto& c : cases) {
        ChainSeen seen = walk(c.block, c.ctx);
        EXPECT_EQ(seen.length, c.expected.length) << c.label;
        EXPECT_EQ(seen.broken, c.expected.broken) << c.label;
        EXPECT_EQ(seen.findings, c.expected.findings) << c.label;
    }
}

// Hand-builds a result in the shape f_gi_chain returns, so completeness can be checked without
// storing and hashing documents. A finding is itself a list of code, path and message.
Value chainResult(std::size_t blocks, bool broken, bool finding) {
    List chain(blocks, TM());
    List findings;
    if (finding) findings.push_back(Value::list({Txt("predecessor-digest"), Value::list({}), Txt("m")}));
    return Value::list({Value::list(chain), Value::boolean(broken), Value::list(findings)});
}

TEST(GitChain, CompletenessIsTheWeakestClassAdmittingEveryAbsence) {
    // One reason can decide the whole class: shallow-boundary alone needs shallow, and adding
    // filtered raises that to partial. Submodule and alternate ask for nothing beyond complete,
    // while a reason that is not recognised, the empty one included, needs broken.
    const struct {
        std::vector<const char*> reasons;
        const char* need;
    } cases[] = {
        {{}, "complete"},
        {{"submodule", "alternate"}, "complete"},
        {{"shallow-boundary"}, "shallow"},
        {{"shallow-boundary", "filtered"}, "partial"},
        {{"not-selected", "submodule"}, "selective"},
        {{"submodule", "missing"}, "broken"},
        {{"other"}, "broken"},
        {{""}, "broken"},
    };
    const char* classes[] = {"complete", "shallow", "partial", "selective", "broken"};
    const std::string mismatch = "completeness-mismatch @ completeness: is not the weakest class admitting every absence";
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, Value>> absent;
        int i = 0;
        // Each reason gets a key of its own, forty times a, then forty times b and so on, since
        // equal keys would collide in the map.
        for (const char* r : c.reasons) absent.emplace_back(std::string(40, static_cast<char>('a' + i++)), Sym(r));
        for (const char* cls : classes) {
            Value block = TM({{"absent", TM(absent)}, {"completeness", Sym(cls)}});
            const auto got = findingsOf(f_gi_completeness(block, chainResult(0, false, false)));
            // All five classes are tried against each set of reasons, so a class that claims too
            // much and one that admits too much are both shown to be reported.
            EXPECT_EQ(got.empty(), std::string(cls) == c.need) << cls << " for " << c.need;
            if (!got.empty()) {
                EXPECT_EQ(got, std::vector<std::string>{mismatch});
            }
        }
    }
    // The lookup is case-sensitive: Missing falls to 5, one past the rank of the known reason
    // missing.
    EXPECT_EQ(f_gi_rank(Txt("missing")).asSmall(), 4);
    EXPECT_EQ(f_gi_rank(Txt("Missing")).asSmall(), 5);
    // Missing or annotated completeness, and a reason that is not a bare symbol.
    EXPECT_EQ(findingsOf(f_gi_completeness(TM(), chainResult(0, false, false))), std::vector<std::string>{mismatch});
    EXPECT_EQ(findingsOf(f_gi_completeness(TM({{"completeness", Ann(Sym("complete"), {})}}), chainResult(1, false, false))),
              std::vector<std::string>{mismatch});
    // Under an annotation layer, even an empty one, submodule no longer counts as the harmless
    // reason it is above, so complete becomes a mismatch.
    EXPECT_EQ(findingsOf(f_gi_completeness(TM({{"completeness", Sym("complete")}, {"absent", TM({{"a", Ann(Sym("submodule"), {})}})}}),
                                           chainResult(0, false, false))),
              std::vector<std::string>{mismatch});
    // A broken chain, or one with a finding, decides nothing here.
    EXPECT_TRUE(f_gi_completeness(TM(), chainResult(0, true, false)).items().empty());
    // The same empty block earned a mismatch above on an intact chain, so the empty result comes
    // from the state of the chain.
    EXPECT_TRUE(f_gi_completeness(TM(), chainResult(1, false, true)).items().empty());
}

}  // namespace
}  // namespace programs::testing
