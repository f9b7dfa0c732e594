// References findings under the built-in contract, on documents written as Velto text.

#include <gtest/gtest.h>

#include <openssl/sha.h>

#include "programs/rich_document/checks.hpp"
#include "programs/runtime/node.hpp"
#include "support/structure_check.hpp"

namespace present::testing {
namespace {

using programs::rich_document::f_pg_rich_document_references;
using programs::rich_document::f_rf_signatures;
namespace node = programs::node;


// The built-in tables with more members of the host context.
Value context(std::vector<std::pair<std::string, Value>> more = {}) {
    // The tables go in first, then the pairs of `more` in the order given, with their keys turned
    // into text nodes. Nothing here looks for repeated keys, so a caller should not pass "tables"
    // again.
    programs::List pairs{node::pair(node::text("tables"), richDocumentTables())};
    for (auto& [k, v] : more) pairs.push_back(node::pair(node::text(k), v));
    return node::map(std::move(pairs));
}

// Each finding comes back as one "code @ path: message" string, the form the expected lists are
// written in. The default context is built anew on each call that leaves it out.
std::vector<std::string> referencesOf(const std::string& more, const Value& ctx = context()) {
    return findingTexts(f_pg_rich_document_references(document(more), ctx));
}

// Whole vectors are compared, so a missing, extra or reordered finding fails the case. EXPECT lets
// the later cases still run, and the case name tells them apart in the output.
void expectCases(const std::vector<Case>& cases, const Value& ctx = context()) {
    for (const Case& c : cases) EXPECT_EQ(referencesOf(c.more, ctx), c.expected) << c.name;
}

// In the variants case, `a` gets two undeclared findings, for `none` and for 3, since `b` is
// declared. `a` and `b` are both on by default and each excludes the other, which gives two
// variant-excluded findings, one per direction. `d` also excludes `a` but is off by default, so it
// adds none. `c` names `none` outside a list and is expected to stay silent.
TEST(ReferencesGroup, DocumentLevelChecks) {
    // The derived case closes the loop a, b, c, a, where b reaches c only through :children and
    // :instead, and expects a single finding, at `a`. `s` names itself by keyword and counts as a
    // cycle. x reaches w by both y and z, which is sharing and not a cycle, and the bare `@y` in w
    // does not count as a way back to `@derived.y`.
    expectCases({
        {"bibliography without citations", "bibliography { b { } }\ncontent [ ]",
         {"bibliography @ bibliography: a :bibliography with no :citations"}},
        {"empty bibliography", "bibliography { }\ncontent [ ]", {}},
        {"numeric citations", "citations { style :numeric }\ncontent [ ]",
         {"bibliography @ citations: a :citations of :numeric style with no :numbering"}},
        {"numeric citations with numbering", "citations { style :numeric, numbering 3 }\ncontent [ ]", {}},
        {"variants", R"(variants {
  a { default true, excludes [ -> @variants.b, -> @variants.none, 3 ] }, b { default true, excludes [ :a ] }
  c { excludes -> @variants.none }, d { default false, excludes [ "c", -> @a ] }
}
content [ ])",
         {"variant-undeclared @ variants.a: :excludes names a variant that is not declared",
          "variant-undeclared @ variants.a: :excludes names a variant that is not declared",
          "variant-excluded @ variants: the selection holds two variants that exclude each other",
          "variant-excluded @ variants: the selection holds two variants that exclude each other"}},
        {"derived cycles", R"(derived {
  a { body [ { block -> @derived.b } ] }, b { body [ { block :paragraph, children [ { block :group, instead [ { block -> @derived.c } ] } ] } ] }
  c { body [ { block -> @derived.a } ] }, s { body [ { block :s } ] }
  x { body [ { block -> @derived.y }, { block -> @derived.z } ] }, y { body [ { block -> @derived.w } ] }
  z { body [ { block -> @derived.w } ] }, w { body [ { block -> @y } ] }
}
content [ ])",
         {"derived-cycle @ derived.a: a cycle among derived blocks", "derived-cycle @ derived.s: a cycle among derived blocks"}},
    });
}

