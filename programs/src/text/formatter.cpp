/*
 * Turns a node and its optional layout into text in two passes. The first builds a tree of boxes
 * from the leaves up with an explicit stack; each box learns whether it has a one-line spelling,
 * and a map or sequence can have one only if its children do. The second walks the finished tree
 * with a stack of frames, copying one-line text where there is some and breaking the rest over
 * several lines, with sequences of like maps written as tables. The second pass changes no box,
 * and the node must stay alive until it is over.
 */
#include "text/formatter.hpp"

#include <algorithm>

#include "programs/runtime/node.hpp"
#include "text/char_class.hpp"
#include "text/errors.hpp"
#include "text/node_read.hpp"
#include "text/spellings.hpp"

namespace programs::text {
namespace {

const Value kNoLayout;  // null: the value has no layout of its own

// Borrowed pointers into the node and layout trees. A child without a layout points at kNoLayout
// instead of holding a null pointer, so both can be dereferenced.
struct Child {
  const Value* node;
  const Value* layout;
};

bool isTag(const Value& n, std::string_view tag) { return nodeKind(n) == "tagged" && textAt(n, 1) == tag; }

// The layout when it fits the node's kind, else null.
const Value& fitLayout(std::string_view kind, const Value& layout) {
  // A layout that is no list, is empty or names another kind is dropped without an error, and the
  // value is then laid out as if it had none.
  if (!layout.isList() || layout.items().empty() || !layout.items()[0].isText()) return kNoLayout;
  std::string_view lk = layout.items()[0].asText();
  bool fits = (kind == "map" && lk == "map") || (kind == "seq" && lk == "seq") || (kind == "tagged" && lk == "tag");
  return fits ? layout : kNoLayout;
}

Comments textsOf(const Value& list) {
  Comments out;
  const List& items = r_list(list).items();
  if (items.empty()) return out;
  out.reserve(items.size());
  for (const Value& t : items) out.emplace_back(r_text(t).asText());
  return out;
}

// The key text of a map pair's key node.
std::string_view keyText(const Value& pair) {
  const Value& key = itemAt(pair, 0);
  // A key has to be the two-item list "text" and its string. Any other key stops the whole
  // formatting, as there is no spelling to fall back on.
  if (!key.isList() || key.items().size() != 2 || !key.items()[0].isText() || key.items()[0].asText() != "text" ||
      !key.items()[1].isText()) {
    fail("map key has no text spelling");
  }
  return key.items()[1].asText();
}

// The layout of a map's entry, or null when the map's layout has none for the key (the entry
// then has no comments and its value no layout).
const Value* f_fx_layout_pair(const Value& mapLayout, std::string_view key, size_t position) {
  if (mapLayout.isNull()) return nullptr;
  const List& layouts = r_list(itemAt(mapLayout, 1)).items();
  // Layouts in the same order as the pairs are found here without a search. Otherwise the scan
  // below takes the first entry with the key.
  if (position < layouts.size() && textAt(layouts[position], 0) == key) return &layouts[position];
  for (const Value& l : layouts) {
    if (textAt(l, 0) == key) return &l;
  }
  return nullptr;
}

// The children of a node with their layouts, appended to `out`.
void f_fx_children(const Value& n, const Value& layout, std::vector<Child>& out) {
  std::string_view kind = nodeKind(n);
  if (kind == "map") {
    const Value& lay = fitLayout(kind, layout);
    const List& pairs = contentList(n).items();
    out.reserve(out.size() + pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
      const Value* entryLayout = f_fx_layout_pair(lay, keyText(pairs[i]), i);
      const Value* child = &itemAt(pairs[i], 1);
      // Children go out in pair order, one for each pair: computeMap relies on this when it
      // matches entry i with children[i].
      out.push_back({child, entryLayout ? &itemAt(*entryLayout, 1) : &kNoLayout});
    }
  } else if (kind == "seq") {
    const Value& lay = fitLayout(kind, layout);
    const List& items = contentList(n).items();
    const List* ls = lay.isNull() ? nullptr : &r_list(itemAt(lay, 1)).items();
    out.reserve(out.size() + items.size());
    // A layout list shorter than the items leaves the remaining items without a layout, and
    // surplus layouts are ignored.
    for (size_t i = 0; i < items.size(); ++i) out.push_back({&items[i], ls && i < ls->size() ? &(*ls)[i] : &kNoLayout});
  } else if (kind == "tagged") {
    std::string_view tag = textAt(n, 1);
    // Only these two tags have a value laid out in a box of its own: item 1 of their content,
    // after the annotations or the name. Other tagged nodes get no children and are spelled whole
    // in f_fx_compute.
    if (tag == "70101" || tag == "70105") {
      const Value& lay = fitLayout(kind, layout);
      const Value* child = &itemAt(contentList(itemAt(n, 2)), 1);
      out.push_back({child, lay.isNull() ? &kNoLayout : &itemAt(lay, 1)});
    }
  }
}

size_t length(const std::string& s) { return f_tx_len(s); }

// The text and its length are set together, so that a parent can add up its children's lengths
// without measuring their text again. `points` must be the code-point count of `text`.
void setInline(Box& b, std::string text, size_t points) {
  b.inlineText = std::move(text);
  b.inlinePoints = points;
}

void computeMap(Box& b, const Value& n, const Value& layout) {
  const std::vector<Box>& children = b.children;
  b.kind = BoxKind::Map;
  b.parts = std::make_unique<BoxParts>();
  BoxParts& parts = *b.parts;
  const Value& lay = fitLayout("map", layout);
  bool braced = false;
  if (!lay.isNull()) {
    parts.trailing = textsOf(itemAt(lay, 2));
    braced = r_bool(itemAt(lay, 3)).asBool();
  }
  const List& pairs = contentList(n).items();
  parts.entries.reserve(pairs.size());
  bool allInline = true, anyComments = false;
  for (size_t i = 0; i < pairs.size(); ++i) {
    std::string_view key = keyText(pairs[i]);
    const Value* el = f_fx_layout_pair(lay, key, i);
    EntryBox& e = parts.entries.emplace_back();
    e.keySpelling = f_fx_key(key);
    e.keyPoints = length(e.keySpelling);
    e.key = std::string(key);
    e.child = i;
    if (el) {
      e.comments = textsOf(itemAt(*el, 2));
      const Value& trailing = itemAt(*el, 3);
      // This single text joins the list last, so the emitter writes it above the entry, after the
      // entry's other comments.
      if (!trailing.isNull()) e.comments.emplace_back(r_text(trailing).asText());
    }
    anyComments = anyComments || !e.comments.empty();
    allInline = allInline && children[i].inlineText.has_value();
  }
  if (!braced) {
    // Entries with one-line values come first, then the broken ones, each group by key: with b and
    // c on one line and a broken, the order is b, c, a. A braced layout keeps the pair order
    // instead. Sorting moves the entries but not the children, which is why each entry carries its
    // child's index.
    std::stable_sort(parts.entries.begin(), parts.entries.end(), [&](const EntryBox& x, const EntryBox& y) {
      bool bx = !children[x.child].inlineText, by = !children[y.child].inlineText;
      if (bx != by) return by;
      return x.key < y.key;
    });
  }
  if (parts.trailing.empty() && !anyComments && allInline) {
    if (parts.entries.empty()) return setInline(b, "{}", 2);
    // "{ " key value (", " key value)* " }": measured before it is written.
    size_t points = 2 * parts.entries.size() + 2;
    // Two blanks and two braces plus two for each separator give 2n + 2, and each entry adds its
    // key, a blank and its value. For "{ a 1, b 2 }" that is 6 + 3 + 3 = 12.
    for (const auto& e : parts.entries) points += e.keyPoints + 1 + children[e.child].inlinePoints;
    // Leaving without one-line text also forces every map or sequence around this one to break. A
    // spelling of exactly 56 code points still fits.
    if (points > kInlineLimit) return;
    std::string one = "{ ";
    for (size_t k = 0; k < parts.entries.size(); ++k) {
      if (k) one += ", ";
      one += parts.entries[k].keySpelling;
      one += ' ';
      one += *children[parts.entries[k].child].inlineText;
    }
    one += " }";
    setInline(b, std::move(one), points);
  }
}

void computeSeq(Box& b, const Value& layout) {
  const std::vector<Box>& children = b.children;
  const size_t count = children.size();
  b.kind = BoxKind::Seq;
  b.parts = std::make_unique<BoxParts>();
  BoxParts& parts = *b.parts;
  const Value& lay = fitLayout("seq", layout);
  // There is one comment list for each item whatever the layout holds, because the emitter indexes
  // this by item without a check.
  parts.itemComments.resize(count);
  if (!lay.isNull()) {
    const List& lists = r_list(itemAt(lay, 2)).items();
    for (size_t i = 0; i < count && i < lists.size(); ++i) parts.itemComments[i] = textsOf(lists[i]);
    parts.trailing = textsOf(itemAt(lay, 3));
    const Value& header = itemAt(lay, 4);
    if (!header.isNull()) parts.header = textsOf(header);
  }
  bool anyComments = std::any_of(parts.itemComments.begin(), parts.itemComments.end(), [](const Comments& c) { return !c.empty(); });
  bool allInline = std::all_of(children.begin(), children.end(), [](const Box& c) { return c.inlineText.has_value(); });
  // An empty sequence with header keys is a table without rows. Writing it as "[]" would lose the
  // header, so it gets no one-line text and the emitter writes the header row.
  bool emptyTable = count == 0 && parts.header && !parts.header->empty();
  if (parts.trailing.empty() && !anyComments && !emptyTable && allInline) {
    if (count == 0) return setInline(b, "[]", 2);
    // "[ " item (", " item)* " ]"
    size_t points = 2 * count + 2;
    for (size_t i = 0; i < count; ++i) points += children[i].inlinePoints;
    if (points > kInlineLimit) return;
    std::string one = "[ ";
    for (size_t i = 0; i < count; ++i) {
      if (i) one += ", ";
      one += *children[i].inlineText;
    }
    one += " ]";
    setInline(b, std::move(one), points);
  }
}

// Needs the boxes of all children to be finished, since it reads their one-line text and lengths;
// f_fx_build sees to that order.
void f_fx_compute(Box& b, const Value& n, const Value& layout) {
  std::string_view kind = nodeKind(n);
  if (kind == "map") {
    computeMap(b, n, layout);
  } else if (kind == "seq") {
    computeSeq(b, layout);
  } else if (kind == "tagged" && (textAt(n, 1) == "70101" || textAt(n, 1) == "70105")) {
    b.kind = BoxKind::Prefix;
    const Value& first = itemAt(contentList(itemAt(n, 2)), 0);
    if (textAt(n, 1) == "70101") {
      b.annotated = true;
      b.lead = f_fx_ann(contentList(first));
    } else {
      b.lead = f_fx_name(textAt(first, 1), '!') + " ";
    }
    const Box& child = b.children.at(0);
    if (child.inlineText) {
      size_t points = length(b.lead) + child.inlinePoints;
      // The lead is copied here, not moved, because the emitter still reads it for an annotated
      // map value that has one-line text. Over the limit only the prefix goes without: the child
      // keeps its own text, and the two are still written after each other on the same line.
      if (points <= kInlineLimit) setInline(b, b.lead + *child.inlineText, points);
    }
  } else if (f_fx_is_array(n)) {
    b.kind = BoxKind::Array;
    b.parts = std::make_unique<BoxParts>();
    // Kept in the parts as well as joined below, because the emitter sets the elements out in rows
    // when the joined line is over the limit.
    const ArraySpelling& array = b.parts->array = f_fx_array(n);
    b.lead = array.head;
    if (array.elements.empty()) {
      b.lead += " []";
    } else {
      b.lead += " [ ";
      for (size_t i = 0; i < array.elements.size(); ++i) {
        if (i) b.lead += ", ";
        b.lead += array.elements[i];
      }
      b.lead += " ]";
    }
    size_t points = length(b.lead);
    if (points <= kInlineLimit) setInline(b, std::move(b.lead), points);  // the lead is read only when not inline
  } else {
    b.kind = BoxKind::Scalar;
    b.lead = f_fx_scalar(n);
    // No limit applies to a scalar: only a line feed in its spelling denies it one-line text. A
    // long string therefore stays on one line, but its length counts against the map or sequence
    // around it.
    if (b.lead.find('\n') == std::string::npos) {
      size_t points = length(b.lead);
      setInline(b, std::move(b.lead), points);
    }
  }
  // tableWith needs the node itself later, to judge whether a cell can stand in a row.
  b.node = &n;
}

// One pending visit in f_fx_build. Each node comes up twice: first to find its children, then,
// with `expanded` set, to compute its box from theirs.
struct BuildRecord {
  const Value* node;
  const Value* layout;
  size_t depth;
  Box* box;  // its place among its parent's children
  bool expanded;
};

}  // namespace

void f_fx_comment(std::string& out, size_t indent, std::string_view comment) {
  // A line break inside the text would end the comment for one reader and not for another, or
  // make the rest an entry: each line of the text is a comment line of its own.
  const std::string trimmed = f_tx_trim(comment);
  // A view into `trimmed`, cut shorter line by line. The text "a\r\n\r\nb" gives "-- a", then "--"
  // for the empty line, then "-- b".
  std::string_view rest = trimmed;
  for (;;) {
    const size_t cut = rest.find_first_of("\r\n");
    const std::string t = f_tx_trim(rest.substr(0, cut));
    out.append(indent, ' ');
    out += t.empty() ? "--" : "-- " + t;
    out += '\n';
    if (cut == std::string_view::npos) break;
    // A carriage return with a line feed is one break; taking them as two would add an empty
    // comment line.
    rest.remove_prefix(cut + (rest.compare(cut, 2, "\r\n") == 0 ? 2 : 1));
  }
}

namespace {

// Annotations of an annotated node.
const List& annotationsOf(const Value& n) { return contentList(itemAt(contentList(itemAt(n, 2)), 0)).items(); }

// Writes a layout front to back with its own stack: a frame is a map's entries or a broken
// sequence's items, resumed after each broken value inside it is written.
class Emitter {
 public:
  

