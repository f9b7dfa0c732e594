// paste with its style settling and note, set-document, set-field, the declarations, set-numbering
// and set-role.

#include "edit_fixture.hpp"

namespace programs::edit::testing {
namespace {

// Runs document-level edit commands through tables in which each row gives a document, a command
// with its payload and the expected outcome. runCommandCases parses every row afresh and applies
// it once, so no row depends on another. The form of the expected string picks the check: a
// leading "document-edit:" wants a thrown stop, a leading brace or at-sign wants a document equal
// in canonical spelling, and anything else is the text of the single refusal. Tests call apply
// directly where they read another part of the answer or feed one answer into a second command.
const char* kStyled = R"({ styles { body { applies-to :both } }, content [ { block :paragraph, content [ "x" ] } ] })";

// Each style reference in the pasted blocks is settled against the target document. A declared one
// stays; an undeclared one is removed by default, or kept with a placeholder style when the
// payload says declare true. References changed by the payload's styles map take another way:
// heading and other.em are not declared in kStyled, yet both survive and no note is given.
TEST(EditPaste, StylesSettledAndNoted) {
    // The one style is spelled in two ways, as @styles.gone on the block and as @gone on the run.
    // Both settle to the name gone, which is why the expected note counts 1 and lists it once
    // although two references are removed.
    const char* undeclared = R"({ at [ [ "content", 1 ] ], blocks [
        { block :paragraph, style -> @styles.gone, content [ { kind :text, text "a", style -> @gone } ] } ] })";
    // A null selection or note in a row leaves that part of the answer unchecked, while "none"
    // demands that the note be absent. Notes list distinct names: z is removed from a source run
    // and from a child paragraph but counted once, and b comes before a because its block comes
    // first. Settling reaches source and children but not the member called other, whose style
    // stays. An index past the end appends: with at 9 the new block becomes the second one, and
    // the expected selection still carries the 9 from the payload.
    runCommandCases({
        {"no blocks: nothing inserted, null note", kStyled, "paste", R"({ at [ [ "content", 0 ] ] })", kStyled,
         R"([ [ [ "content", 0 ], "content", 0, 0 ], [ [ "content", 0 ], "content", 0, 0 ] ])", "none"},
        {"a declared style is kept", kStyled, "paste",
         R"({ at [ [ "content", 0 ] ], blocks [ { block :paragraph, style -> @styles.body, content [ "p" ] } ] })",
         R"({ styles { body { applies-to :both } }, content [ { block :paragraph, style -> @styles.body, content [ "p" ] },
             { block :paragraph, content [ "x" ] } ] })",
         nullptr, "none"},
        {"dropped: block and run lose the same undeclared style", kStyled, "paste", undeclared,
         R"({ styles { body { applies-to :both } }, content [ { block :paragraph, content [ "x" ] },
             { block :paragraph, content [ { kind :text, text "a" } ] } ] })",
         R"([ [ [ "content", 1 ], "content", 0, 0 ], [ [ "content", 1 ], "content", 0, 0 ] ])",
         R"({ kind "dropped", styles [ "gone" ], message "dropped 1 style reference(s) this document does not declare: gone" })"},
        {"declared: both kept and one placeholder added", kStyled, "paste",
         R"({ at [ [ "content", 1 ] ], declare true, blocks [
             { block :paragraph, style -> @styles.gone, content [ { kind :text, text "a", style -> @gone } ] } ] })",
         R"({ styles { body { applies-to :both }, gone { doc "carried in with a paste, and not yet described", applies-to :both,
             properties { } } }, content [ { block :paragraph, content [ "x" ] },
             { block :paragraph, style -> @styles.gone, content [ { kind :text, text "a", style -> @gone } ] } ] })",
         nullptr, R"({ kind "declared", styles [ "gone" ], message "declared 1 style(s) the pasted content named: gone" })"},
        {"declared into a document without styles", R"({ content [ ] })", "paste",
         R"({ at [ [ "content", 0 ] ], declare true, blocks [ { block :paragraph, style -> @b, content [ "p" ] },
             { block :paragraph, style -> @styles.a, content [ "q" ] } ] })",
         R"({ content [ { block :paragraph, style -> @b, content [ "p" ] }, { block :paragraph, style -> @styles.a, content [ "q" ] } ],
             styles { b { doc "carried in with a paste, and not yet described", applies-to :both, properties { } },
                      a { doc "carried in with a paste, and not yet described", applies-to :both, properties { } } } })",
         nullptr, R"({ kind "declared", styles [ "b", "a" ], message "declared 2 style(s) the pasted content named: b, a" })"},
        {"renames: a bare name gains the prefix, a reference is taken as given", kStyled, "paste",
         R"({ at [ [ "content", 9 ] ], styles { h1 "heading", em -> @other.em }, blocks [
             { block :paragraph, style -> @styles.h1, content [ { kind :text, text "a", style -> @em } ] } ] })",
         R"({ styles { body { applies-to :both } }, content [ { block :paragraph, content [ "x" ] },
             { block :paragraph, style -> @styles.heading, content [ { kind :text, text "a", style -> @other.em } ] } ] })",
         R"([ [ [ "content", 9 ], "content", 0, 0 ], [ [ "content", 9 ], "content", 0, 0 ] ])", "none"},
        {"nested blocks settled; identifiers of pasted blocks dropped; other members untouched", kStyled, "paste",
         R"({ at [ [ "content", 0 ] ], blocks [ @q { block :quotation, source [ { kind :text, text "s", style -> @styles.z } ],
             children [ @p { block :paragraph, style -> @styles.z, content [ "c" ] } ],
             other [ { style -> @styles.z } ] } ] })",
         R"({ styles { body { applies-to :both } }, content [ { block :quotation, source [ { kind :text, text "s" } ],
             children [ { block :paragraph, content [ "c" ] } ], other [ { style -> @styles.z } ] },
             { block :paragraph, content [ "x" ] } ] })",
         nullptr, R"({ kind "dropped", styles [ "z" ], message "dropped 1 style reference(s) this document does not declare: z" })"},
        {"a rename that is neither reference nor text", kStyled, "paste",
         R"({ at [ [ "content", 0 ] ], styles { h1 5 }, blocks [ { block :paragraph, style -> @styles.h1 } ] })",
         "document-edit: a reference is given as a reference or a text"},
        {"missing at", kStyled, "paste", R"({ blocks [ ] })", "document-edit: this command needs :at"},
        {"at that ends in a key", kStyled, "paste", R"({ at [ [ "content" ] ] })", "document-edit: a block is inserted at an index"},
    });
}

