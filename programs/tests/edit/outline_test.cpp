// set-heading-level with the outline and renesting, and toggle-list.

#include <random>

#include "edit_fixture.hpp"

namespace programs::edit::testing {
namespace {

// A flat document without headings, so a heading made here has no open section to nest in.
const char* kParagraphs = R"({ content [ { block :paragraph, content [ "p0" ] }, { block :paragraph, content [ "p1" ] },
    { block :paragraph, content [ "p2" ] } ] })";
// Two headings of level 1 side by side. Lowering the second to a paragraph leaves the first one
// open to take in its blocks.
const char* kSections = R"({ content [ { block :section, name [ "A" ], children [ { block :paragraph, content [ "p1" ] } ] },
    { block :section, name [ "B" ], children [ { block :paragraph, content [ "p2" ] } ] } ] })";

// The command works on the outline: the document is seen as a flat run of blocks and headings, the
// one at the path gets its new level, and the sections are nested again. Blocks after the change
// can therefore move into another section although the command never names them. A path inside a
// list leads to no outline entry of its own, and the heading above the list is the one changed.
TEST(EditHeadings, SetHeadingLevel) {
    // The fifth string of a case is the expected document or, for a refusal or an error, its
    // message. A heading left without blocks gets an empty paragraph; "p1" takes "p2" as its child
    // and needs none. In the last case "A" is open at depth 1, so level 2 for "y" nests it inside
    // "A", while the same level after the plain "p0" gives depth 1. A level of the wrong type
    // counts as 0, but a negative number is an error.
    runCommandCases({
        {"the only paragraph becomes a heading with an empty paragraph", R"({ content [ { block :paragraph, content [ "t" ] } ] })",
         "set-heading-level", R"({ at [ [ "content", 0 ] ], level 1 })",
         R"({ content [ { block :section, name [ "t" ], children [ { block :paragraph, content [ "" ] } ] } ] })", "null", "none"},
        {"the first heading opens at depth 1 whatever was asked", kParagraphs, "set-heading-level",
         R"({ at [ [ "content", 1 ] ], level 2 })",
         R"({ content [ { block :paragraph, content [ "p0" ] }, { block :section, name [ "p1" ],
             children [ { block :paragraph, content [ "p2" ] } ] } ] })"},
        {"level 0 on a heading: its blocks join the open section", kSections, "set-heading-level",
         R"({ at [ [ "content", 1 ] ], level 0 })",
         R"({ content [ { block :section, name [ "A" ], children [ { block :paragraph, content [ "p1" ] },
             { block :paragraph, content [ "B" ] }, { block :paragraph, content [ "p2" ] } ] } ] })"},
        {"level 0 on a paragraph leaves content", kParagraphs, "set-heading-level", R"({ at [ [ "content", 0 ] ], level 0 })",
         kParagraphs},
        {"a missing or odd level is 0", kParagraphs, "set-heading-level", R"({ at [ [ "content", 0 ] ], level "2" })", kParagraphs},
        {"a list has no content", R"({ content [ { block :list, children [ ] } ] })", "set-heading-level",
         R"({ at [ [ "content", 0 ] ], level 1 })",
         "no-block: that block carries no :content, so there is nothing for a heading to say"},
        {"a path that leads nowhere", kParagraphs, "set-heading-level", R"({ at [ [ "content", 8 ] ], level 1 })",
         "no-block: that block carries no :content, so there is nothing for a heading to say"},
        {"a section without name becomes a paragraph of one empty text", R"({ content [ { block :section, children [ ] } ] })",
         "set-heading-level", R"({ at [ [ "content", 0 ] ] })", R"({ content [ { block :paragraph, content [ "" ] } ] })"},
        {"only-when kept, style and format dropped",
         R"({ content [ { block :paragraph, style -> @styles.s, format { weight 700 }, only-when -> @variants.v, content [ "t" ] } ] })",
         "set-heading-level", R"({ at [ [ "content", 0 ] ], level 1 })",
         R"({ content [ { block :section, name [ "t" ], only-when -> @variants.v, children [ { block :paragraph, content [ "" ] } ] } ] })"},
        {"a paragraph in a list under a heading reaches the heading",
         R"({ content [ { block :section, name [ "H" ], children [ { block :list, children [ { block :list-item, children [
             { block :paragraph, content [ "i" ] } ] } ] } ] } ] })",
         "set-heading-level", R"({ at [ [ "content", 0, "children", 0, "children", 0, "children", 0 ] ], level 0 })",
         R"({ content [ { block :paragraph, content [ "H" ] }, { block :list, children [ { block :list-item, children [
             { block :paragraph, content [ "i" ] } ] } ] } ] })"},
        {"a negative level", kParagraphs, "set-heading-level", R"({ at [ [ "content", 0 ] ], level -1 })",
         "document-edit: a heading level is 0 (a paragraph) or more"},
        // Mended: sections the command does not change keep every annotation layer.
        {"other sections keep their annotations",
         R"({ content [ keep @a { block :section, name [ "A" ], children [ { block :paragraph, content [ "x" ] } ] },
             { block :paragraph, content [ "y" ] } ] })",
         "set-heading-level", R"({ at [ [ "content", 1 ] ], level 2 })",
         R"({ content [ keep @a { block :section, name [ "A" ], children [ { block :paragraph, content [ "x" ] },
             { block :section, name [ "y" ], children [ { block :paragraph, content [ "" ] } ] } ] } ] })"},
    });
}