  explicit Emitter(std::string& out) : _out(out) {}

  void run(const Box& root) {
    if (root.kind == BoxKind::Map) {
      pushPairs(root, 0, false);
    } else {
      // Pushed before the value is opened, so it lies under any frame the value needs, and the
      // line feed comes after the value's last line.
      _frames.push_back({FrameKind::Newline, nullptr, 0, 0, 0, false, false});
      open(root, 0);
    }
    while (!_frames.empty()) {
      // Handlers get an index, not a reference, because they may push frames and so move the
      // vector's storage.
      const size_t top = _frames.size() - 1;
      switch (_frames[top].kind) {
        case FrameKind::Newline:
          _out += '\n';
          _frames.pop_back();
          break;
        case FrameKind::Pairs: pairs(top); break;
        case FrameKind::Items: items(top); break;
      }
    }
  }

 private:
  enum class FrameKind { Newline, Pairs, Items };
  struct Frame {
    FrameKind kind;
    const Box* box;
    size_t indent;  // of the entries or items
    size_t next;    // the next entry or item to write
    size_t align;   // widest key, for maps
    bool resumed;   // a broken value was written last: its line ends first
    bool close;     // a braced map: "}" follows the entries
  };

  // With `close` set the indentation must be at least 2, since the brace is written two columns to
  // the left of the entries. The root map passes 0, but without `close`.
  void pushPairs(const Box& map, size_t indent, bool close) {
    size_t d = 0;
    for (const auto& e : map.parts->entries) d = std::max(d, e.keyPoints);
    _frames.push_back({FrameKind::Pairs, &map, indent, 0, d, false, close});
  }