TEST(ReferencesGroup, BlocksIncludesAndContents) {
    // The including document declares `mine` but not `theirs`. Including @frag therefore gives two
    // include-style findings, one for each paragraph; the run inside the second paragraph adds
    // none there, but gives one when it is itself the :fragment.
    const Value other = valueOf(R"({ conforms -> @vocab/rich-document/v0, content [
  @frag { block :group, style -> @styles.mine, children [ { block :paragraph, style -> @styles.theirs, content [ ] },
    { block :paragraph, style -> @styles.theirs, content [ @inrun { kind :text, text "r", style -> @styles.theirs } ] } ] } ] })");
    // The two nested tags put the identifier `other` on the document. The cases reach it as `->
    // @other` while the map below files it under "d", so the name must come from this wrapper and
    // not from the key.
    const Value otherNamed = node::tagged("70101", node::seq({node::seq({node::tagged("70102", node::text("other"))}), other}));
    const Value ctx = context({{"documents", node::seq({node::map({node::pair(node::text("d"), otherNamed)})})}});
    // In the only-when case just the 3 in the first list is reported, because a keyword, a text
    // and a reference may all name the variant; the block of an undeclared derived kind gets no
    // finding for its :only-when. In the last case :of accepts the section @s, but not the run @r,
    // nor @u on a :sidebar block, nor the absent @none.
    expectCases(
        {
            {"only-when", R"(variants { v { } }
content [ { block :paragraph, only-when [ :v, "v", -> @variants.v, 3 ], content [ ] }, { block :paragraph, only-when -> @w, content [ ] }
  { block -> @derived.none, only-when -> @w } ])",
             {"variant-undeclared @ content.0: an :only-when naming a variant that is not declared",
              "variant-undeclared @ content.1: an :only-when naming a variant that is not declared"}},
            {"includes", R"(styles { mine { applies-to :block } }
content [ { block :include }, { block :include, of-document -> @other }, { block :include, of-document -> @other, fragment -> @nowhere }
  { block :include, of-document -> @other, fragment -> @frag }, { block :include, of-document -> @other, fragment -> @inrun } ])",
             {"include-unresolved @ content.0: an :include whose :of-document cannot be resolved",
              "include-unresolved @ content.2: an :include naming a :fragment the document does not declare",
              "include-style @ content.3: an included block naming a style the including document does not declare",
              "include-style @ content.3: an included block naming a style the including document does not declare",
              "include-style @ content.4: an included block naming a style the including document does not declare"}},
            {"contents of", R"(content [ @s { block :section, children [ ] }, { block :paragraph, content [ @r { kind :link, to "x", content [ ] } ] }
  @u { block :sidebar }, { block :contents, of -> @s }, { block :contents, of -> @r }, { block :contents, of -> @u }, { block :contents, of -> @none } ])",
             {"destination-unresolved @ content.4: :of names a block that is not in this document",
              "destination-unresolved @ content.5: :of names a block that is not in this document",
              "destination-unresolved @ content.6: :of names a block that is not in this document"}},
        },
        ctx);
}

// Paths count runs from 0, so content.0.content.10 is the link with `external true`, which earns
// two findings: one for the key and one for its unresolved target. Run 15 names an unknown
// document and gets no fragment finding, unlike run 13, whose document is at hand. The same
// `@page-number` reference is reported in the body and accepted in the page master's :header.
TEST(ReferencesGroup, RunDestinations) {
    const Value other = valueOf(R"({ conforms -> @vocab/rich-document/v0, content [ @there { block :paragraph, content [ ] } ] })");
    const Value named = node::tagged("70101", node::seq({node::seq({node::tagged("70102", node::text("other"))}), other}));
    const Value ctx = context({{"documents", node::seq({node::map({node::pair(node::text("d"), named)})})}});
    // The second case holds the same bare list of runs under a :list and under a :section. Only
    // the list's entry is walked as runs, so only its link to @nowhere is reported.
    expectCases(
        {
            {"destinations", R"(notes { n { children [ ] } }
bibliography { b { } }
citations { style :author-date }
content [ @p { block :paragraph, content [
  { kind :link, to "", content [ ] }, { kind :link, to -> @p, content [ ] }, { kind :link, to -> @u, content [ ] }
  { kind :reference, to -> @page-number }, { kind :reference, to -> @document-title }
  { kind :note, to -> @notes.n }, { kind :note, to -> @notes.n.x }, { kind :note, to -> @notes.missing }
  { kind :link, to -> @a/b.c, content [ ] }, { kind :link, to -> @content.0, content [ ] }
  { kind :link, external true, to -> @nothing, content [ ] }, { kind :link, to 3, content [ ] }
  { kind :link, to external :site, content [ ] }, { kind :link, to external -> @other, fragment -> @gone, content [ ] }
  { kind :link, to external -> @other, fragment -> @there, content [ ] }, { kind :link, to external -> @unknown, fragment -> @gone, content [ ] }
  { kind :cite, to -> @bibliography.b }, { kind :cite, to -> @b }, { kind :cite, to "b" }, { kind :cite, to -> @bibliography.none }
  { text "only text" }, { kind :link, to external "https://x", content [ ] }
] }, @u { block :sidebar } ]
pages { m { applies-to :all, header [ { block :paragraph, content [ { kind :reference, to -> @page-number } ] } ] } })",
             {"destination-unresolved @ content.0.content.2: an internal destination that resolves to nothing",
              "derived-destination-position @ content.0.content.3: a derived destination legal only in a page master's :header or :footer",
              "destination-unresolved @ content.0.content.6: a note destination that resolves to nothing",
              "destination-unresolved @ content.0.content.7: a note destination that resolves to nothing",
              "destination-external-qualifier @ content.0.content.8: a cross-document destination with no external qualifier",
              "destination-path @ content.0.content.9: a destination written as a dotted path into :content",
              "destination-external-qualifier @ content.0.content.10: an external written as a key rather than as a qualifier on :to",
              "destination-unresolved @ content.0.content.10: an internal destination that resolves to nothing",
              "destination @ content.0.content.11: a :to that is neither an identifier reference nor a URI",
              "destination @ content.0.content.12: an external destination must be a reference to a document",
              "fragment-unresolved @ content.0.content.13: an external reference carrying a :fragment the named document does not declare",
              "cite @ content.0.content.18: a :cite naming no entry in :bibliography",
              "cite @ content.0.content.19: a :cite naming no entry in :bibliography"}},
            {"plain list entries are live runs", R"(content [ { block :list, children [ [ { kind :link, to -> @nowhere, content [ ] } ] ] }
  { block :section, children [ [ { kind :link, to -> @nowhere, content [ ] } ] ] } ])",
             {"destination-unresolved @ content.0.children.0.0: an internal destination that resolves to nothing"}},
        },
        ctx);
}

