// The styles group's environment and the checks of property values: families, colours and inks,
// variable-font axes, decoration and border colours.

#include <algorithm>

#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/walk.hpp"
#include "rich_document/checks/styles.hpp"
#include "rich_document/checks/shared_tables.hpp"
#include "rich_document/nodes.hpp"

namespace programs::rich_document::styles {

using detail::isKind;
using prelude::f_pg_get;
using prelude::f_pg_unwrap;

// Gathers the rule tables of the argument map and the declarations of the document into one
// environment, then judges property values against it. buildEnvironment has to run first, since
// the lookups here search the lists and maps it fills. For each key of a property map, properties
// finds the record, drops it when its categories do not apply, and picks a value check by the
// record's kind. Each problem ends here as a code, a path and a message appended to the shared
// findings, so they stay in the order they were met.
void StyleEnvironment::add(std::string_view code, const Value& path, std::string_view message) {
    findings.mutableItems().push_back(prelude::f_pg_found(Value::text(code), path, Value::text(message)));
}

// An empty result means the block has no plain form; buildEnvironment leaves such rows out, so no
// match is the normal case. The view points into plainForms and lasts only while that list is
// unchanged.
std::string_view StyleEnvironment::plain(std::string_view kind) const {
    for (const auto& [block, plainKind] : plainForms) {
        if (block == kind) return plainKind;
    }
    return {};
}

// Null means the key has no record, and callers must test for it. The pointer goes into the
// properties vector, so adding records could leave it dangling.
const PropertyRecord* StyleEnvironment::property(std::string_view key) const {
    for (const PropertyRecord& record : properties) {
        if (record.key == key) return &record;
    }
    return nullptr;
}

bool among(const std::vector<std::string>& list, std::string_view text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

// Writes rest only on a match: "fonts.body" with "fonts." gives "body", while "inks.red" returns
// false and leaves rest as it was. The bare prefix matches too, with an empty rest.
bool stripPrefix(std::string_view text, std::string_view prefix, std::string& rest) {
    if (!detail::startsWith(text, prefix)) return false;
    rest.assign(text.substr(prefix.size()));
    return true;
}

// Something other than a map declares nothing, so each name looked up in it counts as undeclared.
bool declares(const Value& map, std::string_view name) {
    return isKind(map, "map") && prelude::vvFind(map, name) != nullptr;
}

namespace {

std::vector<std::string> names(const Value& argumentMap, std::string_view table, std::string_view field) {
    std::vector<std::string> out;
    const detail::TableRows rows(argumentMap, table);
    out.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) out.push_back(rows.symbol(i, field));
    return out;
}

std::vector<std::string> runKinds(const Value& argumentMap) {
    std::vector<std::string> out;
    const detail::TableRows rows(argumentMap, "run-keys");
    // The callback collects instead of searching: it returns false for every row, so no row counts
    // as a match, and the result of the call is ignored.
    rows.anyWith("key", "kind", [&](std::size_t i) {
        const Value rule = rows.get(i, "rule");
        const Value choices = f_pg_get(rule, "enum");
        if (!isKind(choices, "seq")) return false;
        for (const Value& item : detail::payload(choices)) out.push_back(detail::symbolOf(item));
        return false;
    });
    return out;
}

}  // namespace

StyleEnvironment buildEnvironment(const Value& document, const Value& argumentMap) {
    StyleEnvironment env;
    const Value axes = f_rd_table(argumentMap, "refused-axes");
    for (const Value& row : axes.items()) {
        const Value tag = f_pg_get(f_pg_unwrap(row), "tag");
        if (isKind(tag, "text")) env.refusedAxes.emplace_back(detail::textOf(tag));
    }
    const detail::TableRows properties(argumentMap, "properties");
    env.properties.reserve(properties.size());
    for (std::size_t i = 0; i < properties.size(); ++i) {
        // Covers start empty and are filled below only from a sequence. A record left without them
        // overlaps no category, so properties passes over its key.
        PropertyRecord record{properties.symbol(i, "key"), {}, properties.symbol(i, "kind"),
                              properties.symbolIs(i, "default", "required")};
        const Value covers = properties.get(i, "covers");
        if (isKind(covers, "seq")) {
            for (const Value& item : detail::payload(covers)) record.covers.push_back(detail::symbolOf(item));
        }
        env.properties.push_back(std::move(record));
    }
    const detail::TableRows contract(argumentMap, "block-contract");
    for (std::size_t i = 0; i < contract.size(); ++i) {
        std::string plain = contract.symbol(i, "plain");
        // Dropping empty and "none" here lets plain() answer both with an empty view.
        if (!plain.empty() && plain != "none") env.plainForms.emplace_back(contract.symbol(i, "block"), std::move(plain));
    }
    env.styles = f_rd_declared(document, "styles");
    env.fonts = f_rd_declared(document, "fonts");
    env.inks = f_rd_declared(document, "inks");
    env.resources = f_rd_declared(document, "resources");
    env.genericFamilies = names(argumentMap, "generic-families", "family");
    env.sectionRoles = names(argumentMap, "section-roles", "role");
    env.blockKinds = names(argumentMap, "blocks", "block");
    env.derived = f_rd_declared(document, "derived");
    env.runKinds = runKinds(argumentMap);
    return env;
}

namespace {

// One shared category is enough: covers of "cell" alone match a table cell's block, cell and text,
// but not another block's block and text.
bool overlaps(const std::vector<std::string>& covers, Categories categories) {
    for (const std::string& c : covers) {
        if (std::find(categories.begin(), categories.end(), c) != categories.end()) return true;
    }
    return false;
}

void family(StyleEnvironment& env, const Value& value, const Value& path) {
    const Value bare = f_pg_unwrap(value);
    const std::string symbol = detail::symbolOf(bare);
    // The test for an empty symbol keeps a value that is no symbol from matching an empty name in
    // the table; it goes on to the reference test instead.
    if (!symbol.empty() && among(env.genericFamilies, symbol)) return;
    std::string name;
    if (stripPrefix(detail::referenceOf(bare), "fonts.", name) && declares(env.fonts, name)) return;
    env.add("family-undeclared", path, "a family that is neither generic nor declared in :fonts");
}

// Judges only references that start with "inks."; any other value returns without a finding here.
void colour(StyleEnvironment& env, const Value& value, const Value& path) {
    const std::string reference = detail::referenceOf(value);
    std::string name;
    if (!stripPrefix(reference, "inks.", name)) return;
    if (!declares(env.inks, name)) env.add("ink-undeclared", path, "a colour naming an ink that is not declared");
}

void itemColours(StyleEnvironment& env, const Value& value, const Value& path) {
    const Value items = f_rd_seq(value);
    for (std::size_t i = 0; i < items.items().size(); ++i) {
        const Value item = f_pg_unwrap(items.items()[i]);
        if (!isKind(item, "map")) continue;
        const Value* member = prelude::vvFind(item, "colour");
        // The index is the place in the whole sequence, skipped items included: a bad colour in
        // the third item is reported under index 2.
        if (member) colour(env, *member, f_rd_key(f_rd_index(path, static_cast<std::int64_t>(i)), "colour"));
    }
}

}  // namespace

void properties(StyleEnvironment& env, const Value& map, const Value& path, Categories categories) {
    for (const Value& entry : prelude::mapEntries(map)) {
        const Value& key = prelude::nodeItem(entry, 0);
        if (!isKind(key, "text")) continue;
        const std::string_view name = detail::textOf(key);
        const PropertyRecord* record = env.property(name);
        // An unknown key and a property outside the caller's categories are both passed over
        // without a finding.
        if (!record || !overlaps(record->covers, categories)) continue;
        const Value propertyPath = f_rd_key(path, name);
        const Value& value = prelude::nodeItem(entry, 1);
        const std::string& kind = record->kind;
        if (kind == "family") {
            family(env, value, propertyPath);
        } else if (kind == "colour" || kind == "colour-or-none") {
            colour(env, value, propertyPath);
        } else if (kind == "axes") {
            const Value axes = f_pg_unwrap(value);
            if (!isKind(axes, "map")) continue;
            for (const Value& axis : prelude::mapEntries(axes)) {
                const Value& tag = prelude::nodeItem(axis, 0);
                if (isKind(tag, "text") && among(env.refusedAxes, detail::textOf(tag))) {
                    // The path stops at the property, not the tag, so two refused tags in one map
                    // give two findings at the same path.
                    env.add("axes-refused", propertyPath, "an :axes entry naming a tag that already has a property");
                }
            }
        } else if (kind == "decoration" || kind == "borders") {
            itemColours(env, value, propertyPath);
        }
    }
}

}  // namespace programs::rich_document::styles
