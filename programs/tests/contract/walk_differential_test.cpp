// The validation walk against the reference walk it replaced: random prepared contracts, values
// made to fit them and then damaged, and a block-kind contract like the bench's over long
// documents; errors (order, paths, codes), the stop's message and the steps spent must agree.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "contract/contracts.hpp"
#include "contract/engine_internal.hpp"
#include "contract/reference_walk.hpp"
#include "programs/contract/contract.hpp"
#include "programs/contract/validate.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/node.hpp"
#include "support/show.hpp"

namespace programs::contract {
namespace {

using namespace programs::testing;

const char* const kKeys[] = {"a", "b", "id", "kind", "defs", "x", "c", "d", "e", "f"};
const char* const kTexts[] = {"a", "b", "id", "b1", "2024-05-17", "12:30", "x.y", "defs.a", "lib.defs.b",
                              "\xC3\xA9\xC3\xA9", "", "kind", "2024-05-17T10:00:00Z"};
const char* const kForms[] = {"date", "time", "month", "local", "instant"};
const char* const kDefinitions[] = {"d0", "d1", "d2", "d3"};
const char* const kTypes[] = {"any", "null", "bool", "int", "float", "text", "bytes", "seq", "map", "tagged",
                              "map", "seq", "text", "int", "any"};

// A map node of the entries whose keys were not met before (the codec refuses repeated keys).
Value distinctMap(std::vector<std::pair<Value, Value>> entries) {
    std::vector<std::pair<Value, Value>> kept;
    std::vector<std::string> seen;
    for (auto& [key, value] : entries) {
        std::string shown = show(key);
        if (std::find(seen.begin(), seen.end(), shown) != seen.end()) continue;
        seen.push_back(std::move(shown));
        kept.emplace_back(std::move(key), std::move(value));
    }
    return M(std::move(kept));
}

class Maker {
public:
    explicit Maker(unsigned seed) : _random(seed) {}

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(_random); }
    bool chance(int percent) { return below(100) < percent; }
    template <class T, std::size_t n>
    const T& pick(const T (&items)[n]) { return items[below(static_cast<int>(n))]; }

    // Any node, of every kind, with names the contracts use.
    Value anyValue(int depth) {
        switch (below(depth > 2 ? 8 : 11)) {
        case 0: return N();
        case 1: return B(chance(50));
        case 2: return chance(80) ? I(below(30) - 10) : I("123456789012345678901234");
        case 3: {
            static const char* const floats[][2] = {{"f16", "3c00"}, {"f32", "3f8ccccd"}, {"f64", "3ff199999999999a"}};
            const auto& f = pick(floats);
            return node::floating(f[0], f[1]);
        }
        case 4: return node::bytesHex(chance(50) ? "0102" : "");
        case 5:
        case 6: return T(pick(kTexts));
        case 7: return chance(50) ? Dec(below(5) - 3, below(2000) - 500) : Sym(pick(kTexts));
        case 8: {
            List items;
            for (int i = below(4); i > 0; --i) items.push_back(anyValue(depth + 1));
            return node::seq(std::move(items));
        }
        case 9: {
            std::vector<std::pair<Value, Value>> entries;
            for (int i = below(5); i > 0; --i)
                entries.emplace_back(chance(90) ? T(pick(kKeys)) : I(below(3)), anyValue(depth + 1));
            return distinctMap(std::move(entries));
        }
        default: return chance(50) ? Sym(pick(kTexts)) : Tag("9", anyValue(depth + 1));
        }
    }

    // A rule that passes preparation by construction.
    Value rule(int depth) {
        if (depth > 0 && chance(15)) {
            Fields keys{{"ref", T(pick(kDefinitions))}};
            if (chance(30)) keys.emplace_back("names", namesTargets());
            return Rule(std::move(keys));
        }
        const std::string type = depth > 3 ? "text" : pick(kTypes);
        Fields keys;
        if (type != "any" || chance(50)) keys.emplace_back("type", Sym(type));
        if (depth < 3 && chance(15)) {
            List alternatives;
            for (int i = 1 + below(4); i > 0; --i)
                alternatives.push_back(chance(40) ? RefTo(pick(kDefinitions)) : rule(depth + 1));
            keys.emplace_back("any-of", node::seq(std::move(alternatives)));
        }
        if (depth < 3 && chance(10)) keys.emplace_back("all-of", S({rule(depth + 1)}));
        if (chance(12)) {
            List items;
            for (int i = 1 + below(3); i > 0; --i) items.push_back(anyValue(2));
            keys.emplace_back("enum", node::seq(std::move(items)));
        }
        if (chance(10)) keys.emplace_back("names", namesTargets());
        const bool sized = type == "int" || type == "text" || type == "bytes" || type == "seq" || type == "map";
        if (sized && chance(30)) {
            const int low = type != "int" ? below(4) : below(40) - 10;
            if (chance(60)) keys.emplace_back("min", I(low));
            if (chance(60)) keys.emplace_back("max", I(low + below(4)));
        }
        if (type == "float" && chance(60)) keys.emplace_back("bits", I(chance(50) ? 16 : 32));
        if (type == "text") {
            if (chance(25)) keys.emplace_back("form", Sym(pick(kForms)));
            if (chance(20)) keys.emplace_back("octets", I(below(6)));
        }
        if ((type == "any" || type == "int" || type == "tagged") && chance(25)) {
            const int digits = 1 + below(5);
            if (chance(70)) keys.emplace_back("digits", I(digits));
            if (chance(50)) keys.emplace_back("places", I(below(digits + 1)));
        }
        if (type == "tagged") {
            if (chance(40)) keys.emplace_back("tag", I(chance(50) ? 4 : 70100));
            if (chance(60)) keys.emplace_back("content", rule(depth + 1));
        }
        if (type == "seq") {
            if (chance(25)) {
                List members;
                for (int i = below(3); i > 0; --i) members.push_back(rule(depth + 1));
                keys.emplace_back("tuple", node::seq(std::move(members)));
            } else if (chance(70)) {
                keys.emplace_back("items", rule(depth + 1));
            }
            if (chance(35)) {
                static const char* const selectors[] = {"", "id", "0", "a.0"};
                List steps;
                const std::string selector = pick(selectors);
                if (selector == "id") steps.push_back(T("id"));
                if (selector == "0") steps.push_back(I(0));
                if (selector == "a.0") steps = {T("a"), I(0)};
                keys.emplace_back("unique-by", node::seq(std::move(steps)));
            }
        }
        if (type == "map") {
            Fields fields;
            const int each = chance(10) ? 100 : 30;  // now and then a rule for every key
            for (const char* key : kKeys)
                if (chance(each)) fields.emplace_back(key, rule(depth + 1));
            if (!fields.empty() || chance(30)) {
                List required;
                for (const auto& [key, _] : fields)
                    if (chance(30)) required.push_back(T(key));
                keys.emplace_back("fields", TM(std::move(fields)));
                if (!required.empty()) keys.emplace_back("required", node::seq(std::move(required)));
            }
            if (chance(40)) keys.emplace_back("closed", B(chance(70)));
            if (chance(15)) keys.emplace_back("values", rule(depth + 1));
        }
        return Rule(std::move(keys));
    }