// A :field is matched against the nearest enclosing form only: the inner form's field @a is
// reported although the outer form declares `a`. `b` is named through `@controls.b` and so escapes
// form-controls, while the button `c` needs no field run at all. Findings on field runs come
// before those on controls, which follow form by form.
TEST(ReferencesGroup, Forms) {
    expectCases({
        {"forms", R"(state { name "" }
content [
  { block :form, controls {
      a { role :text-field, value -> @state.name }, b { role :slider }, c { role :button }
      d { role :text-field, value -> @name }, e { role :toggle, value -> @state.none }
    }, children [ { block :paragraph, content [ { kind :field, field -> @a }, { kind :field, field -> @controls.b }, { kind :field, field -> @zz }, { kind :field } ] }
      { block :form, controls { f { role :checkbox } }, children [ { block :paragraph, content [ { kind :field, field -> @a } ] } ] } ] }
  { block :form, controls { } }
  { block :paragraph, content [ { kind :field, field -> @a } ] }
])",
         {"field-form @ content.0.children.0.content.2: a :field naming a control the enclosing :form does not declare",
          "field-form @ content.0.children.0.content.3: a :field naming a control the enclosing :form does not declare",
          "field-form @ content.0.children.1.children.0.content.0: a :field naming a control the enclosing :form does not declare",
          "field-form @ content.2.content.0: a :field run outside any :form",
          "control-role @ content.0.controls.b: a control whose role admissible-controls refuses or does not list",
          "state-binding @ content.0.controls.d: a binding into a :state entry that does not exist",
          "form-controls @ content.0.controls.d: a control declared in :controls that no :field run names",
          "control-role @ content.0.controls.e: a control whose role admissible-controls refuses or does not list",
          "state-binding @ content.0.controls.e: a binding into a :state entry that does not exist",
          "form-controls @ content.0.controls.e: a control declared in :controls that no :field run names",
          "form-controls @ content.0.children.1.controls.f: a control declared in :controls that no :field run names",
          "form-controls @ content.1: a :form with no :controls"}},
    });
}

