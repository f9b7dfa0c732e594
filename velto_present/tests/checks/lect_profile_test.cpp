// The lect and profile groups under the built-in contract, on documents written as Velto text.

#include <gtest/gtest.h>

#include "programs/rich_document/checks.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"
#include "support/structure_check.hpp"

namespace present::testing {
namespace {

using programs::rich_document::f_pg_rich_document_lect;
using programs::rich_document::f_pg_rich_document_profile;
namespace node = programs::node;

// The last two rows of restricts hold an empty allowed list, which no value could satisfy. They
// stay silent in the departures test because one state is :draft and the other is the text
// "checked" instead of the symbol :checked.
const std::string kLect = R"(@lect/t {
  fixes [| at value
    | "flow" :reflowable
    | "defaults" -> @pinned
    | "title" "Fixed"
    | "styles.*.doc" "d"
    | "missing.member" 1
  ]
  refuses [| at keys
    | "." [ :fonts, "inks" ]
    | "**" [ :fonts ]
    | "styles.*" [ :next ]
    | "defaults" [ :size ]
  ]
  restricts [| at allowed rule state
    | "**.weight" [ 400, 700 ] null :checked
    | "**.align" null { enum [ :start, :end ] } :checked
    | "**.size" [ ] null :draft
    | "**.colour" [ ] null "checked"
  ]
  pinned @pinned { size pt 12, weight 400 }
})";

// The document claims the lect through an external target here, while the tests below claim it
// with a plain reference; both forms bring the lect into force.
std::vector<std::string> lectOf(const std::string& more, const std::string& lect = kLect) {
    const std::string header = "conforms -> @vocab/rich-document/v0\n  targets [ external -> @lect/t ]\n";
    return findingTexts(f_pg_rich_document_lect(document(more, header), withMember("lect", valueOf(lect))));
}

// Findings follow the rows of the lect, first fixes, then refuses, then restricts, and not the
// order of the document: flow comes before fonts whatever their places in the text.
TEST(LectGroup, DeparturesInTableOrder) {
    // The message ends with the selector of the row, while the place before it is the concrete
    // one, so styles.*.doc is reported at styles.s.doc.
    const std::string message = "the lect @lect/t departs at ";
    // defaults has another identifier than @pinned but the same members, so the fixed value
    // matches. A fixed member that is absent is a departure too. The text "inks" refuses a key
    // just as the symbol :fonts does. Weight 500 is outside 400 and 700, and :middle is outside
    // the enum.
    EXPECT_EQ(lectOf(R"(title "Fixed"
  flow :paginated
  defaults @id { size pt 12, weight 400 }
  fonts { }, inks { }
  styles { s { doc "e", next -> @styles.s, properties { weight 500, align :start } }, t { doc "d", properties { align :middle } } }
  content [ { block :paragraph, format { weight 700, size pt 3, colour "red" }, content [ ] } ])"),
              (std::vector<std::string>{
                  "lect-value-fixed @ flow: " + message + "flow",
                  "lect-value-fixed @ styles.s.doc: " + message + "styles.*.doc",
                  "lect-value-fixed @ missing.member: " + message + "missing.member",
                  "lect-key-refused @ fonts: " + message + ".",
                  "lect-key-refused @ inks: " + message + ".",
                  "lect-property-refused @ styles.s.next: " + message + "styles.*",
                  "lect-value-restricted @ styles.s.properties.weight: " + message + "**.weight",
                  "lect-value-restricted @ styles.t.properties.align: " + message + "**.align",
              }));
}

TEST(LectGroup, NothingWithoutAClaimedMapLectWithAnIdentifier) {
    const std::string doc = "fonts { }\ncontent [ ]";
    const std::string header = "conforms -> @vocab/rich-document/v0\n  targets [ -> @lect/t ]\n";
    const Value plain = document(doc, header);
    // Shows that this document departs from kLect, so the empty results below come from what is
    // taken away in each.
    EXPECT_FALSE(findingTexts(f_pg_rich_document_lect(plain, withMember("lect", valueOf(kLect)))).empty());
    for (const Value& lect : {valueOf("[ 1 ]"), valueOf("{ refuses [| at keys\n | \".\" [ :fonts ]\n ] }"),
                              // the identifier on an inner layer only
                              node::tagged("70101", node::seq({node::seq({node::tagged("70100", node::text("note"))}),
                                                               valueOf("@lect/t { refuses [| at keys\n | \".\" [ :fonts ]\n ] }")}))}) {
        EXPECT_TRUE(findingTexts(f_pg_rich_document_lect(plain, withMember("lect", lect))).empty());
    }
    EXPECT_TRUE(findingTexts(f_pg_rich_document_lect(plain, node::map({}))).empty());
    EXPECT_TRUE(findingTexts(f_pg_rich_document_lect(document(doc), withMember("lect", valueOf(kLect)))).empty());
}

