/*
 * Tests the border between host values and program values. r_import copies a request and turns
 * integers small where they fit, r_export makes integers big again, and run does both around a
 * call. Identity comparisons show when a list was copied, shared, rewritten in place or passed as
 * it is. Sharing, cycles and very deep nesting must survive, and frozen lists must cross uncopied
 * and refuse writes.
 */
#include "support/cases.hpp"

namespace programs {
namespace {

using namespace testing;

TEST(Exchange, ImportNormalisesAndExportMakesEveryIntegerBig) {
    // The small range ends at 2^53 - 1 on both sides: 9007199254740991 becomes small, while
    // 9007199254740992 stays big, shown with an n. The 5 is small already and stays so.
    Value request = Value::list({Value::bigInteger(mpz_class("9007199254740991")),
                                 Value::bigInteger(mpz_class("-9007199254740991")),
                                 Value::bigInteger(mpz_class("9007199254740992")),
                                 Value::bigInteger(mpz_class("-9007199254740992")), num(5)});
    Value imported = r_import(request);
    EXPECT_EQ(show(imported), "[9007199254740991,-9007199254740991,9007199254740992n,-9007199254740992n,5]");
    // Integers become big whatever their size, zero included; the boolean is left alone.
    EXPECT_EQ(show(r_export(Value::list({num(0), num(5), Value::boolean(true)}))), "[0n,5n,true]");
    EXPECT_EQ(show(r_export(num(7))), "7n");
}

TEST(Exchange, SharingAndCyclesSurvive) {
    Value shared = Value::list({num(1)});
    // The first two items are one list and the third is an equal but separate one, so the copy
    // must keep both the sharing and the difference.
    Value request = Value::list({shared, shared, Value::list({num(1)})});
    Value copy = r_import(request);
    const List& items = copy.items();
    EXPECT_EQ(items[0].identity(), items[1].identity());
    EXPECT_NE(items[0].identity(), items[2].identity());
    EXPECT_NE(items[0].identity(), shared.identity());

    Value cyclic = Value::list({num(1)});
    // The list now holds itself as item 1. A copier that did not remember lists already begun
    // would never finish.
    cyclic.mutableItems().push_back(cyclic);
    Value out = r_export(r_import(cyclic));
    EXPECT_NE(out.identity(), cyclic.identity());
    // The cycle must close on the new list, not lead back to the original.
    EXPECT_EQ(out.items()[1].identity(), out.identity());
    EXPECT_EQ(show(out.items()[0]), "1n");
    cyclic.mutableItems().clear();  // break the host's cycle
    out.mutableItems().clear();
}

TEST(Exchange, LeavesCrossUnchangedAndImportsShareOneMap) {
    // Bytes and text keep their identity through import; only the list around them is new.
    Value bytes = hexBytes("0102");
    Value text = txt("t");
    Value result = r_import(Value::list({bytes, text, Value(), Value::list()}));
    EXPECT_EQ(result.items()[0].identity(), bytes.identity());
    EXPECT_EQ(result.items()[1].identity(), text.identity());
    EXPECT_EQ(show(result), "[h'0102',\"t\",null,[]]");

    // The map remembers which list became which copy. Passing one map to both imports lets the
    // second find the copy of part made inside the first; separate maps would give two copies.
    IdentityMap map;
    Value part = Value::list({num(1)});
    Value a = r_import(Value::list({part}), map);
    Value b = r_import(part, map);
    EXPECT_EQ(a.items()[0].identity(), b.identity());
}

TEST(Exchange, RunCopiesBothWaysAndLetsErrorsThrough) {
    // The nested list lets the program change something below the top level, so a copy of the
    // outer list alone would let the change reach the host.
    Value request = Value::list({Value::list({num(1)})});
    Value inner;
    Value answer = run(
        [&](const Value& v) {
            r_append(v.items()[0], num(2));  // changes only the program's copy
            // Keeping the list in inner gives it a second holder after the call, so run has to
            // export a copy instead of rewriting it.
            inner = v.items()[0];
            return v.items()[0];
        },
        request);
    EXPECT_EQ(show(request), "[[1]]");
    EXPECT_EQ(show(answer), "[1n,2n]");
    EXPECT_NE(answer.identity(), inner.identity());

    Value bytes = hexBytes("00");
    const void* seen = nullptr;
    run([&](const Value& v) { seen = v.identity(); return v; }, bytes);
    // A leaf reaches the program as the very same object.
    EXPECT_EQ(seen, bytes.identity());
    // An error thrown inside the call comes out of run, its message joined with the offset.
    EXPECT_EQ(errorOf([] { run([](const Value&) -> Value { throw ProgramError("trailing data", 1); }, Value()); }),
              "trailing data at offset 1");

    // runNative neither imports nor exports: the state holds the native list itself, twice.
    // Conversion happens only in toNative before and fromNative after, so state can pass between
    // calls uncopied.
    Value native = toNative(Value::list({Value::bigInteger(mpz_class(3))}));
    Value state = runNative([](const Value& v) { return Value::list({v, v}); }, native);
    EXPECT_EQ(state.items()[0].identity(), native.identity());
    EXPECT_EQ(show(fromNative(state)), "[[3n],[3n]]");
}

TEST(Exchange, RunExportsAnAnswerOnlyItHoldsWithSharingAndKeptListsIntact) {
    // Held by the test as well as by the answer, so exporting it in place would change a list that
    // somebody else still uses.
    Value kept = Value::list({num(4)});
    const void* keptAnswer = nullptr;
    Value answer = run(
        [&](const Value&) {
            Value shared = Value::list({num(1), txt("s")});
            Value chain = Value::list({Value::list({Value::list({num(3)})})});
            Value out = Value::list({shared, shared, chain, kept, num(2), Value::bigInteger(mpz_class(9))});
            // Only the address is noted. Storing the Value would add a holder, and the answer
            // could no longer be rewritten in place.
            keptAnswer = out.identity();
            return out;
        },
        Value());
    // The small 2 and the already big 9 both come out big, as does the 3 three lists down.
    EXPECT_EQ(show(answer), "[[1n,\"s\"],[1n,\"s\"],[[[3n]]],[4n],2n,9n]");
    EXPECT_EQ(answer.identity(), keptAnswer);  // rewritten where it was: nothing else held it
    const List& items = answer.items();
    // The shared list is still one list after the export, not two.
    EXPECT_EQ(items[0].identity(), items[1].identity());
    EXPECT_NE(items[3].identity(), kept.identity());
    EXPECT_EQ(show(kept), "[4]");  // a list the program keeps is copied, not changed

    Value cyclic = run(
        [](const Value&) {
            Value loop = Value::list({num(1)});
            // The answer holds a list that holds itself, so the export must also cope with a cycle
            // when run alone holds the answer.
            loop.mutableItems().push_back(loop);
            return Value::list({loop});
        },
        Value());
    const Value& loop = cyclic.items()[0];
    EXPECT_EQ(loop.items()[1].identity(), loop.identity());
    EXPECT_EQ(show(loop.items()[0]), "1n");
    // Empties the list so that it no longer holds itself. The reference points into cyclic, which
    // must still be alive here.
    loop.mutableItems().clear();
}

TEST(Exchange, DeepNestingNeedsNoCallStack) {
    Value root = Value::list();
    // Copying a Value shares its list, so pushing through cur also grows the chain that hangs from
    // root.
    Value cur = root;
    for (int i = 0; i < 200000; ++i) {
        Value next = Value::list();
        cur.mutableItems().push_back(next);
        cur = next;
    }
    Value copy = r_export(r_import(root));
    std::size_t depth = 0;
    // Steps down until a list is empty. The chain has 200001 lists, the innermost empty, which
    // makes 200000 steps.
    for (Value at = copy; !at.items().empty(); at = at.items()[0]) ++depth;
    EXPECT_EQ(depth, 200000u);

    // The same depth through run, whose answer here is a fresh copy that nothing else holds, so
    // that path may not recurse per level either.
    Value answer = run([&](const Value&) { return r_import(root); }, Value());
    depth = 0;
    for (Value at = answer; !at.items().empty(); at = at.items()[0]) ++depth;
    EXPECT_EQ(depth, 200000u);
}

}  // namespace
}  // namespace programs