  void pairs(size_t top) {
    Frame& f = _frames[top];
    const Box& map = *f.box;
    if (f.resumed) _out += '\n';
    while (f.next < map.parts->entries.size()) {
      // The index moves on before the entry is written, so that a frame resumed after a broken
      // value goes on with the next entry.
      const EntryBox& e = map.parts->entries[f.next++];
      const Box& v = map.children[e.child];
      for (const auto& c : e.comments) f_fx_comment(_out, f.indent, c);
      _out.append(f.indent, ' ');
      _out += e.keySpelling;
      // Pads each key to the widest one plus a blank. With the keys "a" and "name" the width is 4,
      // so "a" is followed by 4 blanks and "name" by 1. If the widest key is over 16 code points,
      // every key gets a single blank.
      _out.append(f.align <= kAlignLimit ? f.align - e.keyPoints + 1 : 1, ' ');
      const Box* shown = &v;
      // An annotated value has its lead written here, and the value under it then decides whether
      // the line ends or breaks. A one-line value thus stays on the entry's line even when prefix
      // and value together are over the limit.
      if (v.kind == BoxKind::Prefix && v.annotated) {
        _out += v.lead;
        shown = &v.children.at(0);
      }
      if (shown->inlineText) {
        _out += *shown->inlineText;
        _out += '\n';
        continue;
      }
      // Set before the value is opened: whether open() writes all of it or pushes a frame, its
      // last line is left unended, and the next call for this frame ends it.
      f.resumed = true;
      open(*shown, f.indent);  // may push frames: f is not used after this
      return;
    }
    for (const auto& c : map.parts->trailing) f_fx_comment(_out, f.indent, c);
    if (f.close) {
      _out.append(f.indent - 2, ' ');
      _out += '}';
    }
    _frames.pop_back();
  }

