/*
 * Turns a node tree into text, so that a test can compare a whole answer as one string. A
 * recursive writer picks the spelling by the node's kind and hands seqs and maps to a second
 * function that calls back into it for each element. Both append to one string owned by the entry
 * point. The nesting depth and a limit travel down with the calls: a container above the limit is
 * spread over lines, and the one-line form passes a limit of zero so that nothing is spread.
 */
#include "program_fixture.hpp"

namespace present::testing {

namespace {

using programs::prelude::nodeKind;

void quote(std::string& out, std::string_view s) {
    out += '"';
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    out += '"';
}

void write(std::string& out, const Value& v, int depth, int open);

void newline(std::string& out, int depth) {
    out += '\n';
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

void writeItems(std::string& out, const List& items, bool map, int depth, int open) {
    out += map ? '{' : '[';
    // With a limit of 3, containers at depths 0, 1 and 2 are spread and those at depth 3 stay on
    // one line. An empty one stays closed up at any depth. When spread, the line break is the
    // separator and no comma is written.
    const bool broken = depth < open && !items.empty();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (broken) {
            newline(out, depth + 1);
        } else if (i > 0) {
            out += ", ";
        }
        if (map) {
            const Value& key = items[i].items()[0];
            // A text key is written bare, without quotes or escapes; a key of another kind goes
            // through the general writer.
            if (nodeKind(key) == "text") {
                out += programs::prelude::textOf(key);
            } else {
                write(out, key, depth + 1, open);
            }
            out += ": ";
            write(out, items[i].items()[1], depth + 1, open);
        } else {
            write(out, items[i], depth + 1, open);
        }
    }
    if (broken) newline(out, depth);
    out += map ? '}' : ']';
}

void write(std::string& out, const Value& v, int depth, int open) {
    const std::string_view kind = nodeKind(v);
    const List& items = v.items();
    if (kind == "absent") {
        out += "absent";
    } else if (kind == "null") {
        out += "null";
    } else if (kind == "bool") {
        out += items[1].asBool() ? "true" : "false";
    } else if (kind == "int") {
        out += items[1].asText();
    } else if (kind == "text") {
        quote(out, items[1].asText());
    } else if (kind == "seq" || kind == "map") {
        writeItems(out, items[1].items(), kind == "map", depth, open);
    } else if (kind == "tagged") {
        const std::string_view tag = items[1].asText();
        const Value& inner = items[2];
        // The inner node's shape is tested together with the tag, so an unexpected shape falls
        // through to the generic #tag(...) form instead of being indexed wrongly.
        if ((tag == "70100" || tag == "70103") && nodeKind(inner) == "text") {
            out += tag == "70100" ? ":" : "->";
            out += inner.items()[1].asText();
        } else if (tag == "70101" && nodeKind(inner) == "seq" && inner.items()[1].items().size() == 2) {
            const List& pair = inner.items()[1].items();
            // The annotations are stored before the value but written after it, so 12 annotated
            // with the symbol pt reads "12 :pt".
            write(out, pair[1], depth, open);
            for (const Value& a : pair[0].items()[1].items()) {
                out += ' ';
                write(out, a, depth, open);
            }
        } else if (tag == "4" && nodeKind(inner) == "seq" && inner.items()[1].items().size() == 2) {
            const List& pair = inner.items()[1].items();
            out += "dec(";
            write(out, pair[0], depth, open);
            out += ',';
            write(out, pair[1], depth, open);
            out += ')';
        } else {
            out += '#';
            out += tag;
            out += '(';
            write(out, inner, depth, open);
            out += ')';
        }
    } else {
        out += "?";
    }
}

}  // namespace

std::string render(const Value& v) {
    std::string out;
    write(out, v, 0, 0);
    return out;
}

std::string renderTree(const Value& v, int open) {
    std::string out;
    write(out, v, 0, open);
    return out + '\n';
}

}  // namespace present::testing