    Value namesTargets() {
        List targets;
        if (chance(70)) targets.push_back(TM({{"in", S({T("defs")})}}));
        if (targets.empty() || chance(40)) targets.push_back(TM({{"in", S()}, {"by", T("id")}}));
        return node::seq(std::move(targets));
    }

    Value contract() {
        Fields definitions;
        for (const char* name : kDefinitions) definitions.emplace_back(name, rule(1));
        return Contract(rule(0), std::move(definitions));
    }

    // A value meant to fit the rule, each node replaced by any value now and then.
    Value fitting(const Value& rule, const Value& definitions, int depth, int damage) {
        if (depth > 6 || chance(damage)) return anyValue(3);
        if (const Value* ref = prelude::vvFind(rule, "ref"))
            return fitting(*prelude::vvFind(definitions, prelude::textOf(*ref)), definitions, depth + 1, damage);
        if (const Value* alternatives = prelude::vvFind(rule, "any-of"); alternatives && chance(80)) {
            const List& items = prelude::seqItems(*alternatives);
            return fitting(items[static_cast<std::size_t>(below(static_cast<int>(items.size())))], definitions,
                           depth + 1, damage);
        }
        if (const Value* values = prelude::vvFind(rule, "enum"); values && chance(80)) {
            const List& items = prelude::seqItems(*values);
            return items[static_cast<std::size_t>(below(static_cast<int>(items.size())))];
        }
        const Value* typeNode = prelude::vvFind(rule, "type");
        const std::string type(typeNode ? prelude::textOf(prelude::nodeItem(*typeNode, 2)) : "any");
        if (type == "text") {
            if (const Value* form = prelude::vvFind(rule, "form")) {
                const std::string_view word = prelude::textOf(prelude::nodeItem(*form, 2));
                if (word == "date") return T("2024-05-17");
                if (word == "time") return T("12:30:05.25");
                if (word == "month") return T("2024-05");
                return T(word == "local" ? "2024-05-17 12:30" : "2024-05-17T12:30:00+01:00");
            }
            return T(pick(kTexts));
        }
        if (type == "int") return I(below(12) - 2);
        if (type == "seq") {
            List items;
            if (const Value* tuple = prelude::vvFind(rule, "tuple")) {
                for (const Value& member : prelude::seqItems(*tuple))
                    items.push_back(fitting(member, definitions, depth + 1, damage));
                if (chance(10)) items.push_back(anyValue(3));
            } else {
                const Value* itemRule = prelude::vvFind(rule, "items");
                for (int i = below(4); i > 0; --i)
                    items.push_back(itemRule ? fitting(*itemRule, definitions, depth + 1, damage) : anyValue(2));
            }
            return node::seq(std::move(items));
        }
        if (type == "map") {
            std::vector<std::pair<Value, Value>> entries;
            if (const Value* fields = prelude::vvFind(rule, "fields")) {
                for (const Value& entry : prelude::mapEntries(*fields))
                    if (chance(80))
                        entries.emplace_back(prelude::nodeItem(entry, 0),
                                             fitting(prelude::nodeItem(entry, 1), definitions, depth + 1, damage));
            }
            if (chance(15)) entries.emplace_back(T(pick(kKeys)), anyValue(2));
            if (chance(20)) entries.emplace_back(T("defs"), TM({{"a", N()}, {"b", TM({{"c", N()}})}}));
            return distinctMap(std::move(entries));
        }
        if (type == "tagged") {
            const Value* content = prelude::vvFind(rule, "content");
            const Value* tag = prelude::vvFind(rule, "tag");
            const std::string number(tag ? r_text(prelude::nodeItem(*tag, 1)).asText() : chance(50) ? "4" : "9");
            // The codec holds tags 4 and 70100 to their own payloads.
            if (number == "4") return Dec(below(4) - 2, below(90000) - 50);
            if (number == "70100") return Sym(pick(kTexts));
            return Tag(number, content ? fitting(*content, definitions, depth + 1, damage) : anyValue(2));
        }
        if (type == "float") return anyValue(3);
        return anyValue(2);
    }

private:
    std::mt19937 _random;
};

// The errors, or the stop's message, of one walk.
template <class Walk>
std::string outcome(Walk walk) {
    try {
        return show(walk());
    } catch (const std::exception& e) {
        return std::string("stop: ").append(e.what());
    }
}

Value contextOf(const Value& prepared, const Value& value) {
    const Value definitions = prelude::f_vv_get(prepared, "definitions");
    List summaries(prelude::mapEntries(definitions).size());
    for (Value& slot : summaries) slot = Value::list();
    return Value::list({definitions, f_vv_order(definitions), Value::list(std::move(summaries)),
                        decoder::f_recode_shared(value), Value::text("lib")});
}

// Both walks over one value: through the entry, and straight through the engine with a budget
// near what the walk needs (the counter it leaves compared too).
void compareWalks(const Value& prepared, const Value& value, std::mt19937& random, const std::string& where) {
    const std::string expected = outcome([&] { return reference::validateWithin(prepared, value, Value::list(), Txt("")); });
    ASSERT_EQ(outcome([&] { return f_vocabulary_validate_prepared(prepared, value); }), expected) << where;
    for (bool share : {true, false}) {
        ASSERT_EQ(outcome([&] { return detail::validateWithin(prepared, value, Value::list(), Txt(""), share); }),
                  expected)
            << where << (share ? " shared" : " plain");
        ASSERT_EQ(outcome([&] { return detail::validateWithin(prepared, value, Value::list(), Txt(""), share, false); }),
                  expected)
            << where << (share ? " shared" : " plain") << " compiled afresh";
    }
    // The compiled form's walk taking again the walks its rules keep of scalar values and of
    // small maps, against the same walk frame by frame, with budgets about what the walk needs:
    // the answers, the stop and the steps spent must agree, a stop at the depth limit included.
    if (const std::shared_ptr<const void> form = detail::compiledFormOf(prepared)) {
        const Value copy = decoder::f_recode_shared(value);
        std::int64_t needed = 0;
        outcome([&] { return detail::visitCompiledWith(form, copy, 1 << 20, needed, false); });
        const std::int64_t someBudget = std::uniform_int_distribution<int>(0, 200)(random);
        for (const auto& [start, budget] : {std::pair<std::int64_t, std::int64_t>{0, 1 << 20}, {0, needed},
                                            {0, needed - 1}, {3, needed + 2}, {0, someBudget}}) {
            std::int64_t framed = start;
            const std::int64_t given = budget;
            const std::string answer =
                outcome([&] { return detail::visitCompiledWith(form, copy, given, framed, false); });
            struct Kept {
                bool leaves, maps;
                const char* what;
            };
            for (const Kept kept : {Kept{true, false, " leaves taken again"}, Kept{false, true, " maps taken again"},
                                    Kept{true, true, " leaves and maps taken again"}}) {
                std::int64_t replayed = start;
                ASSERT_EQ(outcome([&] {
                              return detail::visitCompiledWith(form, copy, given, replayed, kept.leaves, kept.maps);
                          }),
                          answer)
                    << where << kept.what << ", budget " << budget;
                ASSERT_EQ(replayed, framed) << where << kept.what << ", budget " << budget;
            }
        }
        ASSERT_EQ(outcome([&] { return detail::validateWithin(prepared, value, Value::list(), Txt(""), true, true, false); }),
                  expected)
            << where << " every leaf in frames";
    }
    // Decoded, equal leaves are one shared node.
    const Value decoded = decoder::f_decode(encoder::f_encode(value));
    ASSERT_EQ(outcome([&] { return f_vocabulary_validate_prepared(prepared, decoded); }), expected) << where << " decoded";
    for (const Value& given : {value, decoded}) {
        const Value copy = decoder::f_recode_shared(given);
        const Value root = prelude::f_vv_get(prepared, "root");
        const auto walk = [&](auto visit, std::int64_t budget, Value& counter) {
            return outcome([&] {
                return visit(root, contextOf(prepared, copy), copy, P({K("at")}), Errs({{P(), "enum"}}), counter,
                             Value::integer(budget));
            });
        };
        const auto old = [](const Value& r, const Value& c, const Value& v, const Value& p, const Value& e,
                            const Value& n, const Value& b) { return reference::visit(r, c, v, p, e, n, b); };
        const auto fast = [](const Value& r, const Value& c, const Value& v, const Value& p, const Value& e,
                             const Value& n, const Value& b) { return f_vv_visit(r, c, v, p, e, n, b); };
        Value full = L({Value::integer(0)});
        walk(old, 1 << 20, full);
        const std::int64_t needed = full.items()[0].asSmall();
        // The steps spent, and the stop exactly where the walk needs one step more than it has.
        const std::int64_t someBudget = std::uniform_int_distribution<int>(0, 200)(random);
        for (auto [start, budget] : {std::pair<std::int64_t, std::int64_t>{0, 1 << 20}, {0, needed}, {0, needed - 1},
                                     {3, needed + 3}, {0, someBudget}}) {
            Value referenceCounter = L({Value::integer(start)});
            Value counter = L({Value::integer(start)});
            const std::string referenceAnswer = walk(old, budget, referenceCounter);
            ASSERT_EQ(walk(fast, budget, counter), referenceAnswer) << where << " budget " << budget;
            ASSERT_TRUE(deepEqual(counter, referenceCounter)) << where << " budget " << budget;
        }
    }
}

// A block under one identifier: the tagged pair of the identifier and `body`.
Value underOneIdentifier(const Value& body) {
    return Typed("tagged", {{"tag", I(70101)},
                            {"content", Typed("seq", {{"tuple", S({Typed("seq", {{"items", RefTo("identifier")},
                                                                                 {"min", I(1)},
                                                                                 {"max", I(1)}}),
                                                                   body})}})}});
}

TEST(ContractWalk, RandomContractsAnswerAsTheReferenceWalk) {
    std::size_t admitted = 0, refused = 0, stopped = 0;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        Maker maker(seed);
        Value prepared;
        try {
            prepared = f_vv_prepare(maker.contract());
        } catch (const ArgumentError&) {
            continue;  // a contract the preparation refuses (cycles of references, say)
        }
        const Value definitions = prelude::f_vv_get(prepared, "definitions");
        const Value root = prelude::f_vv_get(prepared, "root");
        std::mt19937 random(seed);
        for (int i = 0; i < 12; ++i) {
            const Value value = i % 4 == 3 ? maker.anyValue(0) : maker.fitting(root, definitions, 0, i % 4 * 8);
            const std::string where = "seed " + std::to_string(seed) + " value " + show(value);
            compareWalks(prepared, value, random, where);
            const std::string answer = outcome([&] { return f_vocabulary_validate_prepared(prepared, value); });
            ++(answer == "[]" ? admitted : answer.starts_with("stop") ? stopped : refused);
        }
    }
    // The cases reach admitted and refused values alike.
    EXPECT_GT(admitted, 300u);
    EXPECT_GT(refused, 300u);
    EXPECT_GT(stopped, 0u);
}