  void items(size_t top) {
    Frame& f = _frames[top];
    const Box& b = *f.box;
    if (f.resumed) _out += '\n';
    while (f.next < b.children.size()) {
      const size_t i = f.next++;
      for (const auto& c : b.parts->itemComments[i]) f_fx_comment(_out, f.indent, c);
      _out.append(f.indent, ' ');
      const Box& item = b.children[i];
      if (item.inlineText) {
        _out += *item.inlineText;
        _out += '\n';
        continue;
      }
      f.resumed = true;
      open(item, f.indent);
      return;
    }
    for (const auto& c : b.parts->trailing) f_fx_comment(_out, f.indent, c);
    _out.append(f.indent - 2, ' ');
    _out += ']';
    _frames.pop_back();
  }

  // Writes a value at an indentation, or starts the frame that writes it.
  void open(const Box& b, size_t n) {
    const Box* p = &b;
    // Each prefix adds its lead and hands over to its child, so a chain of prefixes before a map
    // ends with all leads and the "{" on one line, without recursion.
    for (;;) {
      if (p->inlineText) {
        _out += *p->inlineText;
        return;
      }
      switch (p->kind) {
        case BoxKind::Prefix:
          _out += p->lead;
          p = &p->children.at(0);
          continue;
        case BoxKind::Map:
          _out += "{\n";
          pushPairs(*p, n + 2, true);
          return;
        case BoxKind::Seq:
          seq(*p, n);
          return;
        case BoxKind::Array:
          array(*p, n);
          return;
        case BoxKind::Scalar:
          _out += p->lead;
          return;
      }
    }
  }

