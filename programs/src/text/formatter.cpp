#include "text/formatter.hpp"

#include <algorithm>

#include "programs/runtime/node.hpp"
#include "text/char_class.hpp"
#include "text/errors.hpp"
#include "text/node_read.hpp"
#include "text/spellings.hpp"

namespace programs::text {
namespace {

struct Child {
  Value node;
  Value layout;
};

bool isTag(const Value& n, std::string_view tag) { return nodeKind(n) == "tagged" && textAt(n, 1) == tag; }

// The layout when it fits the node's kind, else null.
Value fitLayout(std::string_view kind, const Value& layout) {
  if (!layout.isList() || layout.items().empty() || !layout.items()[0].isText()) return Value::null();
  std::string_view lk = layout.items()[0].asText();
  bool fits = (kind == "map" && lk == "map") || (kind == "seq" && lk == "seq") || (kind == "tagged" && lk == "tag");
  return fits ? layout : Value::null();
}

Comments textsOf(const Value& list) {
  Comments out;
  for (const Value& t : r_list(list).items()) out.emplace_back(r_text(t).asText());
  return out;
}

// The key text of a map pair's key node.
std::string_view keyText(const Value& pair) {
  const Value& key = itemAt(pair, 0);
  if (!key.isList() || key.items().size() != 2 || !key.items()[0].isText() || key.items()[0].asText() != "text" ||
      !key.items()[1].isText()) {
    fail("map key has no text spelling");
  }
  return key.items()[1].asText();
}

Value emptyEntryLayout(std::string_view key) {
  return Value::list({Value::text(key), Value::null(), Value::list(), Value::null()});
}

Value f_fx_layout_pair(const Value& mapLayout, std::string_view key, size_t position) {
  if (mapLayout.isNull()) return emptyEntryLayout(key);
  const List& layouts = r_list(itemAt(mapLayout, 1)).items();
  if (position < layouts.size() && textAt(layouts[position], 0) == key) return layouts[position];
  for (const Value& l : layouts) {
    if (textAt(l, 0) == key) return l;
  }
  return emptyEntryLayout(key);
}

std::vector<Child> f_fx_children(const Value& n, const Value& layout) {
  std::vector<Child> out;
  std::string_view kind = nodeKind(n);
  if (kind == "map") {
    Value lay = fitLayout(kind, layout);
    const List& pairs = contentList(n).items();
    out.reserve(pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
      Value entryLayout = f_fx_layout_pair(lay, keyText(pairs[i]), i);
      out.push_back({itemAt(pairs[i], 1), itemAt(entryLayout, 1)});
    }
  } else if (kind == "seq") {
    Value lay = fitLayout(kind, layout);
    const List& items = contentList(n).items();
    Value itemLayouts = lay.isNull() ? Value::list() : r_list(itemAt(lay, 1));
    const List& ls = itemLayouts.items();
    out.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) out.push_back({items[i], i < ls.size() ? ls[i] : Value::null()});
  } else if (kind == "tagged") {
    std::string_view tag = textAt(n, 1);
    if (tag == "70101" || tag == "70105") {
      Value lay = fitLayout(kind, layout);
      out.push_back({itemAt(contentList(itemAt(n, 2)), 1), lay.isNull() ? Value::null() : itemAt(lay, 1)});
    }
  }
  return out;
}

size_t length(const std::string& s) { return f_tx_len(s); }

std::optional<std::string> joined(const char* open, const std::vector<std::string>& parts, const char* close,
                                  const char* empty) {
  if (parts.empty()) return std::string(empty);
  std::string out = open;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += ", ";
    out += parts[i];
  }
  out += close;
  return out;
}

Box computeMap(const Value& n, const Value& layout, std::vector<Box> children) {
  Box b;
  b.kind = BoxKind::Map;
  Value lay = fitLayout("map", layout);
  bool braced = false;
  if (!lay.isNull()) {
    b.trailing = textsOf(itemAt(lay, 2));
    braced = r_bool(itemAt(lay, 3)).asBool();
  }
  const List& pairs = contentList(n).items();
  b.entries.reserve(pairs.size());
  bool allInline = true, anyComments = false;
  for (size_t i = 0; i < pairs.size(); ++i) {
    std::string_view key = keyText(pairs[i]);
    Value el = f_fx_layout_pair(lay, key, i);
    EntryBox e;
    e.keySpelling = f_fx_key(key);
    e.key = std::string(key);
    e.child = i;
    e.comments = textsOf(itemAt(el, 2));
    const Value& trailing = itemAt(el, 3);
    if (!trailing.isNull()) e.comments.emplace_back(r_text(trailing).asText());
    anyComments = anyComments || !e.comments.empty();
    allInline = allInline && children[i].inlineText.has_value();
    b.entries.push_back(std::move(e));
  }
  if (!braced) {
    std::stable_sort(b.entries.begin(), b.entries.end(), [&](const EntryBox& x, const EntryBox& y) {
      bool bx = !children[x.child].inlineText, by = !children[y.child].inlineText;
      if (bx != by) return by;
      return x.key < y.key;
    });
  }
  if (b.trailing.empty() && !anyComments && allInline) {
    std::vector<std::string> parts;
    parts.reserve(b.entries.size());
    for (const auto& e : b.entries) parts.push_back(e.keySpelling + " " + *children[e.child].inlineText);
    auto one = joined("{ ", parts, " }", "{}");
    if (length(*one) <= kInlineLimit) b.inlineText = std::move(one);
  }
  b.children = std::move(children);
  return b;
}