// Scalar values under rules that only their kind decides, through any-of alternatives as the
// editor's runs are: met first shallow and then again at every depth about the limit, beside
// leaves whose rules read their content (enum, bounds, names, forms), failing into the result
// list and into alternatives; the walks taken again must answer as their frames.
TEST(ContractWalk, ScalarLeavesTakenAgainAnswerAsTheirFrames) {
    const Value keys = Typed("map", {{"fields", TM({{"a", Typed("int")}})}, {"closed", B(true)}});
    Fields shared = {
        {"run", Rule({{"any-of", S({RefTo("plain"), RefTo("keyed"), Typed("tagged", {{"content", RefTo("plain")}})})}})},
        {"plain", Typed("text")},
        {"keyed", Rule({{"any-of", S({keys, Typed("seq")})}})},
        // Seqs are walked three frames deeper a level; texts and ints at the bottom go on through
        // chains of references that the seqs' alternatives exclude, twelve frames deeper.
        {"nest", Rule({{"any-of", S({Typed("seq", {{"items", RefTo("nest")}}), RefTo("text0"), RefTo("int0")})}})},
        {"text8", Typed("text", {{"any-of", S({Typed("text"), RefTo("run")})}})},
        {"int8", Typed("int", {{"any-of", S({Typed("int"), Rule()})}})},
        {"told", Rule({{"any-of", S({Typed("text", {{"enum", S({T("x")})}}), Typed("int", {{"min", I(2)}})})}})},
        {"named", Rule({{"any-of", S({Typed("text", {{"names", S({TM({{"in", S({T("defs")})}})})}}), Typed("null")})}})},
        {"both", Rule({{"all-of", S({RefTo("run"), RefTo("told")})}})},
    };
    for (int i = 0; i < 8; ++i) {
        shared.emplace_back("text" + std::to_string(i), RefTo("text" + std::to_string(i + 1)));
        shared.emplace_back("int" + std::to_string(i), RefTo("int" + std::to_string(i + 1)));
    }
    struct Case {
        const char* name;
        Value root;
    };
    const Case cases[] = {
        {"runs", Typed("seq", {{"items", RefTo("run")}})},
        {"nested runs", RefTo("nest")},
        {"told apart by content", Typed("seq", {{"items", RefTo("told")}})},
        {"names", Typed("map", {{"fields", TM({{"defs", Typed("map")}, {"xs", Typed("seq", {{"items", RefTo("named")}})}})}})},
        {"all-of", Typed("seq", {{"items", RefTo("both")}})},
        {"alternative of runs", Rule({{"any-of", S({Typed("seq", {{"items", RefTo("run")}}), Typed("text")})}})},
    };
    // A leaf `levels` seqs down.
    const auto buried = [](Value leaf, int levels) {
        for (int i = 0; i < levels; ++i) leaf = S({leaf});
        return leaf;
    };
    const Value leaves[] = {T("x"), T("y"), I(1), I(3), N(), B(true), node::floating("f16", "3c00"),
                            node::bytesHex("01"), Sym("x")};
    std::mt19937 random(5);
    for (const Case& c : cases) {
        const Value prepared = f_vv_prepare(Contract(c.root, shared));
        List flat;
        for (const Value& leaf : leaves) flat.push_back(leaf);
        for (const Value& leaf : leaves) flat.push_back(leaf);
        compareWalks(prepared, node::seq(List(flat)), random, std::string(c.name) + ", flat");
        compareWalks(prepared, TM({{"defs", TM({{"x", N()}})}, {"xs", node::seq(List(flat))}}), random,
                     std::string(c.name) + ", named");
        // The deepest leaves stand about the depth limit, after shallow ones of the same kind.
        for (int levels = 36; levels <= 43; ++levels) {
            List items = flat;
            for (const Value& leaf : leaves) items.push_back(buried(leaf, levels));
            compareWalks(prepared, node::seq(std::move(items)), random,
                         std::string(c.name) + ", buried " + std::to_string(levels));
        }
    }
}