std::string sha256Hex(const programs::Bytes& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(bytes.data(), bytes.size(), digest);
    static const char* hex = "0123456789abcdef";
    std::string out;
    // The byte must stay unsigned: as a signed char, 0x80 and above would be negative and the
    // shift would index before the start of `hex`.
    for (unsigned char b : digest) {
        // The high half goes first, so 0xa3 gives "a3" and 0x0f gives "0f"; the leading zero keeps
        // the result at 64 digits.
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

// An empty map is still reported, because :signatures must be a sequence. The last entry passes on
// shape alone: its algorithm may be a text, its value may be empty bytes and :by may be null. The
// fault in :by is placed one step deeper, at signatures.2.by, than the others of that entry.
TEST(ReferencesGroup, SignatureShapes) {
    const std::string key = "#sha256:" + std::string(64, '0');
    expectCases({
        {"none", "content [ ]", {}},
        {"a map", "content [ ]\nsignatures { }", {"signature @ signatures: :signatures is a sequence of signatures"}},
        {"entries", R"(content [ ]
signatures [ "text", { }, { algorithm :rsa, key "k", value "v", by 3, covers 4 },
  { algorithm "ed25519", key )" + key + R"(, value ~hex:, by null, covers )" + key + R"( } ])",
         {"signature @ signatures.0: a signature is a map", "signature @ signatures.1: a signature with no :algorithm",
          "signature @ signatures.1: a signature with no :key", "signature @ signatures.1: a signature with no :value",
          "signature @ signatures.1: a signature with no :covers",
          "signature @ signatures.2: :rsa is an algorithm this consumer does not implement",
          "signature @ signatures.2: :key names a public key by hash", "signature @ signatures.2: :value is the signature, as bytes",
          "signature @ signatures.2.by: :by is a name, or a contributor", "signature @ signatures.2: :covers names a document by hash"}},
    });
}

// A signature holds the digest of what it covers, so it cannot be part of the bytes hashed. The
// digest is taken over the host's whole map with the unsigned block in it, and the signed block is
// then put in that block's place.
TEST(ReferencesGroup, SignatureCoversTheHostsDocument) {
    const std::string more = "content [ { block :paragraph, content [ \"signed\" ] } ]";
    const Value unsigned_ = document(more);
    const Value host = node::map({node::pair(node::text("note"), unsigned_), node::pair(node::text("other"), node::integer("1"))});
    const std::string digest = sha256Hex(encodeCbor(host));
    auto signedWith = [&](const std::string& hex, const std::string& name = "sha-256") {
        return document(more + "\nsignatures [ { algorithm :ed25519, key #sha256:" + std::string(64, '0') +
                        ", value ~hex:00, covers #" + name + ":" + hex + " } ]");
    };
    // `name` tells which member of `document` holds the signed block. The other member must equal
    // the one in `host`, or the digest no longer fits.
    auto hostOf = [&](const Value& block) {
        return context({{"name", node::text("note")},
                        {"document", node::map({node::pair(node::text("note"), block), node::pair(node::text("other"), node::integer("1"))})}});
    };
    std::string changed = digest;
    // A fixed replacement digit could equal the one already there; this choice always differs and
    // remains a hex digit.
    changed[0] = changed[0] == '0' ? '1' : '0';
    const Value good = signedWith(digest);
    // The :value is a single byte, so the true result speaks of the :covers digest and not of the
    // signature's bytes.
    EXPECT_TRUE(f_rf_signatures(good, hostOf(good)));
    EXPECT_TRUE(findingTexts(f_pg_rich_document_references(good, hostOf(good))).empty());
    EXPECT_FALSE(f_rf_signatures(signedWith(changed), hostOf(signedWith(changed))));
    // An algorithm outside the six counts as covering; without `name` the signatures stay covered.
    EXPECT_TRUE(f_rf_signatures(signedWith(changed, "SHA256"), hostOf(signedWith(changed, "SHA256"))));
    const Value withoutName = context({{"document", node::map({node::pair(node::text("note"), good)})}});
    EXPECT_FALSE(f_rf_signatures(good, withoutName));
    // Any other member of the host's document is covered too.
    const Value otherChanged = context({{"name", node::text("note")},
                                        {"document", node::map({node::pair(node::text("note"), good), node::pair(node::text("other"), node::integer("2"))})}});
    EXPECT_FALSE(f_rf_signatures(good, otherChanged));
    // A host that gives no document has nothing a signature could cover.
    EXPECT_FALSE(f_rf_signatures(good, context()));
}

// With an empty context the bibliography and signature shapes are still checked, as they need no
// tables. The link to @nowhere goes unreported here, though the same link is a finding once the
// tables are given.
TEST(ReferencesGroup, ContextWithoutTables) {
    const Value doc = document(R"(bibliography { b { } }
content [ { block :paragraph, content [ { kind :link, to -> @nowhere, content [ ] } ] } ]
signatures [ { } ])");
    EXPECT_EQ(findingTexts(f_pg_rich_document_references(doc, node::map({}))),
              (std::vector<std::string>{"bibliography @ bibliography: a :bibliography with no :citations",
                                        "signature @ signatures.0: a signature with no :algorithm",
                                        "signature @ signatures.0: a signature with no :key",
                                        "signature @ signatures.0: a signature with no :value",
                                        "signature @ signatures.0: a signature with no :covers"}));
}

}  // namespace
}  // namespace present::testing