// Random outlines of paragraphs and headings, each given a level: after renesting the blocks keep
// their order and each heading stands at the depth the closing rule gives, never skipping one.
TEST(EditHeadings, RenestingNeverSkipsLevels) {
    // The fixed seed makes the 200 outlines the same on each run; the round printed on failure
    // tells which one broke.
    std::mt19937 rng(31);
    for (int round = 0; round < 200; ++round) {
        Outline outline;
        const int n = 1 + static_cast<int>(rng() % 12);
        std::vector<std::string> order;
        for (int i = 0; i < n; ++i) {
            // Names are unique within an outline, "b0", "b1" and so on, so comparing names is
            // enough to detect a lost, doubled or moved block.
            std::string name = "b";
            name += std::to_string(i);
            order.push_back(name);
            const bool heading = rng() % 2 == 0;
            const Value runs = node::seq({textNode(name)});
            // Levels run from 1 to 5 with no regard to the heading before, so jumps such as 1
            // followed by 5 occur and have to be closed up by the renesting.
            outline.push_back(heading ? OutlineEntry{true, 1 + static_cast<std::int64_t>(rng() % 5), {},
                                                     f_de_mp({{"block", symbolNode("section")}, {"name", runs}})}
                                      : OutlineEntry{false, 0, {}, f_de_mp({{"block", symbolNode("paragraph")}, {"content", runs}})});
        }
        Env env;
        const List blocks = f_de_renest(env, outline);
        // Document order of the names.
        std::vector<std::string> seen;
        // One level of the walk: the blocks of a section, the index of the next one to visit, and
        // how deep they lie. The explicit stack takes the place of recursion.
        struct Frame {
            List items;
            std::size_t next;
            std::int64_t depth;
        };
        std::vector<Frame> stack{{blocks, 0, 0}};
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.next >= top.items.size()) {
                stack.pop_back();
                continue;
            }
            // Block and depth are copied out and the index is advanced before anything is pushed.
            // The push further down may reallocate the stack, after which the reference to the top
            // frame is no longer valid.
            const Value block = top.items[top.next++];
            const std::int64_t depth = top.depth;
            const bool section = f_de_kind(block) == "section";
            std::string name;
            textNodeText(f_de_items(f_de_get(block, section ? "name" : "content")).at(0), name);
            // Renesting puts a paragraph of empty text into a heading that has no blocks. Those
            // were not in the input, so they are left out of the comparison.
            if (!name.empty()) seen.push_back(name);
            // The children go on top of the stack and are finished before the section's next
            // sibling, which yields document order.
            if (section) stack.push_back({f_de_items(f_de_get(block, "children")), 0, depth + 1});
        }
        EXPECT_EQ(seen, order) << round;
        // Flattening the nested result gives outline entries again, this time with levels taken
        // from the actual nesting, so they can be compared with the rule.
        const Outline rebuilt = [&] {
            Outline out;
            f_de_flatten(blocks, Path{Value::text("content")}, 0, out);
            return out;
        }();
        // A heading of level l closes the open sections of depth l or more and opens one deeper.
        std::int64_t open = 0;
        // Walks the rebuilt outline in step with the input. Paragraphs are skipped on both sides,
        // so the added empty ones do not disturb the pairing of headings.
        std::size_t h = 0;
        for (const OutlineEntry& e : outline) {
            if (!e.heading) continue;
            // The number of sections open after this heading. Asked levels 3, 5, 1, 4 give min(0,
            // 2) + 1 = 1, min(1, 4) + 1 = 2, min(2, 0) + 1 = 1 and min(1, 3) + 1 = 2, so the depth
            // grows by at most one at a time.
            open = std::min(open, e.level - 1) + 1;
            while (h < rebuilt.size() && !rebuilt[h].heading) ++h;
            // An assertion that ends the test, since the next line would read past the end if a
            // heading had been lost.
            ASSERT_LT(h, rebuilt.size());
            EXPECT_EQ(rebuilt[h].level, open) << round;
            ++h;
        }
    }
}