// Small maps under rules that pass an any-of, met again and again in one value as a note's
// blocks are: alike in all the walk reads (other texts under rules of their kind alone), apart
// in one thing it reads (an enum, a bound, a form, a name, a tag, a key, a size, a kind, a
// unique key), failing into the result list and into alternatives with errors below the map,
// and met again about the depth limit; the walks taken again must answer as their frames.
TEST(ContractWalk, MapsTakenAgainAnswerAsTheirFrames) {
    const Value kinds = S({T("para"), T("head")});
    Fields shared = {
        {"block", Rule({{"any-of", S({RefTo("para"), RefTo("head"), RefTo("rule"), Typed("text")})}})},
        {"para", Typed("map", {{"fields", TM({{"kind", Rule({{"enum", S({T("para")})}})},
                                              {"runs", Typed("seq", {{"items", RefTo("run")}})},
                                              {"format", RefTo("format")},
                                              {"variant", RefTo("variant")},
                                              {"see", Rule({{"names", S({TM({{"in", S({T("defs")})}})})}})}})},
                               {"required", S({T("kind"), T("runs")})},
                               {"closed", B(true)}})},
        {"head", Typed("map", {{"fields", TM({{"kind", Rule({{"enum", S({T("head")})}})},
                                              {"level", Typed("int", {{"min", I(1)}, {"max", I(3)}})},
                                              {"runs", Typed("seq", {{"items", RefTo("run")}, {"unique-by", S()}})},
                                              {"tag", Typed("tagged", {{"tag", I(9)}, {"content", Typed("text")}})}})},
                               {"required", S({T("kind"), T("level")})},
                               {"closed", B(true)}})},
        {"rule", Typed("map", {{"fields", TM({{"kind", Rule({{"enum", S({T("rule")})}})},
                                              {"on", Rule({{"any-of", S({Typed("null"),
                                                                         Typed("text", {{"form", Sym("date")}})})}})}})}})},
        // A styled run of a long text fails the second alternative and passes the third.
        {"run", Rule({{"any-of", S({Typed("text"),
                                    Typed("map", {{"fields", TM({{"text", Typed("text", {{"max", I(1)}})}})}}),
                                    RefTo("styled")})}})},
        {"variant", Rule({{"enum", S({T("a"), T("b")})}})},  // behind a reference: no limit of the union
        {"styled", Typed("map", {{"fields", TM({{"text", Typed("text")}, {"bold", Typed("bool")}})},
                                 {"required", S({T("text")})},
                                 {"closed", B(true)}})},
        {"format", Rule({{"any-of", S({Typed("map", {{"values", Typed("int")}}), Typed("null")})}})},
        // Blocks whose errors reach the result beside the any-of's: below the map, and at keys
        // the rule names.
        {"checked", Rule({{"all-of", S({RefTo("block"), RefTo("shape")})}})},
        {"checked seq", Typed("seq", {{"items", RefTo("checked")}})},
        {"shape", Typed("map", {{"fields", TM({{"kind", Rule()},
                                               {"runs", Typed("seq", {{"items", RefTo("run")}, {"max", I(2)}})},
                                               {"format", Typed("map", {{"values", Typed("int", {{"max", I(12)}})}})}})},
                                {"required", S({T("runs"), T("kind")})}})},
        // Blocks a level deeper each time, through an alternative whose errors are only counted.
        {"nest", Rule({{"any-of", S({Typed("seq", {{"items", RefTo("nest")}}), RefTo("block")})}})},
        // Blocks under an annotation layer holding one identifier, a text of bounded length.
        {"identified",
         Rule({{"any-of",
                S({RefTo("block"),
                   underOneIdentifier(RefTo("block"))})}})},
        {"identifier", Typed("tagged", {{"tag", I(70102)}, {"content", Typed("text", {{"min", I(1)}, {"max", I(3)}})}})},
    };
    const auto para = [](List runs, Fields more = {}) {
        Fields fields{{"kind", T("para")}, {"runs", node::seq(std::move(runs))}};
        for (auto& f : more) fields.push_back(std::move(f));
        return TM(std::move(fields));
    };
    const auto styled = [](std::string_view text) { return TM({{"text", T(text)}, {"bold", B(true)}}); };
    // A block under a layer of identifiers, each of these contents.
    const auto identified = [](std::vector<Value> names, Value block) {
        List ids;
        for (Value& name : names) ids.push_back(Tag("70102", std::move(name)));
        return Tag("70101", S({node::seq(std::move(ids)), std::move(block)}));
    };
    // A paragraph of five nodes and as many more as it has runs.
    const auto ofNodes = [&](int nodes) {
        List runs;
        for (int i = 5; i < nodes; ++i) runs.push_back(T("r" + std::to_string(i % 3)));
        return para(std::move(runs));
    };
    const Value blocks[] = {
        para({T("one")}),
        para({T("two")}),  // alike: another text where only the kind is read
        para({T("one"), styled("x")}),
        para({T("three"), styled("long")}),
        para({T("four"), styled("long"), T("five")}),
        para({T("one")}, {{"format", TM({{"size", I(12)}})}}),
        para({T("one")}, {{"format", TM({{"size", I(13)}})}}),
        para({T("one")}, {{"format", TM({{"size", T("big")}})}}),  // a type error in an alternative
        para({T("one")}, {{"see", T("a")}}),
        para({T("one")}, {{"see", T("b")}}),  // a name that is not declared
        para({T("one")}, {{"xyz", T("a")}}),  // another key
        para({T("one")}, {{"variant", T("a")}}),
        para({T("one")}, {{"variant", T("c")}}),  // not among the enum's
        para({T("one")}, {{"extra", N()}}),   // an unknown field
        para({T("one"), TM({{"bold", B(false)}})}),  // a run no alternative takes
        para({I(4)}),
        ofNodes(64),  // as many nodes as a walk is kept for
        ofNodes(65),  // one more
        TM({{"kind", T("para")}}),  // a required member missing
        TM({{"kind", T("head")}, {"level", I(2)}, {"runs", S({T("a"), T("b")})}}),
        TM({{"kind", T("head")}, {"level", I(3)}, {"runs", S({T("a"), T("b")})}}),
        TM({{"kind", T("head")}, {"level", I(4)}, {"runs", S({T("a"), T("b")})}}),  // past the bound
        TM({{"kind", T("head")}, {"level", I(2)}, {"runs", S({T("a"), T("a")})}}),  // a repeated run
        TM({{"kind", T("head")}, {"level", I(2)}, {"tag", Tag("9", T("x"))}}),
        TM({{"kind", T("head")}, {"level", I(2)}, {"tag", Tag("8", T("x"))}}),  // another tag
        TM({{"kind", T("rule")}, {"on", T("2024-05-17")}}),
        TM({{"kind", T("rule")}, {"on", T("2024-5-17")}}),  // a broken form
        TM({{"kind", T("rule")}, {"at", T("2024-5-17")}}),  // another key
        TM({{"kind", T("rule")}, {"on", N()}, {"at", N()}}),
        TM({{"kind", T("other")}}),  // no alternative takes it
        T("loose"),
        // Under identifiers: alike where only the identifier's length in code points differs
        // within its bounds, apart where it passes them or the layer is otherwise.
        identified({T("p1")}, para({T("one")})),
        identified({T("p2")}, para({T("two")})),
        identified({T("\u00e9\u00e9\u00e9")}, para({T("one")})),  // three code points in six bytes
        identified({T("\u00e9\u00e9\u00e9\u00e9")}, para({T("one")})),  // one past the bound
        identified({T("\u00e9\u00e9")}, para({T("one")})),  // two code points in the bytes of the next
        identified({T("p123")}, para({T("one")})),
        identified({T("")}, para({T("one")})),
        identified({T("p1"), T("p2")}, para({T("one")})),
        identified({T("p3")}, TM({{"kind", T("head")}, {"level", I(4)}, {"runs", S({T("a")})}})),
        Tag("70101", S({S({Tag("70100", T("p1"))}), para({T("one")})})),  // a symbol for an identifier
        Tag("70109", S({S({Tag("70102", T("p1"))}), para({T("one")})})),
    };
    struct Case {
        const char* name;
        Value root;
    };
    const Case cases[] = {
        {"blocks", Typed("map", {{"fields", TM({{"defs", Typed("map")}, {"blocks", Typed("seq", {{"items", RefTo("block")}})}})}})},
        {"identified blocks",
         Typed("map", {{"fields", TM({{"defs", Typed("map")}, {"blocks", Typed("seq", {{"items", RefTo("identified")}})}})}})},
        {"nested blocks", Typed("map", {{"fields", TM({{"defs", Typed("map")}, {"blocks", RefTo("nest")}})}})},
        {"checked blocks",
         Typed("map", {{"fields", TM({{"defs", Typed("map")}, {"blocks", Typed("seq", {{"items", RefTo("checked")}})}})}})},
        // Walks kept in an alternative's tally, met again by the same rule where the errors
        // reach the result.
        {"checked blocks in an alternative first",
         Typed("map", {{"fields", TM({{"defs", Typed("map")},
                                      {"blocks", RefTo("checked seq")},
                                      {"a", Rule({{"any-of", S({RefTo("checked seq"), Typed("text")})}})}})}})},
        {"blocks in an alternative",
         Typed("map", {{"fields", TM({{"defs", Typed("map")},
                                      {"blocks", Rule({{"any-of", S({Typed("seq", {{"items", RefTo("block")}}),
                                                                     Typed("text")})}})}})}})},
    };
    const auto buried = [](Value block, int levels) {
        for (int i = 0; i < levels; ++i) block = S({block});
        return block;
    };
    std::mt19937 random(29);
    for (const Case& c : cases) {
        const Value prepared = f_vv_prepare(Contract(c.root, shared));
        const auto document = [](List items) {
            const Value seq = node::seq(std::move(items));
            return TM({{"defs", TM({{"a", N()}})}, {"a", seq}, {"blocks", seq}});
        };
        List twice;
        for (int round = 0; round < 2; ++round)
            for (const Value& block : blocks) twice.push_back(block);
        compareWalks(prepared, document(twice), random, std::string(c.name) + ", twice");
        // Each block after every other, so that each is met beside walks kept of the others.
        for (std::size_t i = 0; i < std::size(blocks); ++i) {
            List items;
            for (const Value& block : blocks) {
                items.push_back(block);
                items.push_back(blocks[i]);
            }
            compareWalks(prepared, document(std::move(items)), random,
                         std::string(c.name) + ", beside " + show(blocks[i]));
        }
        // Each block met shallow first, then again about the depth limit (three frames a level).
        for (const Value& block : blocks)
            for (int levels = 36; levels <= 40; ++levels)
                compareWalks(prepared, document({block, buried(block, levels)}), random,
                             std::string(c.name) + ", " + show(block) + " buried " + std::to_string(levels));
    }
}

