/*
 * Reads Velto text with a loop and an explicit stack of frames, one for each open map, sequence,
 * table or extension, so nesting depth does not use the C++ call stack. Each step looks at the top
 * frame: in a structural position it takes separators, keys, headers and closers, otherwise it
 * reads one value or pushes a new frame. A finished value is handed to the frame below, which adds
 * its annotations and pending comments. Nodes and layouts are built side by side, so the value
 * stays free of comments and table shape while the formatter can still restore them.
 */
#include "text/parser.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "programs/runtime/node.hpp"
#include "text/errors.hpp"
#include "text/lexer.hpp"
#include "text/nodes.hpp"
#include "text/typed_array.hpp"

namespace programs::text {
namespace {

// A value and how it was written. The layout is null for scalars and typed arrays, which have
// nothing to remember.
struct Pair {
  Value node;
  Value layout;
};

using Comments = std::vector<std::string>;

// `leading` holds the comments met before the key. `trailing` holds the one comment that follows
// the value on its last line, before any separator.
struct EntryRecord {
  std::string key;
  Pair value;
  Comments leading;
  std::optional<std::string> trailing;
};

enum class FrameKind { Root, Map, Seq, Table, Ext };
// Start awaits a key, item or closer; Value sends the next token to value(). The other three
// belong to tables: Header until the first separator, Between outside a row, Row after a bar and
// between cells.
enum class State { Start, Value, Header, Between, Row };

// One open construct. All kinds share this struct so that a popped frame's buffers can serve a
// later frame of another kind.
struct Frame {
  FrameKind kind;
  std::string key;  // the key being read, or the extension's name
  // Decides what '@' before another value means. In a map or sequence `@a 5` is 5 annotated with
  // a; in a table row it is two cells, @a and 5.
  bool annotationsAllowed = true;
  State state = State::Start;
  // Set when a value completes and cleared by the next separator or comment. A key or item met
  // while it is set fails.
  bool separatorDue = false;
  int64_t lastEndLine = 0;
  std::vector<EntryRecord> entries;            // root, map
  // Each key with its offset, kept apart from `entries` so that checkUnique may sort it without
  // changing the written order.
  std::vector<std::pair<std::string, int64_t>> keyRecords;
  std::vector<Pair> items;                     // seq items, or the cells of a table row
  std::vector<Comments> itemComments;          // seq
  std::vector<std::pair<Pair, Comments>> rows;  // table
  std::vector<std::string> headers;            // table
  std::vector<Value> annotations;
  // Comments waiting for an owner: the next entry, item or row takes them, and those left at the
  // close become the container's trailing comments.
  Comments pending;
};

// A text the reader made from checked scalar values, so not checked again.
Value readText(std::string_view utf8) {
  size_t points = 0;
  // Counts code points by skipping UTF-8 continuation bytes (10xxxxxx): the two bytes C3 A9 count
  // once.
  for (char c : utf8) points += (uint8_t(c) & 0xC0) != 0x80;
  return Value::textTrusted(utf8, points);
}

Value readTextNode(std::string_view utf8) { return nodes::text(readText(utf8)); }

// Tags and layout words the reader writes, built once.
struct Constants {
  Value symbol = nodes::constant("70100");
  Value annotated = nodes::constant("70101");
  Value identifier = nodes::constant("70102");
  Value reference = nodes::constant("70103");
  Value extension = nodes::constant("70105");
  Value map = node::word("map");
  Value seq = node::word("seq");
  Value tag = nodes::constant("tag");
};

const Constants& constants() {
  static const Constants table;
  return table;
}

Value textList(const Comments& texts) {
  static const Value kNone = Value::list().pinned();  // shared, never counted
  if (texts.empty()) return kNone;
  List out;
  out.reserve(texts.size());
  for (const auto& t : texts) out.push_back(readText(t));
  return Value::list(std::move(out));
}

// Moves the nodes and layouts out of `entries`. Each layout item is [key, value layout, leading
// comments, trailing comment or null], and the key text is the same Value in node and layout.
// `braced` is false for table rows only; the root passes true as well.
Pair mapWrap(std::vector<EntryRecord>& entries, const Comments& trailing, bool braced, nodes::SharedTexts& texts) {
  List pairs, layouts;
  pairs.reserve(entries.size());
  layouts.reserve(entries.size());
  for (auto& e : entries) {
    Value key = texts.get(e.key);
    pairs.push_back(nodes::listOf(nodes::text(key), std::move(e.value.node)));
    layouts.push_back(nodes::listOf(key, std::move(e.value.layout), textList(e.leading),
                                    e.trailing ? readText(*e.trailing) : Value::null()));
  }
  return {nodes::map(std::move(pairs)),
          nodes::listOf(constants().map, Value::list(std::move(layouts)), textList(trailing), Value::boolean(braced))};
}

// Serves sequences and tables alike: a table is a sequence of maps whose layout ends with its
// headers, where a plain sequence has null. `comments` runs parallel to `items`.
Pair seqWrap(std::vector<Pair>& items, const std::vector<Comments>& comments, const Comments& trailing,
             const std::vector<std::string>* headers) {
  List items_, layouts, commentLists;
  items_.reserve(items.size());
  layouts.reserve(items.size());
  for (auto& p : items) {
    items_.push_back(std::move(p.node));
    layouts.push_back(std::move(p.layout));
  }
  commentLists.reserve(comments.size());
  for (const auto& c : comments) commentLists.push_back(textList(c));
  return {nodes::seq(std::move(items_)),
          nodes::listOf(constants().seq, Value::list(std::move(layouts)), Value::list(std::move(commentLists)),
                        textList(trailing), headers ? textList(*headers) : Value::null())};
}

// Wraps the node as [annotations, node] under one tag and the layout in a matching "tag" level, so
// both keep the same nesting. The list is cleared after the move, or the frame's next value could
// inherit it.
Pair annotate(std::vector<Value>& annotations, Pair p) {
  if (annotations.empty()) return p;
  Value content = nodes::seqOf(nodes::seq(std::move(annotations)), std::move(p.node));
  annotations.clear();
  return {nodes::tagged(constants().annotated, std::move(content)), nodes::listOf(constants().tag, std::move(p.layout))};
}

// Tells an '@' annotation from an '@' value: before a separator, closer or bar the identifier is
// itself the value.
bool beginsValue(TokenKind k) {
  switch (k) {
    case TokenKind::Word: case TokenKind::String: case TokenKind::Int: case TokenKind::Decimal:
    case TokenKind::Float: case TokenKind::Temporal: case TokenKind::Symbol: case TokenKind::At:
    case TokenKind::Arrow: case TokenKind::Hash: case TokenKind::Tilde: case TokenKind::Bang:
    case TokenKind::Caret: case TokenKind::OpenBrace: case TokenKind::OpenBracket:
      return true;
    default:
      return false;
  }
}

bool isSepOrComment(const Token& t) { return t.kind == TokenKind::Sep || t.kind == TokenKind::Comment; }

class Parser {
 public:
  explicit Parser(const Points& points) : _t(points) {}

