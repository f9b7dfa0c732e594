#pragma once

// Small node builders and a scripted host for the merge tests.

#include <functional>
#include <string>
#include <vector>

#include "merge/nodes.hpp"
#include "programs/codec/codec.hpp"
#include "programs/hashes/sha256.hpp"
#include "programs/merge/merge.hpp"
#include "programs/runtime/runtime.hpp"
#include "support/show.hpp"

namespace programs::merge::testing {

using programs::testing::show;

inline Value T(std::string_view t) { return node::text(t); }
inline Value I(long long v) { return intNode(v); }
inline Value S(List items) { return node::seq(std::move(items)); }
inline Value M(std::vector<std::pair<std::string, Value>> members) {
    List pairs;
    for (auto& [k, v] : members) pairs.push_back(node::pair(node::text(k), v));
    return node::map(std::move(pairs));
}
inline Value Sym(std::string_view n) { return symbolNode(n); }
inline Value Ref(std::string_view n) { return referenceNode(n); }
inline Value Id(std::string_view n) { return identifierNode(n); }
inline Value Ann(List annotations, Value v) { return node::tagged("70101", node::seq({S(std::move(annotations)), v})); }
inline Value W(std::string_view t) { return Value::text(t); }
inline Value L(List items) { return Value::list(std::move(items)); }
using Members = std::vector<std::pair<std::string, Value>>;
// A policy block conforming to the policy vocabulary, with further members.
inline Value policyBlock(Members extra) {
    Members m{{"conforms", Ref("vocab/merge-policy/v0")}};
    m.insert(m.end(), extra.begin(), extra.end());
    return M(m);
}
inline Value policyRow(Value at, Value by) { return M({{"at", at}, {"by", by}}); }
inline Value Doc(Value document) { return M({{"document", document}}); }

// The bare message of a failure (without the argument-error prefix), or "" when the call succeeds.
inline std::string errorOf(const std::function<Value()>& call) {
    std::string e = programs::testing::errorOf([&] { call(); });
    std::string_view prefix = kArgumentErrorPrefix;
    return e.starts_with(prefix) ? e.substr(prefix.size()) : e;
}

inline Value sha256Of(const Value& bytes) {
    auto d = hashes::sha256(bytes.asBytes());
    return Value::bytes(Bytes(d.begin(), d.end()));
}

// Drives one merge to its done answer: digests by SHA-256, checks by `check` (default: accept unchanged).
struct ScriptedHost {
    std::function<Value(const Value& effect)> check = [](const Value& e) {
        return L({W("ok"), e.items()[1], W("complete")});
    };
    std::vector<std::string> effects;  // names in the order asked

    Value drive(Value answer) {
        while (answer.items()[0].asText() == "effect") {
            const Value& e = answer.items()[2];
            std::string name(e.items()[0].asText());
            effects.push_back(name);
            Value reply = name == "sha256" ? L({W("ok"), sha256Of(e.items()[1])}) : check(e);
            answer = f_document_merge(L({W("resume"), answer.items()[1], reply}));
        }
        return answer;
    }
};

inline Value mergeRequest(Value base, Value ours, Value theirs, std::string_view against = "ours",
                          Value policy = f_dm_absent()) {
    return L({W("merge"), base, ours, theirs, policy, W(against),
              L({L({W("document"), W("vocab/rich-document/v0")})})});
}

}  // namespace programs::merge::testing