// Blocks under identifiers the contract reads whole (a form), each apart from the others, between
// plain blocks of one shape: the walks kept of the first ones are met in vain for long, and their
// own values, and values whose form fails, come again after that, alone and in runs.
TEST(ContractWalk, BlocksUnderIdentifiersReadWholeAnswerAsTheReferenceWalk) {
    Fields shared = {
        {"identified",
         underOneIdentifier(RefTo("para"))},
        {"block", Rule({{"any-of", S({RefTo("para"), RefTo("identified")})}})},
        {"identifier", Typed("tagged", {{"tag", I(70102)}, {"content", Typed("text", {{"form", Sym("date")}})}})},
        {"para", Typed("map", {{"fields", TM({{"kind", Rule({{"enum", S({T("para")})}})},
                                              {"runs", Typed("seq", {{"items", Typed("text", {{"max", I(8)}})}})}})},
                               {"required", S({T("kind"), T("runs")})}})},
    };
    const Value prepared = f_vv_prepare(
        Contract(Typed("map", {{"fields", TM({{"blocks", Typed("seq", {{"items", RefTo("block")}})}})}}), shared));
    const auto block = [](const std::string& date, const std::string& run) {
        return Tag("70101", S({S({Tag("70102", T(date))}), TM({{"kind", T("para")}, {"runs", S({T(run)})}})}));
    };
    const auto dated = [](int day) {
        return "2024-" + std::string(day / 28 % 12 < 9 ? "0" : "") + std::to_string(day / 28 % 12 + 1) + "-" +
               (day % 28 < 9 ? "0" : "") + std::to_string(day % 28 + 1);
    };
    std::mt19937 random(98);
    for (int round = 0; round < 12; ++round) {
        List blocks;
        const int apart = 10 + round * 6;
        const Value plain = TM({{"kind", T("para")}, {"runs", S({T("run")})}});
        for (int i = 0; i < apart; ++i) {
            blocks.push_back(block(dated(i), "run"));
            blocks.push_back(plain);
        }
        for (int i = 0; i < 60; ++i) {
            if (random() % 2 == 0) blocks.push_back(plain);
            const int pick = static_cast<int>(random() % 6);
            const int day = static_cast<int>(random() % static_cast<unsigned>(apart + 5));
            const std::string run = random() % 4 == 0 ? "a run too long" : "run";
            if (pick == 0) blocks.push_back(block("2024-1-" + std::to_string(day % 9 + 1), run));
            else if (pick == 1) blocks.push_back(blocks[random() % blocks.size()]);
            else blocks.push_back(block(dated(day), run));
        }
        compareWalks(prepared, TM({{"blocks", node::seq(std::move(blocks))}}), random, "round " + std::to_string(round));
    }
}