// The identifier a pasted block brings along gives way to one from the context's fresh list, taken
// from the front: @old becomes @n1. Without such a list, as in the nested row of the test before,
// the pasted blocks end up with no identifier.
TEST(EditPaste, FreshIdentifiersForPastedBlocks) {
    // Called directly because the answer's used member has to be read, and the table runner looks
    // only at the document, refusals, selection and note.
    const Value answer = apply(velto(R"({ content [ ] })"),
                               command("paste", R"({ at [ [ "content", 0 ] ], blocks [ @old { block :paragraph, content [ "p" ] } ] })"),
                               R"({ fresh [ "n1", "n2" ] })");
    EXPECT_TRUE(sameDocument(answer, R"({ content [ @n1 { block :paragraph, content [ "p" ] } ] })")) << show(answer);
    // Two identifiers are offered for one block so that the count taken can be told from the count
    // offered; with a list of one, both would be 1.
    EXPECT_EQ(show(member(answer, "used")), show(intNode(1)));
}

// set-document replaces a top-level key or appends it. set-field goes from the field run to a
// control of its enclosing form, from there to a state entry, and writes the text as that entry's
// initial. A break along this chain, or an entry that does not take text, comes back as a refusal,
// whereas a payload of the wrong shape stops the command with an error.
TEST(EditDocumentCommands, SetDocumentAndField) {
    // Each control of the outer form ends the binding chain differently: n reaches a text entry, a
    // a number entry, b an entry without a type, o the bare number 5, and u holds a text where a
    // reference belongs. The nested form has its own n, bound to state.inner, so the same field
    // reference means something else inside it. Changing the order of the runs in the first
    // paragraph shifts the run numbers used below.
    const char* form = R"({ title "T", state { name { type :text, initial "" }, age { type :number, initial 1 }, bare { initial "" },
        odd 5, inner { type :text } }, content [ { block :form, controls { n { value -> @state.name }, a { value -> @state.age },
        b { value -> @state.bare }, o { value -> @state.odd }, u { value "state.name" } }, children [
        { block :paragraph, content [ "x", { kind :field, field -> @controls.n }, { kind :field, field -> @a },
            { kind :field, field -> @controls.b }, { kind :field, field -> @controls.u }, { kind :field, field -> @controls.o } ] },
        { block :form, controls { n { value -> @state.inner } }, children [
            { block :paragraph, content [ { kind :field, field -> @controls.n } ] } ] } ] } ] })";
    // Builds a set-field payload from a block path, already written as Velto text, and a run
    // number. With the outer paragraph's path and run 1 it gives at [ [ "content", 0, "children",
    // 0 ], "content", 1 ].
    auto at = [](const char* path, int run) {
        return std::string(R"({ text "typed", at [ )") + path + R"(, "content", )" + std::to_string(run) + " ] }";
    };
    // The paragraph directly inside the outer form; its run 0 is the plain text "x" and runs 1 to
    // 5 are fields.
    const std::string p = R"([ "content", 0, "children", 0 ])";
    // The paragraph inside the nested form, whose only run is the field bound to state.inner.
    const std::string inner = R"([ "content", 0, "children", 1, "children", 0 ])";
    // The first two entries are swapped against their run numbers: payloads[0] aims at run 1, the
    // fillable field, and payloads[1] at run 0, the text. Entries 2 to 5 match their runs, and 6
    // is the nested field. The strings must outlive the table, since its rows keep only the
    // pointers from c_str().
    const std::vector<std::string> payloads{at(p.c_str(), 1), at(p.c_str(), 0), at(p.c_str(), 2), at(p.c_str(), 3),
                                            at(p.c_str(), 4), at(p.c_str(), 5), at(inner.c_str(), 0)};
    // The row without a text aims at run 1, a field that could otherwise be filled, so the missing
    // text is the only thing left to report. For the document keys, content gives a refusal, while
    // a numeric key or a missing value is a stop.
    runCommandCases({
        {"title replaced in place", R"({ title "T", status :draft, content [ ] })", "set-document",
         R"({ key "title", value "New" })", R"({ title "New", status :draft, content [ ] })", "null"},
        {"key as a symbol, appended at the end", R"({ content [ ] })", "set-document", R"({ key :flow, value :paginated })",
         R"({ content [ ], flow :paginated })"},
        {"content is refused", form, "set-document", R"({ key "content", value [ ] })",
         "closed-command-set: :content is not a document key this command may change"},
        {"a key that is no name", form, "set-document", R"({ key 1, value [ ] })", "document-edit: :key is a name"},
        {"value missing", form, "set-document", R"({ key :status })", "document-edit: this command needs :value"},
        {"a text run is no field", form, "set-field", payloads[1].c_str(), "no-node: that position is not a form field"},
        {"a number entry", form, "set-field", payloads[2].c_str(),
         "state-binding: this field holds a number value, so it is not filled in by typing"},
        {"an entry without type", form, "set-field", payloads[3].c_str(),
         "state-binding: this field holds a typed value, so it is not filled in by typing"},
        {"a control whose value is no reference", form, "set-field", payloads[4].c_str(),
         "state-binding: that field binds to nothing that can hold a value"},
        {"an entry that is no map", form, "set-field", payloads[5].c_str(),
         "state-binding: that field binds to nothing that can hold a value"},
        {"a field outside any form", R"({ content [ { block :paragraph, content [ { kind :field, field -> @controls.n } ] } ] })",
         "set-field", R"({ text "t", at [ [ "content", 0 ], "content", 0 ] })", "field-form: that field is not inside a form"},
        {"text missing, checked last", form, "set-field", R"({ at [ [ "content", 0, "children", 0 ], "content", 1 ] })",
         "document-edit: :text is a text"},
    });
    // The innermost form binds the field; the text lands in that form's state entry.
    const Value inner2 = apply(velto(form), command("set-field", payloads[6]));
    // The entry inner starts without an initial, so this also shows the member being added. Had
    // the outer form's n been used, the text would have gone to state.name and this lookup would
    // not find it.
    EXPECT_EQ(show(f_de_get(f_de_get(f_de_get(member(inner2, "document"), "state"), "inner"), "initial")),
              show(textNode("typed")));
    // Filling twice keeps one initial member holding the last text.
    const Value once = member(apply(velto(form), command("set-field", payloads[0])), "document");
    // Runs on the document of the first answer, not on a fresh copy of the form. The payload is
    // written out because the helper above can only supply the text "typed"; the target is the
    // same as in payloads[0].
    const Value twice = apply(once, command("set-field", R"({ text "again", at [ [ "content", 0, "children", 0 ], "content", 1 ] })"));
    // The whole entry is taken rather than its initial alone, so a second initial member or a lost
    // type would show in the comparison.
    const Value entry = f_de_get(f_de_get(member(twice, "document"), "state"), "name");
    EXPECT_EQ(show(entry), show(velto(R"({ type :text, initial "again" })")));
}