  // A lexical error anywhere in the text is raised before any error of its structure.
  Value run() {
    try {
      return read();
    } catch (...) {
      // If finish() throws, its error replaces the one caught; otherwise the structural error goes
      // on.
      _t.finish();
      throw;
    }
  }

 private:
  Value read() {
    skipSeparators();
    Value version, label;
    if (tok().kind == TokenKind::Percent) {
      const Token& h = tok();
      if (h.text != "velto") failAt("invalid header", h.offset);
      const Token& v = _t.peek(_c + 1);
      if (v.kind != TokenKind::Int) failAt("header needs version", v.offset);
      version = itemAtText(v.node);
      _c += 2;
      if (tok().kind == TokenKind::Word) {
        label = readText(tok().text);
        ++_c;
      }
      if (tok().kind != TokenKind::Sep && tok().kind != TokenKind::Eof) failAt("header needs separator", tok().offset);
      skipSeparators();
    }
    push(FrameKind::Root, "", true);
    Pair root = loop();
    return Value::list({version, label, Value::list({root.node, root.layout}), textList(_leading)});
  }

  // An int node keeps its digits as text at index 1, and the version is stored as that text.
  static Value itemAtText(const Value& intNode) { return intNode.items()[1]; }

  const Token& tok() { return _t.peek(_c); }

  // Runs before the root frame exists, so comments before or after the header, up to the first
  // key, go to `_leading` and not to an entry.
  void skipSeparators() {
    while (isSepOrComment(tok())) {
      if (tok().kind == TokenKind::Comment) _leading.push_back(tok().text);
      ++_c;
    }
  }