// Texts and tagged texts of one spelling under other tags, and nodes of other kinds, as enum
// items and as the fixed values that tell a tagged union's alternatives apart: alone, in a seq
// and as the members of maps the alternatives judge, so that they meet in the result list and
// in the alternatives' tallies.
TEST(ContractWalk, TextsAndTaggedTextsOfOneSpellingAnswerAsTheReferenceWalk) {
    const std::vector<Value> nodes = {T("a"), T("b"), Sym("a"), Sym("b"), Ident("a"), Ref("a"), Tag("9", I(1)),
                                      I(1), N(), S({T("a")})};
    std::mt19937 random(13);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Value items = S({nodes[i], nodes[(i + 2) % nodes.size()]});
        const Value only = Rule({{"enum", items}});
        List alternatives;
        for (std::size_t j = i; j < i + 4; ++j)
            alternatives.push_back(Typed("map", {{"fields", TM({{"kind", Rule({{"enum", S({nodes[j % nodes.size()]})}})},
                                                                {"v", Typed("int")}})},
                                                 {"closed", B(true)}}));
        const Value unionRoot = Typed("seq", {{"items", Rule({{"any-of", node::seq(std::move(alternatives))}})}});
        for (const Value& root : {only, Typed("seq", {{"items", only}}), unionRoot}) {
            const Value prepared = f_vv_prepare(Contract(root));
            List maps;
            for (const Value& value : nodes) {
                compareWalks(prepared, value, random, "enum " + show(items) + ", value " + show(value));
                maps.push_back(TM({{"kind", value}, {"v", I(2)}}));
            }
            maps.push_back(TM({{"v", I(2)}}));
            compareWalks(prepared, node::seq(List(nodes.begin(), nodes.end())), random, "seq, enum " + show(items));
            compareWalks(prepared, node::seq(std::move(maps)), random, "maps, enum " + show(items));
        }
    }
}