  void array(const Box& b, size_t n) {
    const ArraySpelling& array = b.parts->array;
    _out += array.head;
    _out += " [\n";
    // At least 1, or the loop over the rows would not advance. Five elements at two per row give
    // rows of 2, 2 and 1, with commas inside a row but none at its end.
    size_t per = std::max<size_t>(array.perRow, 1);
    for (size_t i = 0; i < array.elements.size(); i += per) {
      _out.append(n + 2, ' ');
      for (size_t k = i; k < std::min(i + per, array.elements.size()); ++k) {
        if (k > i) _out += ", ";
        _out += array.elements[k];
      }
      _out += '\n';
    }
    _out.append(n, ' ');
    _out += ']';
  }

  void seq(const Box& b, size_t n) {
    // An empty sequence gets here only with trailing comments or header keys; any other has the
    // one-line text "[]" and is written before this is called.
    if (b.children.empty()) {
      _out += "[\n";
      if (b.parts->header && !b.parts->header->empty()) {
        _out.append(n + 2, ' ');
        _out += "| ";
        for (size_t i = 0; i < b.parts->header->size(); ++i) {
          if (i) _out += ' ';
          _out += f_fx_key((*b.parts->header)[i]);
        }
        _out += '\n';
      }
      for (const auto& c : b.parts->trailing) f_fx_comment(_out, n + 2, c);
      _out.append(n, ' ');
      _out += ']';
      return;
    }
    // Cells are all one-line text, so a table is written at once and needs no frame. Only a
    // sequence that does not qualify is resumed item by item.
    if (auto table = f_fx_table(b)) {
      _out += "[\n";
      _out += f_fx_table_text(*table, n + 2);
      _out.append(n, ' ');
      _out += ']';
      return;
    }
    _out += "[\n";
    _frames.push_back({FrameKind::Items, &b, n + 2, 0, 0, false, false});
  }

