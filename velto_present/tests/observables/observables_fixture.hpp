#pragma once

// The observable model built under the built-in contract's tables, from documents written as
// Velto text, with compact renderings of blocks, runs and entries.

#include <string>
#include <vector>

#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/observables.hpp"
#include "programs/rich_document/resolution.hpp"
#include "programs/rich_document/walk.hpp"
#include "programs/runtime/node.hpp"
#include "velto_present/documents/documents.hpp"

namespace present::testing {

using programs::Value;
using namespace programs::rich_document;

inline const Value& builtinArguments() {
    static const Value args =
        programs::node::map({programs::node::pair(programs::node::text("tables"), richDocumentTables())});
    return args;
}

inline const std::string kHeader = R"(conforms -> @vocab/rich-document/v0
  title    "Note"
  flow     :reflowable
  defaults { family :sans, size pt 12, weight 400, colour :on-surface, line-height em 1.4 }
)";

inline Value document(const std::string& more, const std::string& header = kHeader) {
    const Value root = parseText("%velto 0 note/body/v0\n\nnote {\n  " + header + "\n  " + more + "\n}\n");
    return root.items().at(1).items().at(0).items().at(1);
}

inline ObservablesState build(const std::string& more, const std::string& header = kHeader) {
    const Value doc = document(more, header);
    return f_ck_build(doc, builtinArguments(), f_rr_selected(doc));
}

// a followed by b, without the temporary that g++ 12 warns about.
inline std::string cat(std::string a, const std::string& b) {
    a += b;
    return a;
}

// A node as compact text: texts as is, ints by digits, symbols with a colon, lengths "12 pt",
// null as "null", absent as "-", seqs and maps in brackets, objects with their member names.
inline std::string show(const Value& v) {
    using programs::prelude::nodeKind;
    const std::string_view kind = nodeKind(v);
    const programs::List& items = v.items();
    if (kind == "absent") return "-";
    if (kind == "null") return "null";
    if (kind == "bool") return items[1].asBool() ? "true" : "false";
    if (kind == "int" || kind == "text") return std::string(items[1].asText());
    if (kind == "seq" || kind == "map") {
        std::string out = kind == "seq" ? "[" : "{";
        for (std::size_t i = 0; i < items[1].items().size(); ++i) {
            if (i > 0) out += ", ";
            const Value& item = items[1].items()[i];
            out += kind == "seq" ? show(item) : show(item.items()[0]) + ": " + show(item.items()[1]);
        }
        return out + (kind == "seq" ? "]" : "}");
    }
    if (kind == "tagged") {
        const std::string tag(items[1].asText());
        if (tag == "70100") return cat(":", show(items[2]));
        if (tag == "70103") return cat("->", show(items[2]));
        if (tag == "70101") {
            const programs::List& pair = items[2].items()[1].items();
            std::string out = show(pair[1]);
            for (const Value& a : pair[0].items()[1].items()) {
                out += ' ';
                out += show(a).substr(1);
            }
            return out;
        }
        if (tag == "obj") return cat("obj", show(items[2]));
        if (tag == "4") {
            const programs::List& pair = items[2].items()[1].items();
            return cat(cat(show(pair[1]), "e"), show(pair[0]));
        }
        return cat(cat("#" + tag + "(", show(items[2])), ")");
    }
    return "?";
}

// "kind path number/level", one per block.
inline std::vector<std::string> blocksOf(const ObservablesState& s) {
    std::vector<std::string> out;
    for (const ObservableBlock& b : s.blocks) {
        out.push_back(b.kind + " " + b.pathText + " " + show(b.number) + "/" + std::to_string(b.level));
    }
    return out;
}

// The numbers of the blocks of one kind, in order.
inline std::vector<std::string> numbersOf(const ObservablesState& s, const std::string& kind) {
    std::vector<std::string> out;
    for (const ObservableBlock& b : s.blocks) {
        if (b.kind == kind) out.push_back(show(b.number));
    }
    return out;
}

// The index of the first block of a kind, -1 when none.
inline std::int64_t firstOf(const ObservablesState& s, const std::string& kind, std::size_t skip = 0) {
    for (std::size_t i = 0; i < s.blocks.size(); ++i) {
        if (s.blocks[i].kind == kind && skip-- == 0) return static_cast<std::int64_t>(i);
    }
    return -1;
}

// Runs as "kind'text'" (text "-" when absent), links and rubies with their inner runs.
inline std::string runsOf(const ObservablesState& s, const RunList& runs) {
    std::string out;
    for (RunId id : runs) {
        const ObservableRun& r = s.runs[id];
        if (!out.empty()) out += " ";
        out += r.kind + "'" + show(r.text) + "'";
        for (const RunList* inner : {&r.content, &r.base}) {
            if (inner->empty()) continue;
            out += '(';
            out += runsOf(s, *inner);
            out += ')';
        }
    }
    return out;
}

// The runs of the block's holder under the key.
inline std::string holderOf(const ObservablesState& s, std::int64_t block, const std::string& key) {
    const std::optional<RunList> runs = f_ck_runs_under(s.blocks.at(static_cast<std::size_t>(block)), key);
    return runs ? runsOf(s, *runs) : "none";
}

}  // namespace present::testing
