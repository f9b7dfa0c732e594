// Merge fuzz target: the input drives a small generator that builds a base document and two edited
// copies of it (maps, identified and plain sequences, texts, typed arrays and axis maps), which
// are merged three ways and two ways under a fixed policy, and through the rounds with a host
// that answers every effect. Failures must be argument or codec errors; a diff applied to its
// source must give its target, encode-equal, and its inverse must lead back.

#include <cstdlib>
#include <set>
#include <string>

#include "fuzz_input.hpp"
#include "merge/axis.hpp"
#include "merge/patch.hpp"
#include "programs/codec/codec.hpp"
#include "programs/hashes/sha256.hpp"
#include "programs/merge/merge.hpp"
#include "programs/runtime/errors.hpp"

namespace {

using namespace programs;
using namespace programs::merge;

constexpr int kDepth = 5;        // generated nesting
constexpr int kMaxItems = 5;     // members of one generated container
constexpr int kNodeBudget = 300; // generated nodes per document

using fuzzing::Input;

const char* const kKeys[] = {"a", "b", "t", "d", "v", "grid", "x", "y", "grid", "n", "marks", "k\"q"};
const char* const kIds[] = {"p", "q", "r", "s", "p]", ""};
const int kTags[] = {64, 65, 66, 67, 72, 73, 74, 75, 68, 69, 79, 76, 81};

struct Gen {
    Input& in;
    int nodes = 0;

    Value text() { return node::text(std::string(1, static_cast<char>('a' + in.pick(4))).append(in.pick(2) ? "bc" : "")); }
    Value integer() { return node::integer(std::to_string(in.pick(7) - 2)); }
    Value id() { return node::tagged("70102", node::text(kIds[in.pick(6)])); }
    Value identified(Value v) { return node::tagged("70101", node::seq({node::seq({id()}), std::move(v)})); }

    // Mostly big-endian integer arrays, the ones the codec carries; now and then another tag or a
    // content that is no whole number of elements.
    Value typedArray(int count, bool exact = true) {
        int r = in.pick(16);
        int tag = r < 12 ? kTags[r % 8] : kTags[8 + r % 5];
        int width = 1 << (tag % 4);
        std::string hex;
        static const char* digits = "0123456789abcdef";
        int bytes = count * width + (exact ? 0 : 1);
        for (int i = 0; i < bytes; ++i) {
            int b = in.pick(5) == 4 ? 0xff : in.pick(4);
            hex += digits[b >> 4];
            hex += digits[b & 15];
        }
        return node::tagged(std::to_string(tag), node::bytesHex(hex));
    }

    // An axis map: identities, a count, vectors and anchors, now and then off its declared shape.
    Value axis(int depth) {
        const int count = 1 + in.pick(3), start = in.pick(4), defect = in.pick(16);
        List ids;
        for (int i = 0; i < count; ++i) ids.push_back(node::text(kIds[(start + i) % 4]));
        if (defect == 1 && count > 1) ids[1] = ids[0];
        if (defect == 2) ids[0] = node::text(kIds[4 + in.pick(2)]);
        List pairs{node::pair(node::text("ids"), node::seq(ids)),
                   node::pair(node::text("n"), node::integer(std::to_string(count + (defect == 3))))};
        pairs.push_back(node::pair(node::text("x"), typedArray(count, defect != 4)));
        if (in.pick(2)) {
            List ys;
            for (int i = 0; i < count; ++i) ys.push_back(depth < kDepth ? value(depth + 1) : integer());
            pairs.push_back(node::pair(node::text("y"), node::seq(ys)));
        }
        if (in.pick(2)) {
            List marks;
            for (int i = 1 + in.pick(2); i > 0; --i) {
                Value mark = node::seq({text(), node::integer(std::to_string(in.pick(count + 2)))});
                marks.push_back(in.pick(3) == 1 ? identified(mark) : mark);
            }
            pairs.push_back(node::pair(node::text("marks"), node::seq(marks)));
        }
        return node::map(pairs);
    }