  // Frames above the top are kept with their buffers and reused by the next push.
  void push(FrameKind kind, std::string_view key, bool annotationsAllowed) {
    // Growing the stack may move every frame, so a Frame& taken before a push must not be used
    // after it; value() calls top() again for that reason.
    if (_depth == _stack.size()) _stack.emplace_back();
    Frame& f = _stack[_depth++];
    f.kind = kind;
    f.key.assign(key);
    f.annotationsAllowed = annotationsAllowed;
    f.state = kind == FrameKind::Table ? State::Header : State::Start;
    f.separatorDue = false;
    f.lastEndLine = 0;
    f.entries.clear();
    f.keyRecords.clear();
    f.items.clear();
    f.itemComments.clear();
    f.rows.clear();
    f.headers.clear();
    f.annotations.clear();
    f.pending.clear();
  }
  // Only the depth shrinks. The popped frame's contents stay in place until the next push reuses
  // them.
  void pop() { --_depth; }
  Frame& top() { return _stack[_depth - 1]; }

  // Serves map keys and table headers. A reserved word such as null is a key only when quoted.
  std::string keyOf(const Token& t) {
    if (t.kind != TokenKind::String && t.kind != TokenKind::Word) failAt("expected text key", t.offset);
    if (t.kind == TokenKind::Word && f_tx_reserved(t.text)) failAt("reserved bare key", t.offset);
    return t.text;
  }

  // The second place of the least key written twice fails.
  static void checkUnique(std::vector<std::pair<std::string, int64_t>>& records) {
    if (records.size() <= 16) {  // few keys: compare each with those before it
      const std::pair<std::string, int64_t>* least = nullptr;
      for (size_t i = 1; i < records.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
          if (records[j].first != records[i].first) continue;
          // The first repeat of its key: any later one has an earlier repeat before it.
          bool first = true;
          for (size_t k = j + 1; k < i && first; ++k) first = records[k].first != records[i].first;
          // For keys b, a, b, a, a this first picks the second b, then the second a because a < b;
          // the third a is not a first repeat, so the second a is reported.
          if (first && (!least || records[i].first < least->first)) least = &records[i];
          break;
        }
      }
      if (least) failAt("duplicate map key", least->second);
      return;
    }
    // The sort must be stable: equal keys keep their written order, so the first equal neighbours
    // are the least repeated key and its second place, the same answer as the short path gives.
    std::stable_sort(records.begin(), records.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 1; i < records.size(); ++i) {
      if (records[i].first == records[i - 1].first) failAt("duplicate map key", records[i].second);
    }
  }

  void attachComment(Frame& f, const Token& t) {
    // structural() clears `separatorDue` only after this call, so a comment directly after a value
    // on its last line belongs to that value. Once a separator has passed, the comment waits for
    // what follows.
    if (f.separatorDue && t.line == f.lastEndLine) {
      if ((f.kind == FrameKind::Root || f.kind == FrameKind::Map) && !f.entries.empty()) {
        auto& last = f.entries.back();
        if (!last.trailing) last.trailing = t.text;
        else f.pending.push_back(t.text);
        return;
      }
      if (f.kind == FrameKind::Seq && !f.items.empty()) {
        // Sequence items and table rows have a single comment list, so a same-line comment lands
        // behind those written before the item.
        f.itemComments.back().push_back(t.text);
        return;
      }
      if (f.kind == FrameKind::Table && !f.rows.empty()) {
        f.rows.back().second.push_back(t.text);
        return;
      }
    }
    f.pending.push_back(t.text);
  }

  void finishRow(Frame& f, const Token& end) {
    // Cells are matched to headers by position, so three headers with two cells fail at the token
    // that ends the row.
    if (f.items.size() != f.headers.size()) failAt("wrong table cell count", end.offset);
    std::vector<EntryRecord> cells;
    cells.reserve(f.headers.size());
    // The row becomes a map keyed by the headers. It needs no checkUnique, as table() has already
    // refused repeated headers.
    for (size_t k = 0; k < f.headers.size(); ++k) cells.push_back({f.headers[k], std::move(f.items[k]), {}, std::nullopt});
    f.rows.emplace_back(mapWrap(cells, {}, false, _texts), std::move(f.pending));
    f.pending.clear();
    f.items.clear();
    f.state = State::Between;
  }

  // Attaches a completed value to the frames above it.
  void complete(Pair p, int64_t endLine) {
    for (;;) {
      Frame& g = top();
      // Annotations written after an extension's name sit in its frame and wrap the inner value;
      // those before the '!' sit in the frame below and wrap the whole extension on the next turn.
      p = annotate(g.annotations, std::move(p));
      // An extension takes exactly one value, so it closes at once and the wrapped result moves
      // down. In `!a !b 5` the 5 is wrapped by b, then by a, before a container receives it.
      if (g.kind == FrameKind::Ext) {
        Value content = nodes::seqOf(readTextNode(g.key), std::move(p.node));
        p = {nodes::tagged(constants().extension, std::move(content)), nodes::listOf(constants().tag, std::move(p.layout))};
        pop();
        continue;
      }
      if (g.kind == FrameKind::Root || g.kind == FrameKind::Map) {
        g.entries.push_back({std::move(g.key), std::move(p), std::move(g.pending), std::nullopt});
        g.pending.clear();
        g.state = State::Start;
      } else if (g.kind == FrameKind::Seq) {
        g.items.push_back(std::move(p));
        g.itemComments.push_back(std::move(g.pending));
        g.pending.clear();
        g.state = State::Start;
      } else {
        g.items.push_back(std::move(p));
        // Cells follow each other without separators; the row state does not look at
        // `separatorDue`.
        g.state = State::Row;
      }
      g.separatorDue = true;
      g.lastEndLine = endLine;
      return;
    }
  }