namespace programs {
namespace {

using namespace testing;

// A decoded tree's lists cross as they are, both ways and through `run`, and the answers equal
// those of the same tree unfrozen, which is copied; unfrozen lists around them are still copied.
TEST(Exchange, FrozenListsCrossAsTheyAreAndAnswerAsCopies) {
    // Builds one tree in two states. It holds texts and a boolean but no integers, so export has
    // nothing to rewrite and a list passed as it is can equal an exported copy. The map stands in
    // the sequence twice to test sharing.
    const auto tree = [](bool frozen) {
        Value leaf = Value::list({txt("text"), txt("a text longer than a short one")});
        Value pair = Value::list({Value::list({txt("text"), txt("k")}), leaf});
        Value map = Value::list({txt("map"), Value::list({pair})});
        Value nullNode = Value::list({txt("null")});
        Value seq = Value::list({txt("seq"), Value::list({map, map, nullNode, Value::list({txt("bool"), Value::boolean(true)})})});
        if (frozen) {
            // Names all nine lists of the tree, each after the lists it holds.
            for (const Value& list : {leaf, pair.items()[0], pair, map.items()[1], map, nullNode, seq.items()[1].items()[3],
                                      seq.items()[1], seq})
                list.freeze();
        }
        return seq;
    };
    const Value frozen = tree(true);
    const Value thawed = tree(false);
    ASSERT_TRUE(frozen.frozen());
    EXPECT_EQ(r_import(frozen).identity(), frozen.identity());
    EXPECT_EQ(r_export(frozen).identity(), frozen.identity());
    EXPECT_NE(r_import(thawed).identity(), thawed.identity());
    // Inside a request and an answer that are not frozen.
    const auto entry = [](const Value& request) { return Value::list({request.items()[0], request.items()[0], num(3)}); };
    // Pointers rather than copies, so that the identity check below can tell by address which tree
    // is in use.
    for (const Value* given : {&frozen, &thawed}) {
        const Value request = Value::list({*given});
        const Value answer = run(entry, request);
        // Whichever tree goes in, the shown answer must match that of the unfrozen one; freezing
        // may change identity but not content.
        EXPECT_EQ(show(answer), show(run(entry, Value::list({thawed}))));
        EXPECT_EQ(answer.items()[0].identity(), answer.items()[1].identity());
        // Compares two truths: the frozen tree must come back as itself and the unfrozen one must
        // not.
        EXPECT_EQ(answer.items()[0].identity() == given->identity(), given == &frozen);
        // The answer list around the tree is not frozen, so its own integer is still made big.
        EXPECT_EQ(show(answer.items()[2]), "3n");
        EXPECT_TRUE(deepEqual(r_export(r_import(*given)), thawed));
    }
    // The map inside is one list held twice, as it was.
    const Value copy = r_import(Value::list({frozen}));
    // The path goes from the copied outer list to the frozen sequence, then to its item 1, whose
    // first two items are the map.
    const List& blocks = copy.items()[0].items()[1].items();
    EXPECT_EQ(blocks[0].identity(), blocks[1].identity());
    EXPECT_EQ(blocks[0].identity(), frozen.items()[1].items()[0].identity());
}

// Nothing may change a frozen list: every primitive that writes stops the process.
TEST(Exchange, AProgramsWriteIntoAFrozenListFailsAndLeavesItAsItWas) {
    // The lambdas capture nothing, so they convert to plain function pointers. Put at index 0 and
    // pop both need an item, hence the one-item lists below.
    const struct {
        const char* name;
        void (*write)(const Value&);
    } kWrites[] = {
        {"put", [](const Value& v) { r_put(v, num(0), num(1)); }},
        {"append", [](const Value& v) { r_append(v, num(1)); }},
        {"extend", [](const Value& v) { r_extend(v, Value::list({num(1)})); }},
        {"pop", [](const Value& v) { r_pop(v); }},
    };
    for (const auto& write : kWrites) {
        SCOPED_TRACE(write.name);
        const Value list = Value::list({txt("a")});
        // Shows that the write is valid in itself, so the failure below can come only from
        // freezing. Each round builds new lists because this one is changed.
        write.write(list);  // an ordinary list takes it
        const Value frozen = Value::list({txt("a")});
        frozen.freeze();
        try {
            write.write(frozen);
            ADD_FAILURE() << "the write was taken";
        } catch (const ArgumentError& error) {
            // Looks for a part of the message, leaving the rest of the wording free.
            EXPECT_NE(std::string(error.what()).find("a write into a frozen list"), std::string::npos) << error.what();
        }
        // The write must be refused before anything changes, not undone halfway.
        EXPECT_EQ(show(frozen), "[\"a\"]");
    }
}

// Writing straight through mutableItems ends the process, whereas the r_ primitives above throw an
// ArgumentError that can be caught.
TEST(ExchangeDeathTest, AHostsWriteIntoAFrozenListStopsTheProcess) {
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    const Value frozen = Value::list({txt("a")});
    frozen.freeze();
    // The push runs in a child process and the text is matched against its error output, so the
    // test itself carries on.
    EXPECT_DEATH(frozen.mutableItems().push_back(txt("b")), "a write into a frozen list");
    EXPECT_EQ(show(frozen), "[\"a\"]");
}

}  // namespace
}  // namespace programs
