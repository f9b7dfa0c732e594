// Object serialisation and names, checked against loose-object bytes the test writes itself and
// hashes with OpenSSL, and the six object checks.

#include <gtest/gtest.h>

#include "repo.hpp"
#include "support/show.hpp"

namespace programs::testing {
namespace {

using namespace git_repository;

// Forty hex digits make 20 bytes and the sixty-four below make 32, the two digest widths a tree
// entry can carry.
const std::string kTreeDigest20 = "0123456789abcdef0123456789abcdef01234567";
const std::string kTreeDigest32 = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// Reads two digits at a time and drops an odd last one; std::stoi throws if a pair does not start
// with a hex digit.
Bytes unhex(std::string_view hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

Value who(std::string_view name, std::string_view email, long long when, std::string_view offset) {
    return TM({{"name", T(name)}, {"email", T(email)}, {"when", I(when)}, {"offset", T(offset)}});
}

// [ok, bytes] as a pair of C++ values.
std::pair<bool, Bytes> serialised(std::string_view kind, const Value& object) {
    // The bytes are read even when ok is false, so this helper relies on f_gi_serialise putting a
    // bytes value in second place on failure as well.
    Value r = f_gi_serialise(Txt(kind), object);
    return {r.items()[0].asBool(), r.items()[1].asBytes()};
}

std::string nameOf(std::string_view algorithm, std::string_view kind, const Bytes& content) {
    // The text is copied into a string because the value it is read from is a temporary that ends
    // with this statement.
    return std::string(f_gi_object_name(Txt(algorithm), Txt(kind), Value::bytes(content)).asText());
}

TEST(GitObjects, EmptyObjectsHaveTheirKnownNames) {
    // Both contents are empty, yet the names below differ, since the kind is part of what is
    // hashed.
    auto [blobOk, blob] = serialised("blob", TM({{"content", T("")}}));
    auto [treeOk, tree] = serialised("tree", TM());
    ASSERT_TRUE(blobOk && treeOk);
    EXPECT_TRUE(blob.empty() && tree.empty());
    EXPECT_EQ(nameOf("sha1", "blob", blob), "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391");
    EXPECT_EQ(nameOf("sha1", "tree", tree), "4b825dc642cb6eb9a060e54bf8d69288fbee4904");
    EXPECT_EQ(nameOf("sha256", "blob", blob), "473a0f4c3be8a93681a267e3b1e9a7dcda1185436fe141f7749120a303721813");
    EXPECT_EQ(nameOf("sha256", "tree", tree), "6ef19b41225c5369f1c104d45d8d85efa9b057b53b14b4b9b939dd74decc5321");
    // Any algorithm text but "sha256" names with SHA-1.
    EXPECT_EQ(nameOf("SHA256", "blob", blob), "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391");
    // A content of null is accepted here, whereas a blob with no content member at all is refused
    // in UnserialisableObjects.
    EXPECT_TRUE(serialised("blob", TM({{"content", N()}})).first);
}

// The expected bytes are written without the serialiser, so a mistake in it cannot carry over into
// the expectation.
struct LooseCase {
    const char* label;
    const char* kind;
    Value object;
    Bytes expected;  // the content as the test writes it by hand
};

std::vector<LooseCase> looseCases() {
    Bytes tree20;
    for (std::string_view part : {"100644 a.txt"}) tree20.insert(tree20.end(), part.begin(), part.end());
    // An entry is the mode, a space, the name, a zero byte and then the raw digest. No length or
    // separator follows the digest, so a reader has to know its width beforehand.
    tree20.push_back(0);
    Bytes d20 = unhex(kTreeDigest20);
    tree20.insert(tree20.end(), d20.begin(), d20.end());
    Bytes tree32 = bytesOf("40000 dir");
    tree32.push_back(0);
    Bytes d32 = unhex(kTreeDigest32);
    tree32.insert(tree32.end(), d32.begin(), d32.end());
    // The name is the single byte 0xff, which is not valid UTF-8, so the object below has to spell
    // it as bytes rather than text.
    Bytes name2 = bytesOf("120000 ");
    name2.push_back(0xff);
    name2.push_back(0);
    name2.insert(name2.end(), d20.begin(), d20.end());
    // The second entry is appended straight after the first, in the order in which the object
    // lists them.
    Bytes twoEntries = tree20;
    twoEntries.insert(twoEntries.end(), name2.begin(), name2.end());

    // The order of the lines is fixed: tree, parents as listed, author, committer, extra headers,
    // an empty line, the message. The time -5 and the offset -0000 go out as given, and the
    // message gets no line feed added at its end.
    const std::string commitText = "tree " + kTreeDigest20 + "\nparent " + kTreeDigest20 + "\nparent " +
                                   std::string(40, 'e') + "\nauthor Ann <ann@example.org> 1700000000 +0100\n"
                                   "committer Bo <bo@example.org> -5 -0000\ngpgsig a\n b\n\nfirst line\nsecond";
    const std::string tagText = "object " + kTreeDigest20 + "\ntype commit\ntag v1.0\n"
                                "tagger Ann <ann@example.org> 1700000001 +0000\n\nrelease\n";
    // Two cases settle which fields count. A tagger that is text is left out without an error,
    // though an empty map as tagger is refused further down. With :raw present the other fields
    // are not looked at, so the unusable tree beside it does no harm.
    return {
        {"blob text", "blob", TM({{"content", T("hello\n")}}), bytesOf("hello\n")},
        {"blob bytes", "blob", TM({{"content", Bin(Bytes{0, 255, 13})}}), {0, 255, 13}},
        {"tree with a 20-byte digest", "tree",
         TM({{"entries", S({TM({{"mode", T("100644")}, {"name", T("a.txt")}, {"object", Sha1Name(kTreeDigest20)}})})}}),
         tree20},
        {"tree with a 32-byte digest", "tree",
         TM({{"entries", S({TM({{"mode", T("40000")}, {"name", T("dir")}, {"object", Hash("sha256", kTreeDigest32)}})})}}),
         tree32},
        {"tree entries as stored, unsorted", "tree",
         TM({{"entries", S({TM({{"mode", T("100644")}, {"name", T("a.txt")}, {"object", Sha1Name(kTreeDigest20)}}),
                            TM({{"mode", T("120000")}, {"name", Bin(Bytes{0xff})}, {"object", Sha1Name(kTreeDigest20)}})})}}),
         twoEntries},
        {"commit with two parents, a folded header and a message", "commit",
         TM({{"tree", Sha1Name(kTreeDigest20)},
             {"parents", S({Sha1Name(kTreeDigest20), Sha1Name(std::string(40, 'e'))})},
             {"author", who("Ann", "ann@example.org", 1700000000, "+0100")},
             {"committer", who("Bo", "bo@example.org", -5, "-0000")},
             {"headers", S({TM({{"name", T("gpgsig")}, {"value", T("a\nb")}})})},
             {"message", T("first line\nsecond")}}),
         bytesOf(commitText)},
        {"tag with a tagger", "tag",
         TM({{"object", Sha1Name(kTreeDigest20)}, {"type", Sym("commit")}, {"tag", T("v1.0")},
             {"tagger", who("Ann", "ann@example.org", 1700000001, "+0000")}, {"message", T("release\n")}}),
         bytesOf(tagText)},
        {"tag without a message ends with the empty line", "tag",
         TM({{"object", Sha1Name(kTreeDigest20)}, {"type", Sym("blob")}, {"tag", T("t")}, {"tagger", T("ignored")}}),
         bytesOf("object " + kTreeDigest20 + "\ntype blob\ntag t\n\n")},
        {"raw wins over every field", "commit", TM({{"raw", Bin(Bytes{1, 2, 3})}, {"tree", T("x")}}), {1, 2, 3}},
    };
}

TEST(GitObjects, SerialisationMatchesHandWrittenLooseObjectsAndOpenSsl) {
    for (const LooseCase& c : looseCases()) {
        auto [ok, content] = serialised(c.kind, c.object);
        // Stops at the first object that fails to serialise, since comparing its bytes and names
        // would add nothing.
        ASSERT_TRUE(ok) << c.label;
        EXPECT_EQ(content, c.expected) << c.label;
        // The loose object is built from the expected bytes, not from the serialised ones, so the
        // two name checks compare the program's hashing with OpenSSL's over input the test
        // controls.
        const Bytes loose = looseObject(c.kind, c.expected);
        EXPECT_EQ(nameOf("sha1", c.kind, content), sha1Hex(loose)) << c.label;
        EXPECT_EQ(nameOf("sha256", c.kind, content), sha256Hex(loose)) << c.label;
    }
}

TEST(GitObjects, FoldedHeaderWritesASpaceAfterEachLineFeed) {
    Value commit = TM({{"tree", Sha1Name(kTreeDigest20)}, {"author", who("a", "b", 0, "z")}, {"committer", who("a", "b", 0, "z")},
                       {"headers", S({TM({{"name", T("h")}, {"value", Bin(Bytes{97, 10, 98})}})})}});
    // The bytes 97 10 98 are safe, so only the text spelling is accepted.
    EXPECT_FALSE(serialised("commit", commit).first);
    // The same commit with the header value as text, which is the spelling its bytes force.
    commit = TM({{"tree", Sha1Name(kTreeDigest20)}, {"author", who("a", "b", 0, "z")}, {"committer", who("a", "b", 0, "z")},
                 {"headers", S({TM({{"name", T("h")}, {"value", T("a\nb")}})})}});
    auto [ok, content] = serialised("commit", commit);
    ASSERT_TRUE(ok);
    // Reads as the header h with value a, a line feed, the folding space, b, and the line feed
    // that ends the header. The last line feed is the empty line before the message, and there is
    // no message.
    const Bytes tail = {'h', ' ', 97, 10, 32, 98, 10, 10};
    // Without this the subtraction below could step in front of the first byte.
    ASSERT_GE(content.size(), tail.size());
    EXPECT_EQ(Bytes(content.end() - static_cast<long>(tail.size()), content.end()), tail);
    // Every line feed gets its space, also one at the very end, so two bytes become four.
    EXPECT_EQ(f_gi_fold(Value::bytes(Bytes{10, 10})).asBytes(), (Bytes{10, 32, 10, 32}));
}

TEST(GitObjects, UnserialisableObjects) {
    // A valid identity, so each commit case below fails for the one reason in its label and not
    // because of its author or committer.
    const Value author = who("a", "b", 1, "+0000");
    const struct {
        const char* label;
        const char* kind;
        Value object;
    } cases[] = {
        {"blob without content", "blob", TM()},
        {"blob content as bytes of safe text", "blob", TM({{"content", Bin(Bytes{97})}})},
        {"raw as text", "blob", TM({{"raw", T("a")}, {"content", T("a")}})},
        {"raw as null", "blob", TM({{"raw", N()}, {"content", T("a")}})},
        {"commit with empty parents", "commit",
         TM({{"tree", Sha1Name(kTreeDigest20)}, {"parents", S()}, {"author", author}, {"committer", author}})},
        {"commit with an annotated parent", "commit",
         TM({{"tree", Sha1Name(kTreeDigest20)}, {"parents", S({Ann(Sha1Name(kTreeDigest20), {Sym("x")})})}, {"author", author},
             {"committer", author}})},
        {"commit with a reserved header", "commit",
         TM({{"tree", Sha1Name(kTreeDigest20)}, {"author", author}, {"committer", author},
             {"headers", S({TM({{"name", T("tree")}, {"value", T("x")}})})}})},
        {"headers holding a text item", "commit",
         TM({{"tree", Sha1Name(kTreeDigest20)}, {"author", author}, {"committer", author},
             {"headers", S({TM({{"name", T("x")}, {"value", T("y")}}), T("z")})}})},
        {"identity without when", "commit",
         TM({{"tree", Sha1Name(kTreeDigest20)}, {"author", TM({{"offset", T("+0000")}})}, {"committer", author}})},
        {"tag with an empty type", "tag", TM({{"object", Sha1Name(kTreeDigest20)}, {"type", Sym("")}})},
        {"tag with a bad tagger map", "tag", TM({{"object", Sha1Name(kTreeDigest20)}, {"type", Sym("blob")}, {"tagger", TM()}})},
        {"tree entry with a text mode missing", "tree", TM({{"entries", S({TM({{"name", T("a")}, {"object", Sha1Name(kTreeDigest20)}})})}})},
        {"tree entry without object", "tree", TM({{"entries", S({TM({{"mode", T("1")}, {"name", T("a")}})})}})},
        {"unknown kind", "note", TM({{"content", T("")}})},
    };
    // The flag alone is checked; the bytes that come with a refusal are not specified here.
    for (const auto& c : cases) EXPECT_FALSE(serialised(c.kind, c.object).first) << c.label;
    // A commit without parents has no parent lines; a tree entry's 20 bytes go out in a SHA-256 block too.
    auto [ok, content] = serialised("commit", TM({{"tree", Sha1Name(kTreeDigest20)}, {"author", author}, {"committer", author}}));
    ASSERT_TRUE(ok);
    // Without a message the content still ends with the empty line that closes the headers.
    EXPECT_EQ(content, bytesOf("tree " + kTreeDigest20 + "\nauthor a <b> 1 +0000\ncommitter a <b> 1 +0000\n\n"));
}

TEST(GitObjects, TreeParsing) {
    // Eight characters and the zero byte make 9 bytes, and the resize appends 20 digest bytes of
    // value 7, for 29 in total.
    Bytes entry = bytesOf("100644 n");
    entry.push_back(0);
    entry.resize(entry.size() + 20, 7);
    // Each input is tried with both digest widths. The 29-byte entry parses at 20, but at 32 it
    // runs 12 bytes short. Empty input is a tree without entries and parses at either width. An
    // empty mode and name are accepted, since the parser needs just the space, the zero byte and a
    // full digest: 2 and 20 bytes make the 22 given.
    const struct {
        const char* label;
        Bytes bytes;
        bool at20, at32;
    } cases[] = {
        {"empty", {}, true, true},
        {"one 20-byte entry", entry, true, false},
        {"no space", {'a', 0, 1}, false, false},
        {"no zero after the space", {'a', ' ', 'b'}, false, false},
        {"cut digest", Bytes(entry.begin(), entry.end() - 1), false, false},
        {"empty mode and name", [] { Bytes b = {' ', 0}; b.resize(22, 0); return b; }(), true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(f_gi_tree_parses(Value::bytes(c.bytes), Value::integer(20)).asBool(), c.at20) << c.label;
        EXPECT_EQ(f_gi_tree_parses(Value::bytes(c.bytes), Value::integer(32)).asBool(), c.at32) << c.label;
    }
}

// The name is worked out from the test's own loose object and OpenSSL, so it does not depend on
// the code being checked.
std::string blobName(std::string_view content) { return sha1Hex(looseObject("blob", bytesOf(content))); }

TEST(GitObjectChecks, ObjectNamesAndForms) {
    const std::string good = blobName("x");
    const std::string longName(64, 'a');
    // One block serves three checks, each of which looks at other aspects. The short keys such as
    // c1 are bad names by design, and they show that the form check and the raw check still judge
    // objects whose names are wrong.
    Value block = TM({
        {"objects", TM({{good, TM({{"kind", Sym("blob")}, {"content", T("x")}})},
                        {longName, TM({{"kind", Sym("blob")}, {"raw", Bin("x")}})},
                        {"c1", TM({{"kind", Sym("commit")}, {"raw", Bin("")}, {"message", T("m")}, {"tree", N()}})},
                        {"c2", TM({{"kind", Sym("commit")}, {"author", N()}, {"committer", N()}})},
                        {"t1", TM({{"kind", Sym("tree")}})},
                        {"odd", TM({{"kind", Sym("note")}, {"raw", Bin("")}, {"x", N()}})},
                        {"n1", TM({{"kind", Sym("blob")}, {"raw", N()}, {"content", T("x")}})}})},
        {"absent", TM({{std::string(40, 'A'), Sym("missing")}, {"", Sym("missing")}})},
    });
    // With a width of 20 a name needs 40 lower-case hex digits. The 64-digit name is therefore too
    // long, forty capital A are refused for their case, and the empty key gives a path that ends
    // in a dot. Objects are reported before absences.
    EXPECT_EQ(findingsOf(f_gi_object_names(block, Value::integer(20))),
              (std::vector<std::string>{
                  "object-name-form @ objects." + longName + ": is not an object name in lower-case hex of the algorithm's length",
                  "object-name-form @ objects.c1: is not an object name in lower-case hex of the algorithm's length",
                  "object-name-form @ objects.c2: is not an object name in lower-case hex of the algorithm's length",
                  "object-name-form @ objects.t1: is not an object name in lower-case hex of the algorithm's length",
                  "object-name-form @ objects.odd: is not an object name in lower-case hex of the algorithm's length",
                  "object-name-form @ objects.n1: is not an object name in lower-case hex of the algorithm's length",
                  "object-name-form @ absent." + std::string(40, 'A') +
                      ": is not an object name in lower-case hex of the algorithm's length",
                  "object-name-form @ absent.: is not an object name in lower-case hex of the algorithm's length",
              }));
    // A null member counts as present here: c1 is reported for a null tree beside :raw, n1 for
    // content beside a null :raw, and c2 is not reported for its null author and committer. The
    // tree t1 may lack entries, and odd is passed over because its kind is unknown.
    EXPECT_EQ(findingsOf(f_gi_object_form(block)), (std::vector<std::string>{
                                                       "object-form @ objects.c1.message: is carried beside :raw",
                                                       "object-form @ objects.c1.tree: is carried beside :raw",
                                                       "object-form @ objects.c2: has no :tree and no :raw",
                                                       "object-form @ objects.c2: has no :message and no :raw",
                                                       "object-form @ objects.n1.content: is carried beside :raw",
                                                   }));
    // Raw blobs always earn raw-parses, even under a name of the wrong length; a null raw does not.
    EXPECT_EQ(findingsOf(f_gi_raw_parses(block, Value::integer(20))),
              (std::vector<std::string>{"raw-parses @ objects." + longName + ".raw: is a blob, and a blob always parses"}));
}

TEST(GitObjectChecks, NameMismatchHashesRawOrParsedBytes) {
    const std::string x = blobName("x");
    // This is the right name for y, so putting it on an object whose content is x gives a
    // well-formed name that disagrees with its bytes.
    const std::string wrong = blobName("y");
    // Hashes a tree without content, so the empty :raw below stands under its correct name.
    const std::string rawTree = sha1Hex(looseObject("tree", {}));
    // The digit names cover the remaining outcomes. Object 1 spells safe text as bytes and cannot
    // be serialised. Object 2 has an unknown kind and is passed over. Object 3 is hashed from its
    // :raw, even though those bytes are no proper commit. Object 4 has 64 digits where 40 are
    // expected and is left to the check on name form.
    Value block = TM({{"objects", TM({
                                      {x, TM({{"kind", Sym("blob")}, {"content", T("x")}})},
                                      {wrong, TM({{"kind", Sym("blob")}, {"content", T("x")}})},
                                      {rawTree, TM({{"kind", Sym("tree")}, {"raw", Bin("")}})},
                                      {std::string(40, '1'), TM({{"kind", Sym("blob")}, {"content", Bin("a")}})},
                                      {std::string(40, '2'), TM({{"kind", Sym("note")}})},
                                      {std::string(40, '3'), TM({{"kind", Sym("commit")}, {"raw", Bin("tree 1\n")}})},
                                      {std::string(64, '4'), TM({{"kind", Sym("blob")}})},
                                  })}});
    EXPECT_EQ(findingsOf(f_gi_name_mismatch(block, Txt("sha1"), Value::integer(20))),
              (std::vector<std::string>{
                  "name-mismatch @ objects." + wrong + ": serialises to a different name: the name and the bytes disagree",
                  "name-mismatch @ objects." + std::string(40, '1') + ": cannot be serialised",
                  "name-mismatch @ objects." + std::string(40, '3') +
                      ": serialises to a different name: the name and the bytes disagree",
              }));
    // An empty raw tree parses; a commit's raw never earns raw-parses.
    EXPECT_EQ(findingsOf(f_gi_raw_parses(block, Value::integer(20))),
              (std::vector<std::string>{"raw-parses @ objects." + rawTree +
                                        ".raw: parses as a tree, and the parsed form is the only spelling"}));
}

TEST(GitObjectChecks, SpellingsOutsideObjectsInVisitOrder) {
    // A blob with wrongly spelt content sits under objects to show that this check leaves objects
    // alone. The byte 255 is rightly spelt as bytes and the text item g is no map, so neither is
    // reported. Annotation layers around the index, the local file and the identity are looked
    // through.
    Value block = TM({
        {"checks", S({TM({{"bytes", Bin("ok")}, {"path", T("p")}})})},
        {"local-files", TM({{"f", Ann(TM({{"content", T("a\rb")}}), {Sym("x")})}, {"g", T("not a map")}})},
        {"reflogs", TM({{"refs/heads/main", S({TM({{"message", Bin("m")}, {"who", Ann(TM({{"name", Bin("n")}, {"email", T("e")}}), {})}})})}})},
        {"worktree", S({TM({{"path", Bin("a")}, {"content", Bin(Bytes{255})}}), TM({{"path", Ann(T("a"), {})}, {"content", T("\x01")}})})},
        {"index", Ann(TM({{"entries", S({TM({{"path", T("i\x1f")}})})}}), {Sym("x")})},
        {"objects", TM({{"o", TM({{"kind", Sym("blob")}, {"content", Bin("a")}})}})},
    });
    // The check follows an order of its own, index first and checks last, although the block lists
    // its sections differently. Both directions are covered: text holding a control character
    // should be bytes, and bytes such as those for ok, a, m and n should be text.
    EXPECT_EQ(findingsOf(f_gi_spellings(block)), (std::vector<std::string>{
                                                     "spelling-not-forced @ index.entries.0.path: is not in the spelling its bytes force",
                                                     "spelling-not-forced @ worktree.0.path: is not in the spelling its bytes force",
                                                     "spelling-not-forced @ worktree.1.content: is not in the spelling its bytes force",
                                                     "spelling-not-forced @ reflogs.refs/heads/main.0.message: is not in the spelling its bytes force",
                                                     "spelling-not-forced @ reflogs.refs/heads/main.0.who.name: is not in the spelling its bytes force",
                                                     "spelling-not-forced @ local-files.f.content: is not in the spelling its bytes force",
                                                     "spelling-not-forced @ checks.0.bytes: is not in the spelling its bytes force",
                                                 }));
}

TEST(GitObjectChecks, ReservedHeadersWhateverTheKind) {
    // In a, tagger is reserved although a commit has no such field, and neither :raw nor the
    // annotation around the header hides it. In b, one text item makes the whole list unreadable,
    // so its tree header is not reported. In c, the annotated name parent is not read, while the
    // plain type is.
    Value block = TM({{"objects", TM({
                                      {"a", TM({{"kind", Sym("commit")}, {"raw", Bin("")},
                                                {"headers", S({TM({{"name", T("x")}}), Ann(TM({{"name", T("tagger")}}), {})})}})},
                                      {"b", TM({{"headers", S({TM({{"name", T("tree")}}), T("text item")})}})},
                                      {"c", TM({{"headers", S({TM({{"name", Ann(T("parent"), {})}}), TM({{"name", T("type")}})})}})},
                                  })}});
    // The number in the path is the header's position in the stored list, counted from 0, so
    // headers that pass still take up an index.
    EXPECT_EQ(findingsOf(f_gi_header_reserved(block)),
              (std::vector<std::string>{"header-reserved @ objects.a.headers.1: names a header that has a key of its own",
                                        "header-reserved @ objects.c.headers.1: names a header that has a key of its own"}));
}

}  // namespace
}  // namespace programs::testing