    Value value(int depth) {
        if (++nodes > kNodeBudget || depth >= kDepth) return in.pick(2) ? text() : integer();
        switch (depth == 0 ? 8 : in.pick(9)) {
        case 0: return text();
        case 1: return integer();
        case 2: return node::null();
        case 3: return typedArray(in.pick(4));
        case 4: return axis(depth);
        case 5: {
            List items;
            for (int i = in.pick(kMaxItems); i > 0; --i) items.push_back(value(depth + 1));
            return node::seq(items);
        }
        case 6: {
            List items;
            for (int i = in.pick(kMaxItems); i > 0; --i) items.push_back(identified(value(depth + 1)));
            return node::seq(items);
        }
        default: {
            List pairs;
            std::set<std::string_view> used;
            for (int i = in.pick(kMaxItems); i > 0; --i) {
                const char* key = kKeys[in.pick(12)];
                if (!used.insert(key).second) continue;
                pairs.push_back(node::pair(node::text(key), key == std::string_view("grid") ? axis(depth + 1) : value(depth + 1)));
            }
            return node::map(pairs);
        }
        }
    }

    // An edit along an axis that keeps its vectors parallel: an element set, dropped, inserted or moved.
    Value axisEdit(const Value& n) {
        Value ids = f_dm_field(n, "ids"), x = f_dm_field(n, "x"), y = f_dm_field(n, "y");
        List xs, ys;
        if (node::kindOf(ids) != "seq" || !f_dm_vector_elements(x, xs)) return n;
        List is = ids.items()[1].items();
        bool withY = f_dm_vector_elements(y, ys) && ys.size() == is.size();
        if (xs.size() != is.size()) return n;
        for (int edits = 1 + (in.pick(4) == 1); edits > 0; --edits) {
            const int op = in.pick(20);
            std::size_t at = is.empty() ? 0 : static_cast<std::size_t>(in.pick(static_cast<int>(is.size())));
            if (op < 10 && !is.empty()) {
                xs[at] = integer();
                if (withY && in.pick(2)) ys[at] = value(kDepth - 1);
            } else if (op < 13 && !is.empty()) {
                is.erase(is.begin() + at), xs.erase(xs.begin() + at);
                if (withY) ys.erase(ys.begin() + at);
            } else if (op < 18) {
                std::size_t to = static_cast<std::size_t>(in.pick(static_cast<int>(is.size()) + 1));
                Value fresh = node::text(in.pick(8) == 1 ? std::string(kIds[in.pick(6)])
                                                          : std::string("f").append(1, static_cast<char>('a' + in.pick(6))));
                is.insert(is.begin() + to, fresh);
                xs.insert(xs.begin() + to, integer());
                if (withY) ys.insert(ys.begin() + to, integer());
            } else if (is.size() > 1) {
                std::swap(is[at], is.back()), std::swap(xs[at], xs.back());
                if (withY) std::swap(ys[at], ys.back());
            }
        }
        Value vector;
        std::int64_t tag = f_dm_integer_tag(x);
        if (tag < 0 || in.pick(8) == 0 || !f_dm_integer_array(tag, xs, vector)) vector = node::seq(xs);
        Value out = f_dm_with_key(n, "ids", node::seq(is));
        out = f_dm_with_key(out, "x", vector);
        out = f_dm_with_key(out, "n", node::integer(std::to_string(is.size())));
        if (withY) out = f_dm_with_key(out, "y", node::seq(ys));
        if (in.pick(3) == 0) out = f_dm_with_key(out, "t", text());
        return out;
    }