// Block kinds told apart by a `kind` enum, as the bench's contract does, over long documents
// with duplicated ids, names that miss, broken forms and numbers, unknown and missing fields.
Value blockContract(int kinds) {
    Fields definitions;
    definitions.emplace_back("title", Typed("text", {{"max", I(20)}}));
    List alternatives;
    for (int k = 0; k < kinds; ++k) {
        const std::string name = "block" + std::to_string(k);
        Value fields = TM({
            {"kind", Rule({{"enum", S({T(name)})}})},
            {"variant", Rule({{"enum", k % 2 ? S({T("a"), T("b")}) : S({T("b"), T("c")})}})},
            {"id", Typed("text", {{"min", I(1)}, {"max", I(6)}})},
            {"title", RefTo("title")},
            {"when", Typed("text", {{"form", Sym("date")}})},
            {"amount", Rule({{"digits", I(6)}, {"places", I(2)}})},
            {"see", Rule({{"names", S({TM({{"in", S({T("blocks")})}, {"by", T("id")}})})}})},
            {"tags", Typed("seq", {{"items", Typed("text")}, {"unique-by", S()}})},
        });
        definitions.emplace_back(name, Typed("map", {{"fields", std::move(fields)},
                                                     {"required", S({T("kind"), T("id")})},
                                                     {"closed", B(k % 2 == 0)}}));
        alternatives.push_back(RefTo(name));
    }
    alternatives.push_back(Typed("text"));
    definitions.emplace_back("block", Rule({{"any-of", node::seq(std::move(alternatives))}}));
    const Value root = Typed("map", {{"fields", TM({{"blocks", Typed("seq", {{"items", RefTo("block")},
                                                                             {"unique-by", S({T("id")})}})}})},
                                     {"required", S({T("blocks")})}});
    return Contract(root, std::move(definitions));
}

TEST(ContractWalk, LongDocumentsOfBlockKindsAnswerAsTheReferenceWalk) {
    const int kinds = 12;
    const Value prepared = f_vv_prepare(blockContract(kinds));
    std::size_t refused = 0, documents = 0;
    for (unsigned seed = 1; seed <= 30; ++seed) {
        Maker maker(seed);
        std::mt19937 random(seed);
        List blocks;
        const bool clean = seed % 3 == 0;
        for (int i = 0, n = 20 + maker.below(200); i < n; ++i) {
            const int damage = clean ? 0 : 3;
            const auto spoilt = [&](Value good) { return maker.chance(damage) ? maker.anyValue(2) : good; };
            const auto either = [&](std::string good, std::string bad) { return T(clean || maker.chance(90) ? good : bad); };
            Fields members{{"kind", spoilt(T("block" + std::to_string(clean ? i % kinds : maker.below(kinds + 1))))},
                           {"variant", T(clean ? "b" : std::string(1, static_cast<char>('a' + maker.below(4))))},
                           {"id", spoilt(either("b" + std::to_string(i), "b" + std::to_string(maker.below(40))))},
                           {"title", spoilt(T("A title"))},
                           {"when", spoilt(either("2024-05-17", "2024-5-17"))},
                           {"amount", spoilt(Dec(clean ? -2 : -maker.below(3), maker.below(clean ? 9999 : 200000)))},
                           {"see", spoilt(either("b" + std::to_string(i / 2), "c" + std::to_string(i)))},
                           {"tags", spoilt(S({T("alpha"), either("beta", "alpha")}))}};
            if (maker.chance(damage)) members.erase(members.begin() + maker.below(static_cast<int>(members.size())));
            if (maker.chance(damage)) members.emplace_back("extra", N());
            if (maker.chance(damage)) std::swap(members.front(), members.back());
            blocks.push_back(!clean && maker.chance(2) ? T("loose") : TM(std::move(members)));
        }
        const Value document = TM({{"blocks", node::seq(std::move(blocks))}});
        compareWalks(prepared, document, random, "seed " + std::to_string(seed));
        ++documents;
        if (outcome([&] { return f_vocabulary_validate_prepared(prepared, document); }) != "[]") ++refused;
    }
    EXPECT_GT(refused, 0u);
    EXPECT_LT(refused, documents);
}