TEST(EditLists, ToggleList) {
    // The middle item holds two blocks, to show that unwrapping moves the whole item and not just
    // the block at the path.
    const char* three = R"({ content [ { block :list, children [ { block :list-item, children [ { block :paragraph, content [ "a" ] } ] },
        { block :list-item, children [ { block :paragraph, content [ "b" ] }, { block :paragraph, content [ "b2" ] } ] },
        { block :list-item, children [ { block :paragraph, content [ "c" ] } ] } ] }, { block :paragraph, content [ "z" ] } ] })";
    // Outside a list the block is wrapped where it stands and keeps its annotation, as @p shows.
    // Inside one, the item's blocks leave the list: the path in the second-of-three case points at
    // "b2", yet "b" goes along with it. The list stays with its other items, and when the item was
    // the only one the list itself disappears.
    runCommandCases({
        {"a paragraph becomes a one-item list in place", R"({ content [ { block :paragraph, content [ "x" ] }, @p { block :paragraph } ] })",
         "toggle-list", R"({ at [ [ "content", 1 ] ] })",
         R"({ content [ { block :paragraph, content [ "x" ] }, { block :list, children [ { block :list-item, children [
             @p { block :paragraph } ] } ] } ] })",
         "null", "none"},
        {"the only item of a list unwraps in its place",
         R"({ content [ { block :paragraph, content [ "x" ] }, { block :list, children [ { block :list-item, children [
             { block :paragraph, content [ "i" ] } ] } ] }, { block :paragraph, content [ "y" ] } ] })",
         "toggle-list", R"({ at [ [ "content", 1, "children", 0, "children", 0 ] ] })",
         R"({ content [ { block :paragraph, content [ "x" ] }, { block :paragraph, content [ "i" ] }, { block :paragraph, content [ "y" ] } ] })"},
        // The unwrapped blocks follow the list whatever the item's place in it.
        {"the second of three items goes after the list", three, "toggle-list",
         R"({ at [ [ "content", 0, "children", 1, "children", 1 ] ] })",
         R"({ content [ { block :list, children [ { block :list-item, children [ { block :paragraph, content [ "a" ] } ] },
             { block :list-item, children [ { block :paragraph, content [ "c" ] } ] } ] },
             { block :paragraph, content [ "b" ] }, { block :paragraph, content [ "b2" ] }, { block :paragraph, content [ "z" ] } ] })"},
        {"the item itself", three, "toggle-list", R"({ at [ [ "content", 0, "children", 0 ] ] })",
         R"({ content [ { block :list, children [
             { block :list-item, children [ { block :paragraph, content [ "b" ] }, { block :paragraph, content [ "b2" ] } ] },
             { block :list-item, children [ { block :paragraph, content [ "c" ] } ] } ] },
             { block :paragraph, content [ "a" ] }, { block :paragraph, content [ "z" ] } ] })"},
        {"nothing at the path", three, "toggle-list", R"({ at [ [ "content", 5 ] ] })", "no-block: nothing at that path"},
    });
    // With fresh names supplied, the new blocks are annotated from the outside in: the list takes
    // "l" and the item "i". The wrapped paragraph is not new and gets no name.
    const Value named = apply(velto(R"({ content [ { block :paragraph } ] })"), command("toggle-list", R"({ at [ [ "content", 0 ] ] })"),
                              R"({ fresh [ "l", "i" ] })");
    EXPECT_TRUE(sameDocument(named, R"({ content [ @l { block :list, children [ @i { block :list-item, children [
        { block :paragraph } ] } ] } ] })"))
        << show(named);
    // The answer reports how many fresh names were consumed, here both of them.
    EXPECT_EQ(show(member(named, "used")), show(intNode(2)));
}

}  // namespace
}  // namespace programs::edit::testing