  std::vector<Frame> _frames;
  std::string& _out;
};

}  // namespace

Box f_fx_build(const Value& node, const Value& layout) {
  Box root;
  std::vector<BuildRecord> stack;
  std::vector<Child> children;
  stack.push_back({&node, &layout, 0, &root, false});
  while (!stack.empty()) {
    BuildRecord r = stack.back();
    stack.pop_back();
    if (r.expanded) {
      f_fx_compute(*r.box, *r.node, *r.layout);
      continue;
    }
    children.clear();
    f_fx_children(*r.node, *r.layout, children);
    std::string_view kind = nodeKind(*r.node);
    // Maps and sequences count even when empty, and so do prefixes. One at depth 1023 passes and
    // one at 1024 fails, while a scalar at 1024 is still accepted.
    if ((kind == "map" || kind == "seq" || !children.empty()) && r.depth >= kFormatDepthLimit) {
      fail("format depth limit");
    }
    // The children's boxes are made in place now and filled in when each is done.
    r.box->children.resize(children.size());
    r.expanded = true;
    // Goes back under its children, so it comes up again only after all of them are computed.
    stack.push_back(r);
    for (size_t i = children.size(); i-- > 0;) {
      // The pointer into the children stays valid because that vector got its full size above and
      // is not resized again. Pushing from last to first makes the first child come up first.
      stack.push_back({children[i].node, children[i].layout, r.depth + 1, &r.box->children[i], false});
    }
  }
  return root;
}

void f_fx_emit(const Box& root, std::string& out) { Emitter(out).run(root); }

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

// Whether a cell's annotations read back in a table row: a row reads "@" as a value, also after an
// extension name, so every annotation along the value's prefixes must be a symbol.
bool readsInRow(const Value& node) {
  Value n = node;
  for (;;) {
    if (isTag(n, "70101")) {
      for (const Value& a : annotationsOf(n)) {
        if (!isTag(a, "70100")) return false;
      }
    } else if (!isTag(n, "70105")) {
      return true;
    }
    n = itemAt(contentList(itemAt(n, 2)), 1);
  }
}

// The table under one choice of header keys, if every row and cell qualifies.
std::optional<Table> tableWith(const Box& seq, const std::vector<std::string>& keys) {
  // Every row and cell is checked before any text is copied: most sequences do not qualify.
  std::vector<const Box*> cells;
  cells.reserve(seq.children.size() * keys.size());
  for (const Box& item : seq.children) {
    const auto& entries = item.parts->entries;
    // Equal counts, together with the search for each key below, mean that a row with a missing or
    // an extra key rules out the table. The equal count also keeps the positional lookup inside
    // the entries.
    if (!item.parts->trailing.empty() || entries.size() != keys.size()) return std::nullopt;
    for (const auto& e : entries) {
      if (!e.comments.empty()) return std::nullopt;
    }
    for (size_t col = 0; col < keys.size(); ++col) {
      // Rows usually hold their keys in header order: look there first.
      auto it = entries.begin() + long(col);
      if (it->key != keys[col]) {
        it = std::find_if(entries.begin(), entries.end(), [&](const EntryBox& e) { return e.key == keys[col]; });
      }
      if (it == entries.end()) return std::nullopt;
      const Box& cell = item.children[it->child];
      if (!cell.inlineText) return std::nullopt;
      // Applies only to cells with another cell after them, so the order of the columns can decide
      // whether there is a table: such a value is accepted in the last column and refused in any
      // other.
      if (col + 1 < keys.size() && f_fx_ends_identifier(*cell.node)) return std::nullopt;
      if (!readsInRow(*cell.node)) return std::nullopt;
      cells.push_back(&cell);
    }
  }
  Table table;
  table.reserve(seq.children.size() + 1);
  auto& head = table.emplace_back();
  for (const auto& k : keys) head.push_back(f_fx_key(k));
  for (size_t r = 0; r < seq.children.size(); ++r) {
    auto& row = table.emplace_back();
    row.reserve(keys.size());
    // The cells were collected row by row: with 3 keys, row 1 and column 2 is cell 1 * 3 + 2 = 5.
    for (size_t col = 0; col < keys.size(); ++col) row.push_back(*cells[r * keys.size() + col]->inlineText);
  }
  return table;
}

}  // namespace