// Paragraphs of plain runs, bare and under a layer of one identifier, that the recode proves by
// their shape, among near misses of that shape (two identifiers, another annotation, a symbol run,
// another block symbol, a layer over a layer, keys out of order, an extra key), with identifiers
// that collide, that a form reads whole or a bound reads by length, and bare paragraphs a rule
// compares whole: every walk kept of one of them is taken for the others only where the walk
// reads nothing that tells them apart.
TEST(ContractWalk, ParagraphsProvenByTheirShapeAnswerAsTheReferenceWalk) {
    const Value anyText = Typed("text");
    const std::vector<std::pair<const char*, Value>> identifierRules = {
        {"any text", anyText},
        {"at most 3", Typed("text", {{"max", I(3)}})},
        {"2 to 4", Typed("text", {{"min", I(2)}, {"max", I(4)}})},
        {"a date", Typed("text", {{"form", Sym("date")}})},
        {"p1 or p2", Rule({{"enum", S({T("p1"), T("p2")})}})},
    };
    const std::vector<std::pair<const char*, Value>> contentRules = {
        {"texts", Typed("seq", {{"items", anyText}})},
        {"short texts", Typed("seq", {{"items", Typed("text", {{"max", I(4)}})}})},
        {"two at most", Typed("seq", {{"items", anyText}, {"max", I(2)}})},
        {"unique", Typed("seq", {{"items", anyText}, {"unique-by", S()}})},
        {"a or b", Typed("seq", {{"items", Rule({{"enum", S({T("a"), T("b")})}})}})},
    };
    const char* const identifiers[] = {"p1", "p2", "p10", "p1", "2024-05-17", "2024-13-01", "", "\xC3\xA9", "abcd", "p22"};
    const char* const runs[] = {"a", "b", "run", "a run too long", "\xC3\xA9\xC3\xA9"};
    const Value anyBlock = Rule({{"any-of", S({RefTo("para"), RefTo("identified")})}});
    // A block rule that compares a bare paragraph whole: no walk of one is known alike by shape.
    const Value oneBlock = Rule({{"any-of", S({RefTo("identified"),
                                              Rule({{"enum", S({TM({{"block", Sym("paragraph")}, {"content", S({T("a")})}})})}})})}});
    int round = 0;
    const auto compareRound = [&](const std::string& name, const Value& identifierRule, const Value& contentRule,
                                  const Value& blockRule) {
        Fields definitions = {
            {"identified",
             underOneIdentifier(RefTo("para"))},
            {"block", blockRule},
            {"identifier", Typed("tagged", {{"tag", I(70102)}, {"content", identifierRule}})},
            {"para", Typed("map", {{"fields", TM({{"block", Rule({{"enum", S({Sym("paragraph"), Sym("heading")})}})},
                                                  {"content", contentRule}})},
                                   {"required", S({T("block"), T("content")})}})},
        };
        const Value prepared = f_vv_prepare(Contract(
            Typed("map", {{"fields", TM({{"content", Typed("seq", {{"items", RefTo("block")}})}})}}), definitions));
        Maker maker(static_cast<unsigned>(++round));
        std::mt19937 random(static_cast<unsigned>(round));
        for (int document = 0; document < 4; ++document) {
            const auto texts = [&] {
                List items;
                for (int i = maker.below(4); i > 0; --i) items.push_back(T(maker.pick(runs)));
                return node::seq(std::move(items));
            };
            const auto paragraph = [&](const char* symbol) { return TM({{"block", Sym(symbol)}, {"content", texts()}}); };
            const auto identifier = [&] { return Ident(maker.pick(identifiers)); };
            List blocks;
            for (int i = 0, n = 10 + maker.below(40); i < n; ++i) {
                switch (maker.below(14)) {
                case 0:
                case 1:
                case 2: blocks.push_back(paragraph("paragraph")); break;
                case 3: blocks.push_back(Ann(paragraph("paragraph"), {identifier(), identifier()})); break;
                case 4: blocks.push_back(Ann(paragraph("paragraph"), {maker.chance(50) ? Sym("x") : Sym("p1")})); break;
                case 5: blocks.push_back(Ann(paragraph("heading"), {identifier()})); break;
                case 6: blocks.push_back(Ann(Ann(paragraph("paragraph"), {identifier()}), {identifier()})); break;
                case 7:
                    blocks.push_back(Ann(M({{T("content"), texts()}, {T("block"), Sym("paragraph")}}), {identifier()}));
                    break;
                case 8:
                    blocks.push_back(Ann(TM({{"block", Sym("paragraph")}, {"content", S({Sym("a")})}}), {identifier()}));
                    break;
                case 9:
                    blocks.push_back(Ann(TM({{"block", Sym("paragraph")}, {"content", texts()}, {"x", N()}}), {identifier()}));
                    break;
                case 10:
                    if (!blocks.empty()) {
                        blocks.push_back(blocks[static_cast<std::size_t>(maker.below(static_cast<int>(blocks.size())))]);
                        break;
                    }
                    [[fallthrough]];
                default: blocks.push_back(Ann(paragraph("paragraph"), {identifier()})); break;
                }
            }
            compareWalks(prepared, TM({{"content", node::seq(std::move(blocks))}}), random,
                         name + ", document " + std::to_string(document));
        }
    };
    for (const auto& [identifierName, identifierRule] : identifierRules) {
        for (const auto& [contentName, contentRule] : contentRules) {
            compareRound(std::string(identifierName) + ", " + contentName, identifierRule, contentRule, anyBlock);
        }
    }
    for (const auto& [identifierName, identifierRule] : identifierRules) {
        compareRound(std::string(identifierName) + ", one bare paragraph", identifierRule, contentRules[0].second, oneBlock);
    }
}

}  // namespace
}  // namespace programs::contract
