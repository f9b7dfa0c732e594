// The styles group's pass over every block and run as written: section roles, style references,
// formats, figures and image runs with their sources, and the resources they use.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/walk.hpp"
#include "programs/runtime/primitives.hpp"
#include "rich_document/checks/styles.hpp"
#include "rich_document/checks/shared_records.hpp"
#include "rich_document/nodes.hpp"

namespace programs::rich_document::styles {

using detail::annotatedInner;
using detail::bareNode;
using detail::bareSymbol;
using detail::isKind;
using detail::quickKeys;
using detail::quickMember;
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

// What the style reference check finds of a :style reference on a side: a code and its message,
// or nothing (null code).
struct StyleFinding {
    const char* code = nullptr;
    const char* message = nullptr;
};

StyleFinding styleFinding(const StyleEnvironment& env, std::string_view reference, std::string_view side) {
    std::string name;
    const Value style = stripPrefix(reference, "styles.", name) ? f_pg_get(env.styles, name) : prelude::absentNode();
    if (!isKind(style, "map")) return {"style-undeclared", ":style names a style that is not declared"};
    const std::string applies = detail::memberSymbol(style, "applies-to");
    if (!applies.empty() && applies != "both" && applies != side) {
        return {"style-applies-to", "a :style reference whose :applies-to does not cover this node"};
    }
    return {};
}

void styleReference(StyleEnvironment& env, const Value& map, const Value& path, std::string_view side) {
    const Value* member = prelude::f_pg_member(map, "style");
    if (!member) return;
    const std::string reference = detail::referenceOf(*member);
    if (reference.empty()) return;
    const StyleFinding found = styleFinding(env, reference, side);
    if (found.code) env.add(found.code, path, found.message);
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

// The tree pass over :content read straight from the nodes, without records, in the order of
// the records: the same checks find the same things in the same order. It gives up (false) on
// anything outside the common forms (notes and pages, figures, image runs, derived blocks, code
// lines, unusual shapes), which the pass over the records then checks instead; nothing it does
// before it gives up changes the environment but its findings.
class QuickTree {
public:
    explicit QuickTree(StyleEnvironment& env) : _env(env) {}

    bool content(const Value& document) {
        if (prelude::f_pg_member(document, "notes") || prelude::f_pg_member(document, "pages")) return false;
        const Value* content = prelude::f_pg_member(document, "content");
        if (!content || !isKind(*content, "seq")) return true;
        if (!bareNode(*content, "seq")) return false;
        const List& items = content->items()[1].items();
        _steps.push_back({"content", -1});
        // A plain paragraph has no style, format or run the pass would judge.
        const detail::PlainParagraphs plain(items);
        // An item of a shape another item was passed in finds what that one found, at its own
        // place: the pass reads nothing of an item a shape leaves out, and every finding's path
        // runs through the item's index.
        const detail::ItemShapes shapes(items);
        std::vector<std::optional<std::pair<std::size_t, std::size_t>>> found(shapes.count());
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (plain.at(i) != detail::PlainParagraph::kNone) continue;
            const std::uint32_t shape = shapes.at(i);
            if (shape != 0 && found[shape]) {
                foundAgain(found[shape]->first, found[shape]->second, i);
                continue;
            }
            const std::size_t before = r_list(_env.findings).items().size();
            _steps.push_back({{}, static_cast<std::int64_t>(i)});
            if (!block(items[i], {}, false)) return false;
            _steps.pop_back();
            if (shape != 0) found[shape] = std::pair(before, r_list(_env.findings).items().size());
        }
        return true;
    }

private:
    using Step = detail::PathStep;

    Value path() const { return detail::pathOfSteps(_steps); }

    bool nothingFound(std::size_t before) const { return r_list(_env.findings).items().size() == before; }

    // The findings from `from` to `to`, each at :content item `at` instead of its own.
    void foundAgain(std::size_t from, std::size_t to, std::size_t at) {
        List& findings = _env.findings.mutableItems();
        for (std::size_t k = from; k < to; ++k) {
            const List& finding = findings[k].items();
            List steps = finding[1].items();
            steps[1] = detail::indexStep(static_cast<std::int64_t>(at));
            findings.push_back(Value::list({finding[0], Value::list(std::move(steps)), finding[2]}));
        }
    }

    // The value of a block or run, through one annotation layer whose identifier reads as the
    // record's would; null for a shape the walk leaves to the full pass.
    static const Value* valueOf(const Value& item) {
        if (!isKind(item, "tagged")) return &item;
        const Value* inner = annotatedInner(item);
        if (!inner || isKind(*inner, "tagged")) return nullptr;
        f_rd_identifier(item);
        return inner;
    }

    // The format pass of a node; a small :format map found to pass is not judged again for the
    // same content and categories.
    void formatOf(const Value& map, char tag, Categories categories) {
        const Value* value = prelude::f_pg_member(map, "format");
        if (!value || !isKind(*value, "map")) return;
        _key.assign(1, tag);
        std::size_t budget = 64;
        const bool keyed = detail::appendContentKey(*value, _key, budget);
        if (keyed && _passed.contains(_key)) return;
        const std::size_t before = r_list(_env.findings).items().size();
        format(_env, map, path(), categories);
        if (keyed && nothingFound(before)) _passed.insert(_key);
    }

    // The style reference pass of a node; what a reference on a side is found to be is judged
    // once.
    void styleOf(const Value& map, std::string_view side) {
        const Value* member = prelude::f_pg_member(map, "style");
        if (!member) return;
        const std::string reference = detail::referenceOf(*member);
        if (reference.empty()) return;
        _key.assign(1, side == "block" ? 'B' : 'T');
        _key.append(reference);
        auto found = _styles.find(_key);
        if (found == _styles.end()) found = _styles.emplace(_key, styleFinding(_env, reference, side)).first;
        if (found->second.code) _env.add(found->second.code, path(), found->second.message);
    }

    // The runs of a member that is a sequence, under the member's key step; with an empty key,
    // under the path as it stands (a plain entry's runs).
    bool runList(const Value& member, std::string_view key) {
        const Value& bare = prelude::f_pg_unwrapped(member);
        if (!isKind(bare, "seq")) return true;
        const Value& list = prelude::nodeItem(bare, 1);
        if (!list.isList()) return false;
        if (!key.empty()) _steps.push_back({key, -1});
        const List& items = list.items();
        for (std::size_t j = 0; j < items.size(); ++j) {
            if (isKind(items[j], "text")) continue;
            _steps.push_back({{}, static_cast<std::int64_t>(j)});
            if (!run(items[j])) return false;
            _steps.pop_back();
        }
        if (!key.empty()) _steps.pop_back();
        return true;
    }

    bool run(const Value& item) {
        const Value* node = valueOf(item);
        if (!node) return false;
        if (!isKind(*node, "map")) return true;
        std::string_view keys[detail::kQuickEntries];
        std::size_t count = 0;
        if (!quickKeys(*node, keys, count)) return false;
        const Value* kindMember = quickMember(*node, keys, count, "kind");
        const std::string_view kind = kindMember ? bareSymbol(*kindMember) : std::string_view{};
        if (kindMember && kind.empty()) return false;
        if (!(count == 1 && keys[0] == "text") && among(_env.runKinds, kind)) {
            if (kind == "image") return false;
            formatOf(*node, 't', {"text"});
            styleOf(*node, "text");
        }
        // The run walk takes the lists it finds in the reverse of this order.
        for (std::string_view key : {"content", "base", "reading"}) {
            const Value* member = quickMember(*node, keys, count, key);
            if (member && !runList(*member, key)) return false;
        }
        return true;
    }

    // A block record's pass, then those of its :children and :instead; `parentPlain` is the
    // plain kind of the block whose list holds it, `inChildren` whether that list is :children.
    bool block(const Value& item, std::string_view parentPlain, bool inChildren) {
        const Value* node = valueOf(item);
        if (!node) return false;
        if (!isKind(*node, "map")) {
            // A plain entry written as a bare sequence: its runs.
            if (isKind(item, "seq") && inChildren && !parentPlain.empty()) return runList(item, {});
            return true;
        }
        std::string_view keys[detail::kQuickEntries];
        std::size_t count = 0;
        if (!quickKeys(*node, keys, count)) return false;
        const Value* blockMember = quickMember(*node, keys, count, "block");
        const std::string_view kind = blockMember ? bareSymbol(*blockMember) : std::string_view{};
        if (blockMember && kind.empty()) return false;
        if (!kind.empty() && among(_env.blockKinds, kind)) {
            if (kind == "figure" || quickMember(*node, keys, count, "lines")) return false;
            if (kind == "section" && quickMember(*node, keys, count, "role") &&
                !among(_env.sectionRoles, detail::memberSymbol(*node, "role"))) {
                _env.add("role-value", path(), "a :role that is not one of section-roles");
            }
            if (kind == "table-cell" || kind == "table-header") {
                formatOf(*node, 'c', {"block", "cell", "text"});
            } else {
                formatOf(*node, 'b', {"block", "text"});
            }
            styleOf(*node, "block");
            for (std::string_view key : {"name", "content", "source", "description", "base", "reading"}) {
                const Value* member = quickMember(*node, keys, count, key);
                if (member && !runList(*member, key)) return false;
            }
        }
        const std::string_view plain = _env.plain(kind);
        for (std::string_view key : {"children", "instead"}) {
            const Value* member = quickMember(*node, keys, count, key);
            if (!member) continue;
            const Value& bare = prelude::f_pg_unwrapped(*member);
            if (!isKind(bare, "seq")) continue;
            const Value& list = prelude::nodeItem(bare, 1);
            if (!list.isList()) return false;
            _steps.push_back({key, -1});
            for (std::size_t k = 0; k < list.items().size(); ++k) {
                _steps.push_back({{}, static_cast<std::int64_t>(k)});
                if (!block(list.items()[k], plain, key == "children")) return false;
                _steps.pop_back();
            }
            _steps.pop_back();
        }
        return true;
    }

    StyleEnvironment& _env;
    std::vector<Step> _steps;
    std::string _key;
    std::unordered_set<std::string> _passed;
    std::unordered_map<std::string, StyleFinding> _styles;
};

}  // namespace

void tree(StyleEnvironment& env, const Value& document) {
    if (detail::quickWalks()) {
        const std::size_t before = r_list(env.findings).items().size();
        bool passes = false;
        try {
            passes = QuickTree(env).content(document);
        } catch (...) {
            // The full pass fails where and as it fails.
        }
        if (passes) return;
        List& found = env.findings.mutableItems();
        found.erase(found.begin() + static_cast<std::ptrdiff_t>(before), found.end());
    }
    const Value records = detail::blocksOf(document);
    for (const Value& record : records.items()) block(env, records, record);
}

}  // namespace programs::rich_document::styles
