// The styles group's pass over every block and run as written: section roles, style references,
// formats, figures and image runs with their sources, and the resources they use.

#include <vector>

#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/walk.hpp"
#include "programs/runtime/primitives.hpp"
#include "rich_document/checks/styles.hpp"
#include "rich_document/checks/shared_records.hpp"
#include "rich_document/nodes.hpp"

namespace programs::rich_document::styles {

using detail::isKind;
using prelude::f_pg_get;
using prelude::f_pg_unwrap;

namespace {

bool has(const Value& map, std::string_view name) { return prelude::f_pg_has(map, name); }

bool decorative(const Value& map) {
    const Value value = f_pg_get(map, "decorative");
    return isKind(value, "bool") && prelude::nodeItem(value, 1).isBool() && prelude::nodeItem(value, 1).asBool();
}

// The texts of every reference inside a value, on an explicit stack; keys are not visited.
std::vector<std::string> references(const Value& value) {
    std::vector<std::string> out;
    std::vector<Value> stack{value};
    while (!stack.empty()) {
        const Value node = f_pg_unwrap(stack.back());
        stack.pop_back();
        if (isKind(node, "tagged")) {
            const Value& tag = prelude::nodeItem(node, 1);
            const Value& inner = prelude::nodeItem(node, 2);
            if (tag.isText() && tag.asText() == prelude::kReferenceTag && isKind(inner, "text")) {
                out.emplace_back(detail::textOf(inner));
            }
        } else if (isKind(node, "seq")) {
            for (const Value& item : detail::payload(node)) stack.push_back(item);
        } else if (isKind(node, "map")) {
            for (const Value& entry : detail::payload(node)) stack.push_back(prelude::nodeItem(entry, 1));
        }
    }
    return out;
}

bool pathLike(std::string_view text) {
    return text.find('.') != std::string_view::npos && text.find('/') == std::string_view::npos;
}

void source(StyleEnvironment& env, const Value& value, const Value& path) {
    const Value bare = f_pg_unwrap(value);
    if (isKind(bare, "map")) {
        if (has(bare, "space") && has(bare, "scene")) {
            for (const std::string& text : references(value)) {
                if (pathLike(text)) env.add("scene-path-reference", path, "a path reference inside an embedded scene");
            }
        } else {
            env.add("figure-source", path, "an inline scene must carry :space and :scene");
        }
        return;
    }
    const std::string reference = detail::referenceOf(bare);
    std::string name;
    if (reference.empty()) {
        env.add("figure-source", path, "a :source that is neither an inline scene nor a reference");
    } else if (stripPrefix(reference, "resources.", name)) {
        if (declares(env.resources, name)) {
            env.uses.push_back(std::move(name));
        } else {
            env.add("resource-undeclared", path, ":source names a resource that is not declared");
        }
    }
}

void figure(StyleEnvironment& env, const Value& map, const Value& path) {
    const bool named = has(map, "name");
    const bool plain = decorative(map);
    if (!named && !plain) env.add("figure-name", path, "a figure with neither :name nor :decorative");
    if (named && plain) env.add("figure-name", path, "a figure with both :name and :decorative");
    if (plain && has(map, "description")) env.add("figure-name", path, "a :description on a :decorative figure");
    if (const Value* value = prelude::vvFind(map, "source")) source(env, *value, f_rd_key(path, "source"));
    use(env, f_pg_get(map, "poster"));
    use(env, f_pg_get(map, "transcript"));
}

void styleReference(StyleEnvironment& env, const Value& map, const Value& path, std::string_view side) {
    const Value* member = prelude::f_pg_member(map, "style");
    if (!member) return;
    const std::string reference = detail::referenceOf(*member);
    if (reference.empty()) return;
    std::string name;
    const Value style = stripPrefix(reference, "styles.", name) ? f_pg_get(env.styles, name) : prelude::absentNode();
    if (!isKind(style, "map")) {
        env.add("style-undeclared", path, ":style names a style that is not declared");
        return;
    }
    const std::string applies = detail::memberSymbol(style, "applies-to");
    if (!applies.empty() && applies != "both" && applies != side) {
        env.add("style-applies-to", path, "a :style reference whose :applies-to does not cover this node");
    }
}

void format(StyleEnvironment& env, const Value& map, const Value& path, Categories categories) {
    const Value* value = prelude::f_pg_member(map, "format");
    if (value && isKind(*value, "map")) properties(env, *value, f_rd_key(path, "format"), categories);
}

void run(StyleEnvironment& env, const Value& record) {
    const Value& map = record.items()[run_record::kMap];
    if (!isKind(map, "map")) return;
    const List& entries = prelude::mapEntries(map);
    if (entries.size() == 1 && detail::isTextKey(prelude::nodeItem(entries[0], 0), "text")) return;
    const std::string_view kind = record.items()[run_record::kKind].asText();
    if (!among(env.runKinds, kind)) return;
    const Value& path = record.items()[run_record::kPath];
    const bool image = kind == "image";
    if (image) {
        format(env, map, path, {"text", "image"});
    } else {
        format(env, map, path, {"text"});
    }
    styleReference(env, map, path, "text");
    if (!image) return;
    if (const Value* value = prelude::vvFind(map, "source")) source(env, *value, f_rd_key(path, "source"));
    const bool named = has(map, "name");
    const bool plain = decorative(map);
    if (!named && !plain) env.add("figure-name", path, "an :image run with neither :name nor :decorative");
    if (named && plain) env.add("figure-name", path, "an :image run with both :name and :decorative");
}

// The runs of a plain entry written as a bare sequence among the children of a block with a plain form.
void entry(StyleEnvironment& env, const Value& records, const Value& record) {
    const Value& value = record.items()[block_record::kValue];
    if (!isKind(value, "seq")) return;
    const std::int64_t parent = record.items()[block_record::kParent].asSmall();
    if (parent < 0) return;
    const List& path = record.items()[block_record::kPath].items();
    if (path.size() < 2) return;
    const Value& step = path[path.size() - 2];
    if (step.items()[0].asText() != "key" || detail::textOf(step.items()[1]) != "children") return;
    const Value& parentRecord = records.items()[static_cast<std::size_t>(parent)];
    if (env.plain(parentRecord.items()[block_record::kKind].asText()).empty()) return;
    Value runs = Value::list();
    f_rd_walk_runs(r_list(prelude::nodeItem(value, 1)), record.items()[block_record::kPath], record, runs);
    for (const Value& r : runs.items()) run(env, r);
}

void block(StyleEnvironment& env, const Value& records, const Value& record) {
    const Value& map = record.items()[block_record::kMap];
    if (!isKind(map, "map")) {
        entry(env, records, record);
        return;
    }
    const std::string_view kind = record.items()[block_record::kKind].asText();
    const Value& path = record.items()[block_record::kPath];
    if (kind.empty()) {
        const std::string reference = detail::referenceOf(f_pg_get(map, "block"));
        if (reference.empty()) return;
        std::string name;
        if (!stripPrefix(reference, "derived.", name)) name = reference;
        if (declares(env.derived, name)) format(env, map, path, {"block", "text"});
        return;
    }
    if (!among(env.blockKinds, kind)) return;
    if (kind == "figure") figure(env, map, path);
    if (kind == "section" && has(map, "role") && !among(env.sectionRoles, detail::memberSymbol(map, "role"))) {
        env.add("role-value", path, "a :role that is not one of section-roles");
    }
    if (kind == "table-cell" || kind == "table-header") {
        format(env, map, path, {"block", "cell", "text"});
    } else {
        format(env, map, path, {"block", "text"});
    }
    styleReference(env, map, path, "block");
    const Value runs = detail::runsOf(record);
    for (const Value& r : runs.items()) run(env, r);
}

}  // namespace

void tree(StyleEnvironment& env, const Value& document) {
    const Value records = detail::blocksOf(document);
    for (const Value& record : records.items()) block(env, records, record);
}

}  // namespace programs::rich_document::styles