  // One step in a structural position; returns true when the root closed.
  bool structural(Frame& f, const Token& t, Pair& root) {
    if (isSepOrComment(t)) {
      // The first separator or comment ends the header line, even when no header was read.
      if (f.kind == FrameKind::Table && f.state == State::Header) f.state = State::Between;
      if (f.kind == FrameKind::Table && f.state == State::Row) {
        finishRow(f, t);
        // Kept set just long enough for attachComment to give a comment on the last cell's line to
        // the row just finished.
        f.separatorDue = true;
      }
      if (t.kind == TokenKind::Comment) attachComment(f, t);
      f.separatorDue = false;
      ++_c;
      return false;
    }
    switch (f.kind) {
      case FrameKind::Root:
      case FrameKind::Map: {
        if (t.kind == TokenKind::Eof || t.kind == TokenKind::CloseBrace) {
          // The root ends only at the end of the text and a map only at '}'. An open map at the
          // end, or a stray '}' at the root, makes the two sides differ.
          bool matches = (f.kind == FrameKind::Root) == (t.kind == TokenKind::Eof);
          if (!matches) failAt("unclosed or unmatched map", t.offset);
          // Checked at the close, over all keys, because the error names the least repeated key
          // and not the first repeat in the text.
          checkUnique(f.keyRecords);
          Pair p = mapWrap(f.entries, f.pending, true, _texts);
          bool isRoot = f.kind == FrameKind::Root;
          // The pop must come before complete(), which attaches to whatever frame is then on top.
          pop();
          if (isRoot) {
            root = std::move(p);
            return true;
          }
          ++_c;
          complete(std::move(p), t.endLine);
          return false;
        }
        if (f.separatorDue) failAt("map pairs need separator", t.offset);
        f.key = keyOf(t);
        f.keyRecords.emplace_back(f.key, t.offset);
        f.state = State::Value;
        ++_c;
        return false;
      }
      case FrameKind::Seq: {
        if (t.kind == TokenKind::CloseBracket) {
          Pair p = seqWrap(f.items, f.itemComments, f.pending, nullptr);
          pop();
          ++_c;
          complete(std::move(p), t.endLine);
          return false;
        }
        if (f.separatorDue) failAt("sequence items need separator", t.offset);
        // No token is consumed: the next turn of the loop hands the same one to value().
        f.state = State::Value;
        return false;
      }
      default:
        table(f, t);
        return false;
    }
  }

  void table(Frame& f, const Token& t) {
    if (f.state == State::Header) {
      if (t.kind == TokenKind::CloseBracket) {
        // The bracket is left in place and closes the table on the next step, so a table may have
        // headers and no rows.
        f.state = State::Between;
        return;
      }
      std::string name = keyOf(t);
      if (std::find(f.headers.begin(), f.headers.end(), name) != f.headers.end()) failAt("duplicate table header", t.offset);
      f.headers.push_back(std::move(name));
      ++_c;
      return;
    }
    if (f.state == State::Row) {
      if (t.kind == TokenKind::CloseBracket) {
        finishRow(f, t);
        // finishRow leaves the state at Between, where the same bracket is read again as the
        // table's end.
        return;
      }
      if (t.kind == TokenKind::Bar) failAt("table rows need separator", t.offset);
      f.state = State::Value;
      return;
    }
    if (t.kind == TokenKind::CloseBracket) {
      std::vector<Pair> rows;
      std::vector<Comments> comments;
      for (auto& r : f.rows) {
        rows.push_back(std::move(r.first));
        comments.push_back(std::move(r.second));
      }
      Pair p = seqWrap(rows, comments, f.pending, &f.headers);
      pop();
      ++_c;
      complete(std::move(p), t.endLine);
      return;
    }
    if (t.kind == TokenKind::Bar) {
      f.state = State::Row;
      ++_c;
      return;
    }
    failAt("expected table row", t.offset);
  }

