// The node readers' in-place fast paths against the general readers they stand for.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "programs/codec/codec.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/node.hpp"
#include "rich_document/nodes.hpp"

namespace programs::rich_document {
namespace {

namespace n = programs::node;

// A symbol's text as symbolOf reads it in place and as the prelude reads it, or the error.
std::string read(const Value& node, bool inPlace) {
    // Turning exceptions into text lets one comparison cover both outcomes: the two readers must
    // fail on the same nodes and with the same message.
    try {
        return inPlace ? detail::symbolOf(node) : std::string(prelude::f_pg_symbol(node).asText());
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    }
}

// The fast path may read a symbol in place, but for each form below it must agree with the
// prelude, which serves as the reference. No expected texts are written down, so a change in the
// prelude changes what is demanded here.
TEST(SymbolOf, ReadsAsThePreludeOnEveryForm) {
    const Value symbol = n::tagged("70100", n::text("paragraph"));
    const Value annotated = n::tagged("70101", n::seq({n::seq({}), symbol}));
    // The forms run from well-formed symbols, bare or under annotation layers, through other tags,
    // to lists of the wrong length or with the wrong kind of item. The malformed ones are built by
    // hand from Value::list, since they check that the reader tests shape before it reaches into
    // an item.
    const struct {
        const char* name;
        Value node;
    } cases[] = {
        {"a bare symbol", symbol},
        {"a symbol with an empty name", n::tagged("70100", n::text(""))},
        {"under an annotation layer", annotated},
        {"under two layers", n::tagged("70101", n::seq({n::seq({}), annotated}))},
        {"a reference", n::tagged("70103", n::text("styles.s"))},
        {"another tag", n::tagged("70102", n::text("x"))},
        {"a text", n::text("paragraph")},
        {"a text node with a third item", Value::list({Value::text("tagged"), Value::text("70100"),
                                                       Value::list({Value::text("text"), Value::text("p"), Value::text("q")})})},
        {"a tag whose content is no text", n::tagged("70100", n::seq({n::text("p")}))},
        {"a tag of two items", Value::list({Value::text("tagged"), Value::text("70100")})},
        {"a tag whose tag is a list", Value::list({Value::text("tagged"), Value::list(), n::text("p")})},
        {"a bare value", Value::text("tagged")},
        {"an empty list", Value::list()},
        {"the absent node", prelude::absentNode()},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.node, true), read(c.node, false)) << c.name;
}

// Nodes read a level at a time across a batch answer as each node read alone: the plain layer,
// a near miss at each of its levels, and random batches of them.
TEST(IdentifiedInners, AnswerAsEachNodeReadAlone) {
    // This is the value under most layers; its own content does not matter to the layer readers,
    // as the case with a plain text under the layer shows.
    const Value map = n::map({n::pair(n::text("block"), n::tagged("70100", n::text("paragraph")))});
    // Takes tag, number and content separately so that one of them can be wrong while the other
    // two stay right.
    const auto layer = [&map](const Value& tag, const Value& number, const Value& content) {
        return Value::list({tag, number, content});
    };
    // Builds a correct outer layer, leaving the annotation list and the value beneath it to vary.
    const auto over = [&](const List& elements, const Value& value) {
        return layer(Value::text("tagged"), Value::text("70101"), n::seq({n::seq(elements), value}));
    };
    const Value id = n::tagged("70102", n::text("p1"));
    // Most cases break one level: the tag word, the tag number, the pair, the annotation list, or
    // the identifier in it. "tagget" and "70100" have the same length as the right texts, so a
    // comparison by length alone would be caught.
    const Value cases[] = {
        over({id}, map),
        over({n::tagged("70102", n::text("another"))}, n::text("any value")),
        over({n::tagged("70102", n::text(""))}, map),
        Value::text("tagged"),
        Value::list({Value::text("tagged"), Value::text("70101")}),
        layer(Value::text("tagged"), Value::text("70100"), n::seq({n::seq({id}), map})),
        layer(Value::text("tagget"), Value::text("70101"), n::seq({n::seq({id}), map})),
        layer(Value::text("tagged"), Value::text("70101"), n::text("no pair")),
        layer(Value::text("tagged"), Value::text("70101"), n::seq({n::seq({id})})),
        layer(Value::text("tagged"), Value::text("70101"), n::seq({n::seq({id}), map, map})),
        layer(Value::text("tagged"), Value::text("70101"), n::seq({n::map({}), map})),
        layer(Value::text("tagged"), Value::text("70101"), Value::list({Value::text("seq"), Value::text("x")})),
        over({id, n::tagged("70102", n::text("p2"))}, map),
        over({}, map),
        over({Value::text("p1")}, map),
        over({n::tagged("70103", n::text("p1"))}, map),
        over({n::tagged("70102", n::seq({n::text("p1")}))}, map),
        over({n::tagged("70102", Value::list({Value::text("text"), Value::integer(1)}))}, map),
        over({Value::list({Value::text("tagged"), Value::text("70102")})}, map),
        over({Value::list({Value::text("tagged"), Value::text("70102"), n::text("p1"), n::text("p2")})}, map),
    };
    // The fixed seed gives the same batches on every run, so a failing step number can be
    // reproduced.
    std::mt19937 random(5123);
    // Each case alone first, then batches of them.
    for (std::size_t step = 0; step < 400; ++step) {
        // The first 20 steps take the 20 cases one at a time, which ties a failure to a single
        // form before batches mix them.
        const bool alone = step < std::size(cases);
        // The count runs from 0 up to and including kInnersAtOnce, so empty and completely full
        // batches are both possible.
        const std::size_t count = alone ? 1 : random() % (detail::kInnersAtOnce + 1);
        std::vector<const Value*> nodes;
        // Cases are drawn with replacement, so one node may stand at several places in a batch.
        // The pointers refer into the cases array, which outlives them.
        for (std::size_t j = 0; j < count; ++j) nodes.push_back(&cases[alone ? step : random() % std::size(cases)]);
        // Left uninitialised: the batch reader must write both entries for each node it is given,
        // nulls included, because the comparison below reads them all.
        const Value* inner[detail::kInnersAtOnce];
        const Value* identifier[detail::kInnersAtOnce];
        detail::identifiedInners(nodes.data(), count, inner, identifier);
        for (std::size_t j = 0; j < count; ++j) {
            const Value* read = nullptr;
            // Pointers are compared, so the batch must return the very node inside the item, not
            // an equal one. This call also fills the identifier that the next check uses.
            EXPECT_EQ(inner[j], detail::identifiedInner(*nodes[j], read)) << "step " << step << ", node " << j;
            // Without an inner node the batch must report a null identifier, whatever the single
            // reader may have left in its output.
            EXPECT_EQ(identifier[j], inner[j] ? read : nullptr) << "step " << step << ", node " << j;
        }
    }
}

// One read of an item's layer and paragraph answers as plainParagraph, then identifiedInner and
// plainParagraph under it: plain paragraphs of both key orders, layers over them, and a near miss
// at each level of both, built and decoded.
TEST(ParagraphForm, AnswersAsTheReadersItJoins) {
    const Value symbol = n::tagged("70100", n::text("paragraph"));
    const Value runs = n::seq({n::text("one"), n::text("two")});
    const auto paragraph = [&](const Value& block, const Value& content) {
        return n::map({n::pair(n::text("block"), block), n::pair(n::text("content"), content)});
    };
    const Value plain = paragraph(symbol, runs);
    // The same two pairs in the other order; a reader that expects block first would miss this
    // one.
    const Value contentFirst = n::map({n::pair(n::text("content"), runs), n::pair(n::text("block"), symbol)});
    const auto layer = [](const Value& tag, const Value& number, const Value& content) {
        return Value::list({tag, number, content});
    };
    const auto over = [&](const List& elements, const Value& value) {
        return layer(Value::text("tagged"), Value::text("70101"), n::seq({n::seq(elements), value}));
    };
    const Value id = n::tagged("70102", n::text("p1"));
    // After the two plain paragraphs come variations in one part: empty content, another block
    // name or tag, a run that is no text, content of the wrong shape, and a missing, extra,
    // repeated or misspelt key. The one already under a layer ends up under two when it is wrapped
    // below.
    const Value nearParagraphs[] = {
        plain,
        contentFirst,
        paragraph(symbol, n::seq({})),
        paragraph(n::tagged("70100", n::text("heading")), runs),
        paragraph(n::tagged("70103", n::text("paragraph")), runs),
        paragraph(symbol, n::seq({n::text("one"), n::tagged("70100", n::text("two"))})),
        paragraph(symbol, n::text("one")),
        paragraph(symbol, Value::list({Value::text("seq"), Value::text("x")})),
        n::map({n::pair(n::text("block"), symbol)}),
        n::map({n::pair(n::text("block"), symbol), n::pair(n::text("content"), runs), n::pair(n::text("id"), n::text("x"))}),
        n::map({n::pair(n::text("block"), symbol), n::pair(n::text("block"), symbol)}),
        n::map({n::pair(n::text("block"), symbol), n::pair(n::text("contents"), runs)}),
        n::map({n::pair(symbol, symbol), n::pair(n::text("content"), runs)}),
        Value::list({Value::text("map"), Value::text("x")}),
        over({id}, plain),
        n::text("paragraph"),
        Value::list(),
    };
    std::vector<Value> cases;
    // Each paragraph is read bare and under two different identifiers, making 51 cases, so
    // paragraph faults are met both with and without a layer.
    for (const Value& p : nearParagraphs) {
        cases.push_back(p);
        cases.push_back(over({id}, p));
        cases.push_back(over({n::tagged("70102", n::text("another"))}, p));
    }
    // Here the paragraph is sound and the layer varies, the reverse of the cases above. The last
    // entry is a list of two paragraphs with no tag at all.
    const Value layers[] = {
        over({n::tagged("70102", n::text(""))}, plain),
        layer(Value::text("tagged"), Value::text("70100"), n::seq({n::seq({id}), plain})),
        layer(Value::text("tagget"), Value::text("70101"), n::seq({n::seq({id}), plain})),
        layer(Value::text("tagged"), Value::text("70101"), n::text("no pair")),
        layer(Value::text("tagged"), Value::text("70101"), n::seq({n::seq({id})})),
        layer(Value::text("tagged"), Value::text("70101"), n::seq({n::seq({id}), plain, plain})),
        layer(Value::text("tagged"), Value::text("70101"), n::seq({n::map({}), plain})),
        over({id, n::tagged("70102", n::text("p2"))}, plain),
        over({}, plain),
        over({Value::text("p1")}, plain),
        over({n::tagged("70103", n::text("p1"))}, plain),
        over({n::tagged("70102", n::seq({n::text("p1")}))}, plain),
        over({Value::list({Value::text("tagged"), Value::text("70102"), n::text("p1"), n::text("p2")})}, plain),
        Value::list({Value::text("tagged"), Value::text("70101")}),
        Value::list({plain, plain}),
    };
    cases.insert(cases.end(), std::begin(layers), std::end(layers));
    // The readers it joins, one after another, as the whole reading of an item did.
    const auto joined = [](const Value& item, const Value*& identifier) -> int {
        // The bare reading comes first, and a match there leaves the identifier null.
        if (const auto plainForm = detail::plainParagraph(item); plainForm != detail::PlainParagraph::kNone) {
            return static_cast<int>(plainForm);
        }
        const Value* text = nullptr;
        const Value* inner = detail::identifiedInner(item, text);
        const int form = inner ? static_cast<int>(detail::plainParagraph(*inner)) : 0;
        // The identifier is handed out once the paragraph under the layer has matched too; a good
        // layer over something else must leave it null.
        if (form != 0) identifier = text;
        // Zero is no match, the bare forms keep their own values, and the same forms under a layer
        // are shifted by two: 1 becomes 3 and 2 becomes 4.
        return form == 0 ? 0 : form + 2;
    };
    int identified = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Each case as built, and decoded where the codec takes it.
        std::vector<Value> forms{cases[i]};
        // Decoded nodes are tested beside built ones because they may be held differently, and the
        // reader must answer alike for both. Some malformed cases cannot be encoded, so a throw
        // here is expected and does not fail the test.
        try {
            forms.push_back(decoder::f_decode(encoder::f_encode(cases[i])));
        } catch (const std::exception&) {  // a node the codec refuses is read as built only
        }
        for (const Value& item : forms) {
            const Value* read = nullptr;
            const Value* expected = nullptr;
            const int form = detail::paragraphForm(item, read);
            EXPECT_EQ(form, joined(item, expected)) << "case " << i << (item.frozen() ? ", decoded" : "");
            // Compares addresses: the identifier must be the text inside this item, and null
            // wherever the joined readers leave it null.
            EXPECT_EQ(read, expected) << "case " << i << (item.frozen() ? ", decoded" : "");
            identified += form >= 3;
        }
    }
    // Guards against a table that agrees merely because nothing matches. The two plain key orders
    // under two identifiers give 4 matches, and reading them built and decoded gives 8.
    EXPECT_GE(identified, 8);  // the table reaches both identified forms, built and decoded
}

}  // namespace
}  // namespace programs::rich_document
