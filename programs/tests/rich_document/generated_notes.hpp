#pragma once

// Notes generated from a seed for the tests that compare a walk on the document's own nodes with
// the full check it stands for, damaged copies of them, and the answer of a check as text.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "programs/codec/codec.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"

namespace programs::testing {

// The findings of a check, or the message it stopped with.
template <class Check>
std::string outcome(Check&& check) {
    try {
        std::string out;
        for (const std::string& f : findingTexts(check())) out += f + "\n";
        return out;
    } catch (const ArgumentError& e) {
        return "error: " + e.message();
    } catch (const ProgramError& e) {
        return "error: " + e.message();
    }
}

// Notes written in Velto text: blocks of the common kinds, short forms, identifiers from a small
// pool (so they repeat), nested runs; and, at a rate the seed picks (none for some notes), what
// the walks leave to the full checks: references, links, citations, notes, fields, external keys,
// conditions, derived uses, includes, contents, forms, blocks of no kind, notes and pages.
class Notes {
public:
    explicit Notes(unsigned seed) : _rng(seed) {
        const int rates[] = {0, 0, 2, 5, 20};
        _odd = rates[pick(5)];
    }

    std::string note() {
        std::string out = "{ content [ " + blocks(3) + " ]";
        if (odd()) out += ", variants { print { default true } }";
        if (odd()) out += ", derived { box { body [ { block :paragraph, content [ \"d\" ] } ] } }";
        if (chance(10)) out += ", bibliography { smith { } }";
        if (odd()) out += ", notes { a { children [ " + blocks(1) + " ] } }";
        if (odd()) out += ", pages { p { header [ " + blocks(1) + " ] } }";
        return out + " }";
    }

private:
    bool chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(_rng) < percent; }
    bool odd() { return chance(_odd); }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(_rng); }
    std::string id(char prefix) { return std::string("@") + prefix + std::to_string(pick(6)) + " "; }

    std::string blocks(int depth) {
        std::string out;
        for (int n = pick(4); n >= 0; --n) out += (out.empty() ? "" : ", ") + block(depth);
        return out;
    }

    std::string runs(int depth) {
        std::string out;
        for (int n = pick(4); n >= 0; --n) out += (out.empty() ? "" : ", ") + run(depth);
        return "[ " + out + " ]";
    }

    std::string run(int depth) {
        const std::string own = chance(20) ? id('r') : "";
        if (odd()) {
            const char* shapes[] = {"{ kind :reference, to -> @b1 }", "{ kind :reference, to -> @r2 }",
                                    "{ kind :reference, to external -> @x }", "{ kind :reference, to -> @notes.a }",
                                    "{ kind :reference, to -> @page-number }", "{ kind :reference, to \"text\" }",
                                    "{ kind :reference, to -> @smith }", "{ kind :link, to -> @b3, content [ \"l\" ] }",
                                    "{ kind :link, to -> @other/doc }", "{ kind :cite, to -> @smith }",
                                    "{ kind :note, to -> @notes.a }", "{ kind :field, field -> @controls.c }",
                                    "{ kind :text, text \"e\", external true }"};
            return own + shapes[pick(13)];
        }
        switch (depth > 0 ? pick(8) : pick(5)) {
            case 0: return "\"plain\"";
            case 1: return own + "{ kind :text, text \"t\" }";
            case 2: return "{ text \"bare\" }";
            case 3: return own + "{ kind :image, name \"n\" }";
            case 4: return own + "{ kind :link, to \"https://example.org\", content [ \"u\" ] }";
            case 5: return own + "{ kind :link, content " + runs(depth - 1) + " }";
            case 6: return own + "{ kind :image, name " + runs(depth - 1) + " }";
            default: return own + "{ kind :ruby, base " + runs(depth - 1) + ", reading " + runs(depth - 1) + " }";
        }
    }

    std::string block(int depth) {
        const std::string own = chance(40) ? id('b') : "";
        std::string members;
        const auto add = [&](const std::string& member) { members += ", " + member; };
        if (odd()) add("only-when :print");
        if (chance(15)) add("name " + runs(depth));
        if (chance(10)) add("description " + runs(depth));
        if (chance(5)) add("source " + runs(depth));
        if (chance(8)) add("lines [ " + runs(depth) + ", \"x\", " + runs(depth) + " ]");
        if (depth > 0 && chance(8)) add("instead [ " + blocks(depth - 1) + " ]");
        if (odd()) {
            const char* shapes[] = {":include, of-document -> @lib, fragment -> @f", ":contents, of -> @b1",
                                    ":form, controls { c { role :button } }", "-> @derived.box", "-> @nothing",
                                    "\"not a symbol\"", ":unlisted, content [ \"u\" ]"};
            return own + "{ block " + shapes[pick(7)] + members + " }";
        }
        const std::string content = "content " + runs(depth);
        const std::string children = depth > 0 ? "children [ " + blocks(depth - 1) + " ]" : "children [ ]";
        std::string kind;
        switch (pick(depth > 0 ? 11 : 6)) {
            case 0: kind = ":paragraph"; add(content); break;
            case 1: kind = ":figure"; add(content); break;
            case 2: kind = ":list-item"; add(content); break;
            case 3: kind = ":table-cell"; add(chance(30) ? "content \"short\"" : content); break;
            case 4: kind = ":section"; if (chance(50)) add("numbering -> @numbering.n"); add(content); break;
            case 5: kind = ":definition"; add(content); if (chance(30)) add(children); break;
            case 6: kind = ":section"; if (chance(50)) add("numbering -> @numbering.n"); add(children); break;
            case 7: {
                kind = ":list";
                if (chance(50)) add("numbering -> @numbering.n");
                add("children [ \"first\", [ \"second \", " + run(depth - 1) + " ], " + block(depth - 1) + " ]");
                break;
            }
            case 8: kind = ":table-row"; add("children [ \"cell\", " + runs(depth - 1) + ", " + block(depth - 1) + " ]"); break;
            case 9: kind = ":table"; add(children); break;
            default: kind = ":group"; add(children); break;
        }
        return own + "{ block " + kind + members + " }";
    }

    std::mt19937 _rng;
    int _odd;
};