Box computeSeq(const Value& layout, std::vector<Box> children) {
  Box b;
  b.kind = BoxKind::Seq;
  Value lay = fitLayout("seq", layout);
  b.itemComments.resize(children.size());
  if (!lay.isNull()) {
    const List& lists = r_list(itemAt(lay, 2)).items();
    for (size_t i = 0; i < children.size() && i < lists.size(); ++i) b.itemComments[i] = textsOf(lists[i]);
    b.trailing = textsOf(itemAt(lay, 3));
    const Value& header = itemAt(lay, 4);
    if (!header.isNull()) b.header = textsOf(header);
  }
  bool anyComments = std::any_of(b.itemComments.begin(), b.itemComments.end(), [](const Comments& c) { return !c.empty(); });
  bool allInline = std::all_of(children.begin(), children.end(), [](const Box& c) { return c.inlineText.has_value(); });
  bool emptyTable = children.empty() && b.header && !b.header->empty();
  if (b.trailing.empty() && !anyComments && !emptyTable && allInline) {
    std::vector<std::string> parts;
    parts.reserve(children.size());
    for (const auto& c : children) parts.push_back(*c.inlineText);
    auto one = joined("[ ", parts, " ]", "[]");
    if (length(*one) <= kInlineLimit) b.inlineText = std::move(one);
  }
  b.children = std::move(children);
  return b;
}

Box f_fx_compute(const Value& n, const Value& layout, std::vector<Box> children) {
  std::string_view kind = nodeKind(n);
  Box b;
  if (kind == "map") {
    b = computeMap(n, layout, std::move(children));
  } else if (kind == "seq") {
    b = computeSeq(layout, std::move(children));
  } else if (kind == "tagged" && (textAt(n, 1) == "70101" || textAt(n, 1) == "70105")) {
    b.kind = BoxKind::Prefix;
    const Value& first = itemAt(contentList(itemAt(n, 2)), 0);
    if (textAt(n, 1) == "70101") {
      b.annotated = true;
      b.lead = f_fx_ann(contentList(first));
    } else {
      b.lead = f_fx_name(textAt(first, 1), '!') + " ";
    }
    const Box& child = children.at(0);
    if (child.inlineText) {
      std::string one = b.lead + *child.inlineText;
      if (length(one) <= kInlineLimit) b.inlineText = std::move(one);
    }
    b.children = std::move(children);
  } else if (f_fx_is_array(n)) {
    b.kind = BoxKind::Array;
    b.array = f_fx_array(n);
    b.lead = b.array.head + (b.array.elements.empty() ? std::string(" []") : *joined(" [ ", b.array.elements, " ]", ""));
    if (length(b.lead) <= kInlineLimit) b.inlineText = std::move(b.lead);  // the lead is read only when not inline
  } else {
    b.kind = BoxKind::Scalar;
    b.lead = f_fx_scalar(n);
    if (b.lead.find('\n') == std::string::npos) b.inlineText = std::move(b.lead);
  }
  b.node = n;
  return b;
}

struct BuildRecord {
  Value node;
  Value layout;
  size_t depth;
  bool expanded;
  size_t parent;
  std::vector<Box> children;
};

constexpr size_t kNoParent = SIZE_MAX;

std::string commentLine(const std::string& indent, const std::string& comment) {
  std::string t = f_tx_trim(comment);
  return indent + (t.empty() ? std::string("--") : "-- " + t) + "\n";
}

// Annotations of an annotated node.
const List annotationsOf(const Value& n) { return contentList(itemAt(contentList(itemAt(n, 2)), 0)).items(); }

enum class TaskKind { Text, Value, Pairs };

struct Task {
  TaskKind kind;
  const Box* box = nullptr;
  size_t indent = 0;
  std::string text;
};

