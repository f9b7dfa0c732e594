// Reference kinds and the identifiers carried in annotations.

#include "genealogy/text.hpp"
#include "programs/genealogy/checks.hpp"
#include "programs/prelude/prelude.hpp"

namespace programs::genealogy {

using prelude::hasKind;

namespace {

// Tests two identity rules over an already built Index and appends whatever fails to the caller's
// findings list. f_gn_reference_kind compares the part before the slash of each typed reference
// with the kind its field expects. f_gn_row_identity gathers identifiers from the annotations,
// checks relation tokens through f_gn_relation_token, then sorts what it gathered so that repeats
// stand side by side.
constexpr std::string_view kRelationPrefix = "relation/";

void found(Value& findings, std::string_view code, const Value& path, const std::string& message) {
    findings.mutableItems().push_back(prelude::f_pg_found(Value::text(code), path, Value::text(message)));
}

}  // namespace

Split f_gn_relation_token(std::string_view text) {
    // The prefix is ASCII, so a byte compare is a code-point compare.
    if (text.substr(0, kRelationPrefix.size()) != kRelationPrefix) return Split{false, {}, {}};
    return Split{true, {}, std::string(text.substr(kRelationPrefix.size()))};
}

void f_gn_reference_kind(Value& findings, const Index& index) {
    for (const TypedRef& row : index.typedRefs) {
        const std::string target = f_gn_ref(row.node);
        if (target.empty()) continue;
        // Only the first slash cuts, so "person/a/b" has the kind "person". A target with no slash
        // has no kind and is reported too.
        const Split cut = f_gn_cut(target, U'/');
        if (!cut.found || cut.before != row.kind) {
            found(findings, "reference-kind", row.path, "names @" + target + ", and this field names a " + row.kind);
        }
    }
}

void f_gn_row_identity(Value& findings, const Index& index) {
    std::vector<Keyed<Value>> seen;
    for (const IdentifierAnnotation& row : index.identifiers) {
        for (const Value& item : row.items) {
            if (!hasKind(item, "tagged") || item.items().size() < 3 || !item.items()[1].isText() ||
                item.items()[1].asText() != prelude::kIdentifierTag) {
                continue;
            }
            const Value& inner = item.items()[2];
            std::string identifier = hasKind(inner, "text") ? std::string(prelude::textOf(inner)) : std::string();
            detail::requireScalars(identifier);
            if (row.relation) {
                const Split token = f_gn_relation_token(identifier);
                // "relation/ab" leaves the token "ab" and passes; "relation/" leaves an empty
                // token and "relation/a]" holds a bracket, so both are reported.
                if (!token.found || token.after.empty() || token.after.find(']') != std::string::npos) {
                    found(findings, "row-identity", row.path,
                          "is identified @" + identifier + ", and a relation's identifier is @relation/<token>");
                }
            }
            // The move empties identifier, so it has to follow the token test and its message.
            seen.push_back(Keyed<Value>{std::move(identifier), row.path});
        }
    }
    f_gn_sorted_rows(seen);
    // Each row of an equal run except the first is reported: a key held three times gives two
    // findings.
    for (std::size_t i = 1; i < seen.size(); ++i) {
        if (seen[i].key == seen[i - 1].key) found(findings, "row-identity", seen[i].payload, "repeats @" + seen[i].key);
    }
}

}  // namespace programs::genealogy