    // A copy of n with edits: members set, dropped or added, items dropped, moved or inserted.
    Value edit(const Value& n, int depth) {
        // The root stays a map of subjects; below it a value is kept, replaced or edited inside.
        int choice = depth == 0 ? 7 : in.pick(8);
        if (choice == 2) return value(depth);
        if (depth >= kDepth || choice < 2) return n;
        std::string_view kind = node::kindOf(n);
        if (kind == "map" && !f_dm_is_absent(f_dm_field(n, "ids"))) return axisEdit(n);
        if (kind == "map") {
            List pairs;
            for (const Value& p : n.items()[1].items()) {
                int what = depth == 0 ? 5 : in.pick(8);
                if (what == 3) continue;
                pairs.push_back(node::pair(p.items()[0], what > 3 ? edit(p.items()[1], depth + 1) : p.items()[1]));
            }
            if (in.pick(4) == 1) {
                Value key = node::text(kKeys[in.pick(12)]);
                if (f_dm_is_absent(f_dm_field(n, key.items()[1].asText()))) pairs.push_back(node::pair(key, value(depth + 1)));
            }
            return node::map(pairs);
        }
        if (kind == "seq") {
            List items;
            for (const Value& item : n.items()[1].items()) {
                int what = in.pick(8);
                if (what == 3) continue;
                items.push_back(what > 3 ? edit(item, depth + 1) : item);
            }
            if (items.size() > 1 && in.pick(3) == 1) std::swap(items.front(), items.back());
            if (in.pick(4) == 1) items.insert(items.begin() + in.pick(static_cast<int>(items.size()) + 1), value(depth + 1));
            return node::seq(items);
        }
        if (kind == "tagged" && n.items()[1].asText() == "70101") {
            const List& content = n.items()[2].items()[1].items();
            return node::tagged("70101", node::seq({content[0], edit(content[1], depth + 1)}));
        }
        return n;
    }
};

Value policy() {
    auto t = [](const char* s) { return node::text(s); };
    auto sym = [](const char* s) { return node::tagged("70100", node::text(s)); };
    auto pair = [](Value k, Value v) { return node::pair(std::move(k), std::move(v)); };
    Value axes = node::seq({node::map({pair(t("at"), node::seq({sym("any")})), pair(t("identities"), t("ids")),
                                       pair(t("count"), t("n")),
                                       pair(t("vectors"), node::seq({node::seq({t("x")}), node::seq({t("y")})})),
                                       pair(t("anchors"), node::seq({node::seq({t("marks"), sym("member")})}))})});
    Value text = node::seq({node::map({pair(t("at"), node::seq({sym("any"), t("t")})), pair(t("by"), sym("hunks"))})});
    Value derived = node::seq({node::seq({sym("any"), t("d")})});
    Value block = node::map({pair(t("conforms"), node::tagged("70103", t("vocab/merge-policy/v0"))), pair(t("axes"), axes),
                             pair(t("text"), text), pair(t("derived"), derived)});
    return node::map({pair(t("merge-policy"), block)});
}

bool normalised(const Value& n, Value& out) {
    try {
        out = f_dm_input(n).node;
        return true;
    } catch (const ProgramError&) {
    } catch (const ArgumentError&) {
    }
    return false;  // e.g. a typed array the codec does not carry
}

std::string encoded(const Value& n) {
    Value e = encoder::f_encode(n);
    return std::string(e.asBytes().begin(), e.asBytes().end());
}

// diff(a, b) applied to a gives b, and the inverse leads back to a.
void diffRound(const Value& a, const Value& b) {
    List ops;
    try {
        f_dp_diff(a, b, "", ops, 0);
    } catch (const ArgumentError&) {
        return;  // a diff beyond its budgets
    }
    Value patch = f_dp_document(std::string(64, '0'), std::string(64, '1'), ops);
    Value applied = f_dp_apply(a, f_dp_validate(patch));
    if (encoded(applied) != encoded(b)) std::abort();
    RunResult run = f_dp_run(a, ops);
    Value back = f_dp_apply(run.document, f_dp_validate(f_dp_document(std::string(64, '1'), std::string(64, '0'), run.inverse)));
    if (encoded(back) != encoded(a)) std::abort();
}

// Messages that only a fault of the program itself can give for the generated documents.
bool internalFault(const std::string& m) {
    for (const char* f : {"index out of bounds", "expected list", "expected text", "expected integer", "expected boolean",
                          "invalid integer spelling", "axis location is not addressable", "invalid merge continuation",
                          "merge patch failed verification", "merge inverse failed verification"})
        if (m == f) return true;
    return false;
}

// The merged document when the merge is clean.
bool directMerge(const Value& b, const Value& o, const Value& t, const Value& pol, Value& merged) {
    MergeState s;
    s.twoWay = f_dm_is_absent(b);
    s.policies = f_dm_policies(pol, s.limits);
    merged = f_dm_merge(s, b, o, t, {}, "", {}, Value(), {});
    if (!s.axisFrames.empty()) std::abort();  // every pushed frame is popped
    return s.conflicts.empty() && s.refusals.empty();
}

// A value as text: kinds and contents, lists item by item.
void writeValue(const Value& v, std::string& out) {
    switch (v.kind()) {
    case Kind::Null: out += "null"; break;
    case Kind::Bool: out += v.asBool() ? "true" : "false"; break;
    case Kind::Int: out += v.toMpz().get_str(); break;
    case Kind::Text: out.append("\"").append(v.asText()).append("\""); break;
    case Kind::Bytes: out.append("h'").append(v.asBytes().begin(), v.asBytes().end()).append("'"); break;
    case Kind::List:
        out += '[';
        for (const Value& item : v.items()) writeValue(item, out), out += ',';
        out += ']';
        break;
    case Kind::Other: out += "other"; break;
    }
}

std::string shown(const Value& v) {
    std::string out;
    writeValue(v, out);
    return out;
}

// The whole request, with a host that digests by SHA-256 and accepts the candidate unchanged;
// every answer as text, and the refusal's message if one comes.
std::string rounds(const Value& b, const Value& o, const Value& t, const Value& pol) {
    auto w = [](const char* s) { return Value::text(s); };
    std::string said;
    try {
        Value answer = f_document_merge(Value::list({w("merge"), b, o, t, pol, w("ours"), Value::list()}));
        said = shown(answer);
        for (int step = 0; step < 16 && answer.items()[0].asText() == "effect"; ++step) {
            const Value& e = answer.items()[2];
            Value reply;
            if (e.items()[0].asText() == "sha256") {
                auto d = hashes::sha256(e.items()[1].asBytes());
                reply = Value::list({w("ok"), Value::bytes(Bytes(d.begin(), d.end()))});
            } else {
                reply = Value::list({w("ok"), e.items()[1], w("complete")});
            }
            answer = f_document_merge(Value::list({w("resume"), answer.items()[1], reply}));
            said += shown(answer);
        }
        if (answer.items()[0].asText() != "done") std::abort();
    } catch (const ArgumentError& e) {
        if (internalFault(e.message())) std::abort();
        said += e.message();
    }
    return said;
}

// A fresh tree equal to a normalised one: none of its lists is frozen.
Value fresh(const Value& n) { return decoder::f_recode(n); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A third of the input each for the base and for the edits of either side.
    const std::size_t third = size / 3;
    Input forBase(data, third, 1), forOurs(data + third, third, 2), forTheirs(data + 2 * third, size - 2 * third, 3);
    Value base = node::map({node::pair(node::text("document"), Gen{forBase}.value(0))});
    Value ours = Gen{forOurs}.edit(base, 0), theirs = Gen{forTheirs}.edit(base, 0);
    const Value pol = policy();
    Value merged, self;
    bool clean = false;
    try {
        clean = directMerge(base, ours, theirs, pol, merged);
        Value twoWay;
        directMerge(f_dm_absent(), ours, theirs, pol, twoWay);
        if (!directMerge(base, base, base, pol, self) || encoded(self) != encoded(base)) std::abort();
    } catch (const ArgumentError& e) {
        if (internalFault(e.message())) std::abort();
    } catch (const ProgramError&) {
    }
    Value nb, no, nt, nm;
    if (normalised(base, nb) && normalised(ours, no) && normalised(theirs, nt)) {
        diffRound(nb, no);
        diffRound(no, nt);
        if (clean && normalised(merged, nm)) diffRound(nb, nm);
        // Sides given as decoded trees, bare or in a fresh root map over their members, answer as
        // fresh sides do.
        const std::string decoded = rounds(nb, no, nt, pol);
        if (rounds(fresh(nb), fresh(no), fresh(nt), pol) != decoded) std::abort();
        auto wrapped = [](const Value& n) {
            List pairs;
            for (const Value& pair : n.items()[1].items()) pairs.push_back(node::pair(fresh(pair.items()[0]), pair.items()[1]));
            return node::map(std::move(pairs));
        };
        if (rounds(wrapped(nb), wrapped(no), wrapped(nt), pol) != decoded) std::abort();
    }
    return 0;
}