class Emitter {
 public:
  std::string run(const Box& root) {
    if (root.kind == BoxKind::Map) {
      _stack.push_back({TaskKind::Pairs, &root, 0, {}});
    } else {
      _stack.push_back({TaskKind::Text, nullptr, 0, "\n"});
      _stack.push_back({TaskKind::Value, &root, 0, {}});
    }
    while (!_stack.empty()) {
      Task t = std::move(_stack.back());
      _stack.pop_back();
      switch (t.kind) {
        case TaskKind::Text: _out += t.text; break;
        case TaskKind::Pairs: pairs(*t.box, t.indent); break;
        case TaskKind::Value: value(*t.box, t.indent); break;
      }
    }
    return std::move(_out);
  }

 private:
  // Tasks produced by one task, in the order they run.
  void schedule(std::vector<Task>& tasks) {
    for (auto it = tasks.rbegin(); it != tasks.rend(); ++it) _stack.push_back(std::move(*it));
  }
  static Task text(std::string s) { return {TaskKind::Text, nullptr, 0, std::move(s)}; }

  void pairs(const Box& map, size_t n) {
    std::string indent(n, ' ');
    size_t d = 0;
    for (const auto& e : map.entries) d = std::max(d, length(e.keySpelling));
    std::vector<Task> tasks;
    std::string pending;
    for (const auto& e : map.entries) {
      const Box& v = map.children[e.child];
      for (const auto& c : e.comments) pending += commentLine(indent, c);
      pending += indent + e.keySpelling;
      pending.append(d <= kAlignLimit ? d - length(e.keySpelling) + 1 : 1, ' ');
      const Box* shown = &v;
      if (v.kind == BoxKind::Prefix && v.annotated) {
        pending += v.lead;
        shown = &v.children.at(0);
      }
      if (shown->inlineText) {
        pending += *shown->inlineText;
        pending += '\n';
        continue;
      }
      tasks.push_back(text(std::move(pending)));
      pending.clear();
      tasks.push_back({TaskKind::Value, shown, n, {}});
      pending = "\n";
    }
    for (const auto& c : map.trailing) pending += commentLine(indent, c);
    if (!pending.empty()) tasks.push_back(text(std::move(pending)));
    schedule(tasks);
  }

  void value(const Box& b, size_t n) {
    if (b.inlineText) {
      _out += *b.inlineText;
      return;
    }
    std::string indent(n, ' ');
    std::vector<Task> tasks;
    switch (b.kind) {
      case BoxKind::Prefix:
        _out += b.lead;
        tasks.push_back({TaskKind::Value, &b.children.at(0), n, {}});
        break;
      case BoxKind::Map:
        _out += "{\n";
        tasks.push_back({TaskKind::Pairs, &b, n + 2, {}});
        tasks.push_back(text(indent + "}"));
        break;
      case BoxKind::Seq:
        seq(b, n, indent, tasks);
        break;
      case BoxKind::Array: {
        _out += b.array.head + " [\n";
        size_t per = std::max<size_t>(b.array.perRow, 1);
        for (size_t i = 0; i < b.array.elements.size(); i += per) {
          _out += indent + "  ";
          for (size_t k = i; k < std::min(i + per, b.array.elements.size()); ++k) {
            if (k > i) _out += ", ";
            _out += b.array.elements[k];
          }
          _out += '\n';
        }
        _out += indent + "]";
        break;
      }
      case BoxKind::Scalar:
        _out += b.lead;
        break;
    }
    schedule(tasks);
  }

  void seq(const Box& b, size_t n, const std::string& indent, std::vector<Task>& tasks) {
    std::string inner = indent + "  ";
    if (b.children.empty()) {
      _out += "[\n";
      if (b.header && !b.header->empty()) {
        _out += inner + "| ";
        for (size_t i = 0; i < b.header->size(); ++i) {
          if (i) _out += ' ';
          _out += f_fx_key((*b.header)[i]);
        }
        _out += '\n';
      }
      for (const auto& c : b.trailing) _out += commentLine(inner, c);
      _out += indent + "]";
      return;
    }
    if (auto table = f_fx_table(b)) {
      _out += "[\n" + f_fx_table_text(*table, n + 2) + indent + "]";
      return;
    }
    std::string pending = "[\n";
    for (size_t i = 0; i < b.children.size(); ++i) {
      for (const auto& c : b.itemComments[i]) pending += commentLine(inner, c);
      pending += inner;
      const Box& item = b.children[i];
      if (item.inlineText) {
        pending += *item.inlineText + "\n";
        continue;
      }
      tasks.push_back(text(std::move(pending)));
      tasks.push_back({TaskKind::Value, &item, n + 2, {}});
      pending = "\n";
    }
    for (const auto& c : b.trailing) pending += commentLine(inner, c);
    pending += indent + "]";
    tasks.push_back(text(std::move(pending)));
  }

  std::vector<Task> _stack;
  std::string _out;
};

}  // namespace