// The declare commands put a named value into the document's styles, numbering or resources and
// create that map when there is none. set-numbering and set-role instead change one block found by
// its path.
TEST(EditDocumentCommands, Declarations) {
    // The section has a role and the list a numbering so that the null rows have something to
    // remove; the last paragraph is the block that may not take a role. Style b stands beside a so
    // that declaring a again has a neighbour that must stay as it was.
    const char* doc = R"({ styles { a { applies-to :block }, b { applies-to :text } }, content [
        { block :section, role :appendix, name [ "H" ], children [ { block :paragraph, content [ "p" ] } ] },
        { block :list, numbering -> @numbering.old, children [ { block :list-item, children [ { block :paragraph } ] } ] },
        { block :paragraph, content [ "q" ] } ] })";
    // Null and absent differ: scheme null removes the numbering, no scheme at all writes numbering
    // null, and a missing role stops the command. A text scheme gains the numbering prefix, so
    // "steps" becomes @numbering.steps, while a reference such as @elsewhere is kept as given. A
    // text role is stored as a symbol. Only the block path of at counts for numbering: the row
    // with run 3 and offset 4 works on a list that has no runs. A resources member that is not a
    // map, here 5, is replaced by a new map.
    runCommandCases({
        {"numbering appended to a document without it", R"({ content [ ] })", "declare-numbering",
         R"({ name "n", scheme { style :decimal } })", R"({ content [ ], numbering { n { style :decimal } } })", "null"},
        {"a style declared again keeps its place", doc, "declare-style", R"({ name :a, style { applies-to :both } })",
         R"({ styles { a { applies-to :both }, b { applies-to :text } }, content [
             { block :section, role :appendix, name [ "H" ], children [ { block :paragraph, content [ "p" ] } ] },
             { block :list, numbering -> @numbering.old, children [ { block :list-item, children [ { block :paragraph } ] } ] },
             { block :paragraph, content [ "q" ] } ] })"},
        {"a resource", R"({ content [ ], resources 5 })", "declare-resource", R"({ name "pic", resource { type "image/png" } })",
         R"({ content [ ], resources { pic { type "image/png" } } })"},
        {"a name that is no name", doc, "declare-resource", R"({ name 3, resource { } })", "document-edit: :name is a name"},
        {"the declared value missing", doc, "declare-numbering", R"({ name "x" })", "document-edit: this command needs :scheme"},
        {"numbering by a plain name gains the prefix", R"({ content [ { block :list, children [ ] } ] })", "set-numbering",
         R"({ at [ [ "content", 0 ] ], scheme "steps" })",
         R"({ content [ { block :list, children [ ], numbering -> @numbering.steps } ] })"},
        {"numbering by a reference as given", R"({ content [ @l { block :list, children [ ] } ] })", "set-numbering",
         R"({ at [ [ "content", 0 ], "content", 3, 4 ], scheme -> @elsewhere })",
         R"({ content [ @l { block :list, children [ ], numbering -> @elsewhere } ] })"},
        {"null numbering removes it", doc, "set-numbering", R"({ at [ [ "content", 1 ] ], scheme null })",
         R"({ styles { a { applies-to :block }, b { applies-to :text } }, content [
             { block :section, role :appendix, name [ "H" ], children [ { block :paragraph, content [ "p" ] } ] },
             { block :list, children [ { block :list-item, children [ { block :paragraph } ] } ] },
             { block :paragraph, content [ "q" ] } ] })"},
        {"null numbering on a block without it", R"({ content [ { block :list, children [ ] } ] })", "set-numbering",
         R"({ at [ [ "content", 0 ] ], scheme null })", R"({ content [ { block :list, children [ ] } ] })"},
        {"no scheme writes null", R"({ content [ { block :list, children [ ] } ] })", "set-numbering",
         R"({ at [ [ "content", 0 ] ] })", R"({ content [ { block :list, children [ ], numbering null } ] })"},
        {"numbering at nothing", doc, "set-numbering", R"({ at [ [ "content", 7 ] ], scheme "n" })", "no-block: nothing at that path"},
        {"a scheme that is no reference", doc, "set-numbering", R"({ at [ [ "content", 1 ] ], scheme 4 })",
         "document-edit: a reference is given as a reference or a text"},
        {"role on a paragraph", doc, "set-role", R"({ at [ [ "content", 2 ] ], role "x" })",
         "role-value: a :role is a key of a :section and of nothing else"},
        {"role from a text", R"({ content [ { block :section, name [ "H" ] } ] })", "set-role",
         R"({ at [ [ "content", 0 ] ], role "preface" })", R"({ content [ { block :section, name [ "H" ], role :preface } ] })"},
        {"null role removes it", doc, "set-role", R"({ at [ [ "content", 0 ] ], role null })",
         R"({ styles { a { applies-to :block }, b { applies-to :text } }, content [
             { block :section, name [ "H" ], children [ { block :paragraph, content [ "p" ] } ] },
             { block :list, numbering -> @numbering.old, children [ { block :list-item, children [ { block :paragraph } ] } ] },
             { block :paragraph, content [ "q" ] } ] })"},
        {"role missing", doc, "set-role", R"({ at [ [ "content", 0 ] ] })", "document-edit: :role is a name"},
    });
}

}  // namespace
}  // namespace programs::edit::testing