std::optional<Table> f_fx_table(const Box& seq) {
  const auto& items = seq.children;
  // One item, or a first item with a single key, is not written as a table.
  if (items.size() < 2) return std::nullopt;
  for (const Box& item : items) {
    if (item.kind != BoxKind::Map) return std::nullopt;
  }
  for (const auto& c : seq.parts->itemComments) {
    if (!c.empty()) return std::nullopt;
  }
  if (!seq.parts->trailing.empty()) return std::nullopt;
  const Box& first = items[0];
  if (first.parts->entries.size() < 2) return std::nullopt;
  std::vector<std::string> firstKeys;
  for (const auto& e : first.parts->entries) firstKeys.push_back(e.key);
  if (seq.parts->header && seq.parts->header->size() == first.parts->entries.size()) {
    // The layout's column order has priority, but its keys are only compared with the rows in
    // here; the check above looked at their number alone.
    if (auto table = tableWith(seq, *seq.parts->header)) return table;
    // The rows are then written as maps in the first item's order, which reads back as this
    // header: try it now, so formatting stays idempotent.
    if (*seq.parts->header != firstKeys) return tableWith(seq, firstKeys);
    // The header is the first item's own key order, so a second try would fail in the same way.
    return std::nullopt;
  }
  return tableWith(seq, firstKeys);
}

std::string f_fx_table_text(const Table& table, size_t indent) {
  // The first row sets the number of columns, and no row may be longer. Tables from tableWith
  // satisfy this, as each row has one cell for each key.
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
      // The last cell gets no padding, so lines do not end in blanks. In a column holding "id" and
      // "1000" the width is 4, and "id" is followed by 2 blanks plus the one before the next cell.
      if (c + 1 < row.size()) out.append(widths[c] - length(row[c]), ' ');
    }
    out += '\n';
  }
  return out;
}

}  // namespace programs::text