Box f_fx_build(const Value& node, const Value& layout) {
  std::vector<BuildRecord> stack;
  stack.push_back({node, layout, 0, false, kNoParent, {}});
  Box result;
  while (!stack.empty()) {
    BuildRecord r = std::move(stack.back());
    stack.pop_back();
    if (r.expanded) {
      Box b = f_fx_compute(r.node, r.layout, std::move(r.children));
      if (r.parent == kNoParent) result = std::move(b);
      else stack[r.parent].children.push_back(std::move(b));
      continue;
    }
    std::vector<Child> children = f_fx_children(r.node, r.layout);
    std::string_view kind = nodeKind(r.node);
    if ((kind == "map" || kind == "seq" || !children.empty()) && r.depth >= kFormatDepthLimit) {
      fail("format depth limit");
    }
    size_t self = stack.size();
    size_t depth = r.depth;
    r.expanded = true;
    r.children.reserve(children.size());
    stack.push_back(std::move(r));
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      stack.push_back({std::move(it->node), std::move(it->layout), depth + 1, false, self, {}});
    }
  }
  return result;
}

std::string f_fx_emit(const Box& root) { return Emitter().run(root); }

bool f_fx_ends_identifier(const Value& node) {
  Value n = node;
  for (;;) {
    if (nodeKind(n) != "tagged") return false;
    std::string_view tag = textAt(n, 1);
    if (tag == "70102") return true;
    if (tag != "70101" && tag != "70105") return false;
    n = itemAt(contentList(itemAt(n, 2)), 1);
  }
}

namespace {

// The table under one choice of header keys, if every row and cell qualifies.
std::optional<Table> tableWith(const Box& seq, const std::vector<std::string>& keys) {
  Table table;
  auto& head = table.emplace_back();
  for (const auto& k : keys) head.push_back(f_fx_key(k));
  for (const Box& item : seq.children) {
    if (!item.trailing.empty() || item.entries.size() != keys.size()) return std::nullopt;
    for (const auto& e : item.entries) {
      if (!e.comments.empty()) return std::nullopt;
    }
    auto& row = table.emplace_back();
    for (size_t col = 0; col < keys.size(); ++col) {
      // Rows usually hold their keys in header order: look there first.
      auto it = item.entries.begin() + long(col);
      if (it->key != keys[col]) {
        it = std::find_if(item.entries.begin(), item.entries.end(), [&](const EntryBox& e) { return e.key == keys[col]; });
      }
      if (it == item.entries.end()) return std::nullopt;
      const Box& cell = item.children[it->child];
      if (!cell.inlineText) return std::nullopt;
      if (col + 1 < keys.size() && f_fx_ends_identifier(cell.node)) return std::nullopt;
      if (isTag(cell.node, "70101")) {
        for (const Value& a : annotationsOf(cell.node)) {
          if (!isTag(a, "70100")) return std::nullopt;
        }
      }
      row.push_back(*cell.inlineText);
    }
  }
  return table;
}

}  // namespace

std::optional<Table> f_fx_table(const Box& seq) {
  const auto& items = seq.children;
  if (items.size() < 2) return std::nullopt;
  for (const Box& item : items) {
    if (item.kind != BoxKind::Map) return std::nullopt;
  }
  for (const auto& c : seq.itemComments) {
    if (!c.empty()) return std::nullopt;
  }
  if (!seq.trailing.empty()) return std::nullopt;
  const Box& first = items[0];
  if (first.entries.size() < 2) return std::nullopt;
  std::vector<std::string> firstKeys;
  for (const auto& e : first.entries) firstKeys.push_back(e.key);
  if (seq.header && seq.header->size() == first.entries.size()) {
    if (auto table = tableWith(seq, *seq.header)) return table;
    // The rows are then written as maps in the first item's order, which reads back as this
    // header: try it now, so formatting stays idempotent.
    if (*seq.header != firstKeys) return tableWith(seq, firstKeys);
    return std::nullopt;
  }
  return tableWith(seq, firstKeys);
}

std::string f_fx_table_text(const Table& table, size_t indent) {
  std::vector<size_t> widths(table.empty() ? 0 : table[0].size(), 0);
  for (const auto& row : table) {
    for (size_t c = 0; c < row.size() && c < widths.size(); ++c) widths[c] = std::max(widths[c], length(row[c]));
  }
  std::string out;
  for (const auto& row : table) {
    out.append(indent, ' ');
    out += '|';
    for (size_t c = 0; c < row.size(); ++c) {
      out += ' ';
      out += row[c];
      if (c + 1 < row.size()) out.append(widths[c] - length(row[c]), ' ');
    }
    out += '\n';
  }
  return out;
}

}  // namespace programs::text