  void value(Frame& f, const Token& t) {
    // A bare word that is not reserved is never a value here but an annotation. The state stays
    // Value, so `red big 5` collects two annotations and then the 5.
    if (t.kind == TokenKind::Word && !f_tx_reserved(t.text)) {
      f.annotations.push_back(nodes::tagged(constants().symbol, nodes::text(_texts.get(t.text))));
      ++_c;
      return;
    }
    if (t.kind == TokenKind::At && f.annotationsAllowed && beginsValue(_t.peek(_c + 1).kind)) {
      f.annotations.push_back(nodes::tagged(constants().identifier, readTextNode(t.text)));
      ++_c;
      return;
    }
    if (t.kind == TokenKind::OpenBrace || t.kind == TokenKind::OpenBracket || t.kind == TokenKind::Bang) {
      // `_depth` counts the root, and extensions count like brackets, so at most kTextDepthLimit
      // frames are ever open.
      if (_depth >= kTextDepthLimit) failAt("text depth limit", t.offset);
      ++_c;
      if (t.kind == TokenKind::OpenBrace) {
        push(FrameKind::Map, "", true);
      } else if (t.kind == TokenKind::Bang) {
        // The '@' rule is inherited: in a table cell, `!x @a` takes @a as the extension's value
        // whatever follows.
        push(FrameKind::Ext, t.text, f.annotationsAllowed);
      } else {
        Comments collected;
        // Separators are skipped before the kind is known, so the bar that makes a table may stand
        // on a later line. In a sequence the comments found here go to the first item.
        while (isSepOrComment(tok())) {
          if (tok().kind == TokenKind::Comment) collected.push_back(tok().text);
          ++_c;
        }
        if (tok().kind == TokenKind::Bar) {
          ++_c;
          push(FrameKind::Table, "", false);
        } else {
          push(FrameKind::Seq, "", true);
          top().pending = std::move(collected);
        }
      }
      return;
    }
    if (t.kind == TokenKind::Caret) {
      int64_t endLine = t.endLine;
      Value n = f_tx_array(_t, _c);
      complete({std::move(n), Value::null()}, endLine);
      return;
    }
    ++_c;
    Value n;
    int64_t endLine = t.endLine;
    switch (t.kind) {
      // Only reserved words get this far, the others having become annotations above. The last
      // branch gives negative infinity.
      case TokenKind::Word:
        if (t.text == "null") n = node::null();
        else if (t.text == "true") n = node::boolean(true);
        else if (t.text == "false") n = node::boolean(false);
        else if (t.text == "nan") n = node::floating("f16", "7e00");
        else if (t.text == "inf") n = node::floating("f16", "7c00");
        else n = node::floating("f16", "fc00");
        break;
      case TokenKind::String: n = readTextNode(t.text); break;
      case TokenKind::Symbol: n = nodes::tagged(constants().symbol, nodes::text(_texts.get(t.text))); break;
      case TokenKind::At: n = nodes::tagged(constants().identifier, readTextNode(t.text)); break;
      // A reference spans two tokens, so its end line comes from the identifier and not from the
      // arrow.
      case TokenKind::Arrow: {
        const Token& at = tok();
        if (at.kind != TokenKind::At) failAt("reference needs identifier", at.offset);
        n = nodes::tagged(constants().reference, readTextNode(at.text));
        endLine = at.endLine;
        ++_c;
        break;
      }
      case TokenKind::Int: case TokenKind::Decimal: case TokenKind::Float: case TokenKind::Temporal:
      case TokenKind::Hash: case TokenKind::Tilde:
        n = t.node;
        break;
      // Separators and closers land here too, so a key or annotation must have its value before
      // the next separator.
      default:
        failAt("expected value", t.offset);
    }
    complete({std::move(n), Value::null()}, endLine);
  }

  Pair loop() {
    Pair root;
    for (;;) {
      // `_c` is not reset by this: it goes on counting tokens from the start of the text.
      _t.drop(_c);
      Frame& f = top();
      const Token& t = tok();
      // An extension has no structural position of its own, so its frame always reads a value.
      if (f.kind != FrameKind::Ext && f.state != State::Value) {
        if (structural(f, t, root)) return root;
      } else {
        value(f, t);
      }
    }
  }

  TokenStream _t;
  size_t _c = 0;
  std::vector<Frame> _stack;
  // Number of frames in use; `_stack` itself never shrinks.
  size_t _depth = 0;
  nodes::SharedTexts _texts;
  Comments _leading;
};

}  // namespace

Value f_tx_parse(std::string_view text) {
  Points points = utf8Points(text);
  return Parser(points).run();
}

}  // namespace programs::text