TEST(LectGroup, ErrorsThatEndTheCall) {
    const std::string header = "conforms -> @vocab/rich-document/v0\n  targets [ -> @lect/t ]\n";
    const Value plain = document("content [ ]", header);
    // Gives the message of an ArgumentError, or an empty text when the call returns; an exception
    // of another type is not caught and fails the test.
    auto error = [&](const std::string& lect) {
        try {
            f_pg_rich_document_lect(plain, withMember("lect", valueOf(lect)));
        } catch (const programs::ArgumentError& e) {
            return std::string(e.message());
        }
        return std::string();
    };
    // Selectors are read while the lect is applied, so a malformed one ends the call with an error
    // instead of giving findings. The leading zeros of 007 are refused as a spelling, although
    // content is empty.
    EXPECT_EQ(error("@lect/t { refuses [ { at \"nothing..\" } ] }"), "index out of bounds");
    EXPECT_EQ(error("@lect/t { fixes [ { at \"content[007]\", value 1 } ] }"), "invalid integer spelling");
}

// Asserts that applying the lect throws nothing, first to an empty map and then to a small note;
// the findings themselves are not compared.
TEST(LectGroup, TheProseLectOnNotes) {
    const Value ctx = withMember("lect", proseLect());
    EXPECT_NO_THROW(f_pg_rich_document_lect(node::map({}), ctx));
    const Value note = document(R"(targets [ -> @lect/rich-document/prose/v0 ]
  content [ { block :section, name [ "Heading" ], children [ { block :paragraph, content [ "text" ] } ] } ])");
    EXPECT_NO_THROW(f_pg_rich_document_lect(note, ctx));
}

TEST(ProfileGroup, CapabilitiesAndLicences) {
    // :sound is not listed at all and counts as lacking, like :raster with :absent. The 3 among
    // the refused licences matches nothing.
    const std::string profile = R"({ capabilities [ { capability :colour, present :present }, { capability :raster, present :absent } ],
  refuses-licences [ "OFL", 3 ] })";
    // A requirement written twice is reported twice, and the text "x" is ignored. The group is
    // excused by its :instead, but the blocks inside that are checked in turn, so
    // content.1.instead.0 is reported. Font a is refused for carrying its bytes under OFL; b is
    // merely named, and c has another licence.
    const std::string more = R"(requires [ :raster, :raster, :colour, "x" ]
fonts { a { licence "OFL", faces [ { bytes ~hex:00 } ] }, b { licence "OFL", faces [ { by-name true } ] }, c { licence "MIT", faces [ { bytes ~hex:00 } ] } }
content [ { block :separator, requires [ :raster ] }, { block :group, instead [ { block :separator, requires [ :sound ] } ], requires [ :raster ], children [ ] },
  { block :sidebar, requires [ :raster ] } ])";
    EXPECT_EQ(findingTexts(f_pg_rich_document_profile(document(more), withMember("profile", valueOf(profile)))),
              (std::vector<std::string>{
                  "capability-refused @ content.0: for this target: :raster is required and the profile lacks it, on a block with no :instead",
                  "capability-refused @ content.1.instead.0: for this target: :sound is required and the profile lacks it, on a block with no :instead",
                  "capability-refused @ requires: for this target: the document requires :raster and the profile lacks it",
                  "capability-refused @ requires: for this target: the document requires :raster and the profile lacks it",
                  "licence-refused @ fonts.a: for this target: an embedded font whose licence the profile refuses: OFL",
              }));
    // A profile that is not a map, or no profile among the arguments, means there is no target to
    // check against.
    EXPECT_TRUE(f_pg_rich_document_profile(document(more), withMember("profile", valueOf("\"text\""))).items().empty());
    EXPECT_TRUE(f_pg_rich_document_profile(document(more), builtinArguments()).items().empty());
}

}  // namespace
}  // namespace present::testing