inline bool isNode(const Value& v) { return v.isList() && !v.items().empty() && v.items()[0].isText(); }

// A copy of the tree with the node at `target` (nodes counted in pre-order) replaced by what
// `with` makes of it.
inline Value replaced(const Value& tree, std::size_t target, const std::function<Value(const Value&)>& with) {
    std::size_t at = 0;
    std::function<Value(const Value&)> rebuild = [&](const Value& v) -> Value {
        if (!v.isList()) return v;
        if (isNode(v) && at++ == target) return with(v);
        List items;
        for (const Value& item : v.items()) items.push_back(rebuild(item));
        return Value::list(std::move(items));
    };
    return rebuild(tree);
}

inline std::size_t countNodes(const Value& v) {
    if (!v.isList()) return 0;
    std::size_t n = isNode(v) ? 1 : 0;
    for (const Value& item : v.items()) n += countNodes(item);
    return n;
}

// What a damaged node becomes, in the node forms a decoding gives: other kinds, annotation
// elements of other shapes, annotation layers as written and past the layers an unwrap strips.
inline Value damage(const Value& node, int how) {
    const auto annotated = [](const Value& value, const Value& annotation) {
        return node::tagged("70101", node::seq({node::seq({annotation}), value}));
    };
    switch (how) {
        case 0: return node::integer("7");
        case 1: return node::text("x");
        case 2: return node::null();
        case 3: return node::tagged("70101", node::seq({node}));
        case 4: return node::tagged("70101", node::text("x"));
        case 5: return annotated(node, node::tagged("70102", node::text("b1")));
        case 6: return annotated(node, node::tagged("70100", node::text("external")));
        case 7: return node::seq({node});
        case 8: return node::map({node::pair(node::text("block"), node::tagged("70100", node::text("paragraph"))),
                                  node::pair(node::text("content"), node)});
        default: {
            Value deep = node;
            for (int i = 0; i < 17; ++i) deep = annotated(deep, node::tagged("70100", node::text("s")));
            return deep;
        }
    }
}

// Calls `each` with `count` damaged copies of the document, the places and damages drawn from `seed`.
template <class Each>
void eachDamaged(const Value& document, unsigned seed, int count, Each&& each) {
    std::mt19937 rng(seed);
    const std::size_t nodes = countNodes(document);
    for (int d = 0; d < count; ++d) {
        const std::size_t at = std::uniform_int_distribution<std::size_t>(1, nodes - 1)(rng);
        const int how = static_cast<int>(rng() % 10);
        each(replaced(document, at, [&](const Value& v) { return damage(v, how); }), at);
    }
}

// The documents the rich-document fuzz targets keep as seeds (written notes of every shape the
// checks read), decoded; seeds that do not decode are left out.
inline std::vector<Value> corpusNotes() {
    namespace fs = std::filesystem;
    std::vector<Value> out;
    for (const char* target : {"rich_document_spelling_fuzz", "rich_document_observables_fuzz"}) {
        const fs::path folder = fs::path(OSKEL_TEST_DATA).parent_path() / "fuzz" / "corpus" / target;
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            std::ifstream in(file, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            try {
                out.push_back(decoder::f_decode(Value::bytes(std::span<const std::uint8_t>(
                    reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))));
            } catch (const ArgumentError&) {
            } catch (const ProgramError&) {
            }
        }
    }
    return out;
}

}  // namespace programs::testing
