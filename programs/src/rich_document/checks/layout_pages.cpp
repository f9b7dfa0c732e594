// Flow and pages, page masters, note and scheme numbering, and the numbering named by
// line-number properties in defaults, styles, block formats and run formats.

#include <algorithm>

#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/walk.hpp"
#include "programs/runtime/primitives.hpp"
#include "rich_document/checks/layout.hpp"
#include "rich_document/nodes.hpp"

namespace programs::rich_document::layout {

using detail::isKind;

namespace {

using Categories = std::initializer_list<std::string_view>;

// Judges the page setup and the numbering that pages, notes, schemes and formats name. The first
// functions walk map-valued members of the document, while blockFormats and runFormats walk the
// records that buildInputs made, which may be empty if it skipped them. The format checks hand
// each format to lineNumbers with the categories its place can hold. References to a scheme, from
// there or from masters and notes, end in needNumbering, which compares them with the declared
// names.
const Value& root() {
    static const Value empty = Value::list();
    return empty;
}

// [name text, map] rows of the map-valued, text-keyed members of a document member.
Value membersOf(const Value& document, std::string_view name) { return prelude::f_pg_members(member(document, name)); }

Value memberPath(std::string_view holder, const Value& name) { return f_rd_key(f_rd_key(root(), holder), name); }

void lineNumbers(Inputs& in, const Value& format, const Value& path, Categories categories) {
    if (!isKind(format, "map")) return;
    for (const LineProperty& property : in.lineProperties) {
        if (!has(format, property.key)) continue;
        // One shared category is enough. A property covering only "block" is judged in a block's
        // format but passed over in a run's, where the list is just "text".
        const bool covered = std::any_of(property.covers.begin(), property.covers.end(), [&](const std::string& c) {
            return std::find(categories.begin(), categories.end(), c) != categories.end();
        });
        if (!covered) continue;
        const Value value = prelude::f_pg_get(format, property.key);
        if (!isKind(value, "map")) continue;
        needNumbering(in, referenceAt(value, "numbering"), f_rd_key(path, property.key));
    }
}

}  // namespace

void flowAndPages(Inputs& in) {
    const bool pages = has(in.document, "pages");
    if (in.flow == "reflowable" && pages) {
        in.add("pages-and-flow", f_rd_key(root(), "pages"), ":pages present on a :reflowable document");
    } else if (in.flow == "paginated" && !pages) {
        // There is no pages member to point at, so the finding carries the root path. A flow that
        // is neither of the two gives no finding at all.
        in.add("pages-and-flow", root(), ":pages absent on a :paginated document");
    }
}

void masters(Inputs& in) {
    std::vector<std::string> claimed;
    const Value rows = membersOf(in.document, "pages");
    for (const Value& row : rows.items()) {
        const Value& master = row.items()[1];
        const Value path = memberPath("pages", row.items()[0]);
        const std::string applies = symbolAt(master, "applies-to");
        if (!applies.empty() && applies != "named") {
            // The first claimant is not reported, only those after it: three masters with the same
            // applies-to give two findings. Masters marked "named", or with no applies-to, may
            // repeat freely.
            if (std::find(claimed.begin(), claimed.end(), applies) != claimed.end()) {
                in.add("master-collision", path, "a master claiming an :applies-to another master claims");
            } else {
                claimed.push_back(applies);
            }
        }
        if (has(master, "marks") && !has(master, "bleed")) {
            in.add("marks-no-bleed", path, "a :marks on a master with no :bleed");
        }
        needNumbering(in, referenceAt(master, "numbering"), path);
    }
}

void notes(Inputs& in) {
    const Value rows = membersOf(in.document, "notes");
    for (const Value& row : rows.items()) {
        needNumbering(in, referenceAt(row.items()[1], "numbering"), memberPath("notes", row.items()[0]));
    }
}

void schemes(Inputs& in) {
    const Value rows = prelude::f_pg_members(in.numberingMap);
    for (const Value& row : rows.items()) {
        const Value& scheme = row.items()[1];
        const Value path = memberPath("numbering", row.items()[0]);
        const Value levels = prelude::f_pg_get(scheme, "levels");
        // The comparison is strict, so levels of 1 needs no separator and levels of 2 does. Levels
        // that is not an int node is not judged.
        if (isKind(levels, "int") && r_lt(Value::integer(1), r_decimal(prelude::nodeItem(levels, 1))).asBool() &&
            !has(scheme, "separator")) {
            in.add("numbering-incomplete", path, "a numbering scheme with :levels above one and no :separator");
        }
        // Tested apart from the levels, so one scheme can give two findings at the same path.
        if (symbolAt(scheme, "style") == "symbol" && !has(scheme, "symbols")) {
            in.add("numbering-incomplete", path, ":style :symbol and no :symbols");
        }
    }
}

void defaultsAndStyles(Inputs& in) {
    lineNumbers(in, prelude::f_pg_get(in.document, "defaults"), f_rd_key(root(), "defaults"),
                {"block", "text", "cell", "image"});
    const Value rows = membersOf(in.document, "styles");
    for (const Value& row : rows.items()) {
        const Value& style = row.items()[1];
        const Value path = f_rd_key(memberPath("styles", row.items()[0]), "properties");
        const Value properties = prelude::f_pg_get(style, "properties");
        // A text style is not judged for properties that cover only blocks or cells. A style with
        // another applies-to, or none, gets all four categories.
        if (symbolAt(style, "applies-to") == "text") {
            lineNumbers(in, properties, path, {"text", "image"});
        } else {
            lineNumbers(in, properties, path, {"block", "cell", "text", "image"});
        }
    }
}

void blockFormats(Inputs& in) {
    for (const BlockNode& node : in.blocks) {
        // Live means a kernel kind or a declared derived block; the formats of other blocks are
        // not judged.
        if (!node.live) continue;
        // Only a :format map has line numbers to read; no path is built for the others.
        const Value* member = prelude::f_pg_member(blockMap(node), "format");
        if (!member || !isKind(*member, "map")) continue;
        const Value& format = *member;
        const Value path = f_rd_key(blockPath(node), "format");
        const std::string_view kind = blockKind(node);
        if (kind == "table-cell" || kind == "table-header") {
            lineNumbers(in, format, path, {"block", "cell", "text"});
        } else {
            // Derived blocks come here too, since their kind text is empty.
            lineNumbers(in, format, path, {"block", "text"});
        }
    }
}

void runFormats(Inputs& in) {
    for (const Value& run : in.runs.items()) {
        // This test comes first because the lines below read the run's map and kind.
        if (!countedRun(run)) continue;
        const Value* member = prelude::f_pg_member(run.items()[run_record::kMap], "format");
        if (!member || !isKind(*member, "map")) continue;
        const Value& format = *member;
        const Value path = f_rd_key(run.items()[run_record::kPath], "format");
        // An image run can also hold properties that cover "image", which the other runs leave
        // out.
        if (run.items()[run_record::kKind].asText() == "image") {
            lineNumbers(in, format, path, {"text", "image"});
        } else {
            lineNumbers(in, format, path, {"text"});
        }
    }
}

}  // namespace programs::rich_document::layout
