// One corpus through the text program and the Velto library: every text both accept reads to the
// same value; where the writers are meant to agree, they write the same text.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "programs/codec/codec.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/primitives.hpp"
#include "programs/text/text_program.hpp"
#include "show.hpp"
#include "text/node_read.hpp"
#include "text/numbers.hpp"
#include "velto/text.hpp"

namespace programs::text {
namespace {

using testing::show;

Value bytesNode(const velto::Bytes& b) { return node::bytes(std::span<const uint8_t>(b.data(), b.size())); }

Value floatNode(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  FloatBits narrow = f_tx_float_node(FloatBits{8, bits});
  return node::floating(floatWidthName(narrow.width), floatHex(narrow));
}

// A Velto library value as a program node tree (iterative over an explicit stack).
Value toNode(const velto::VValuePtr& root) {
  struct Work {
    const velto::VValue* v;
    bool expanded;
  };
  std::vector<Work> stack{{root.get(), false}};
  std::vector<Value> done;
  using K = velto::VKind;
  auto children = [](const velto::VValue* v) {
    std::vector<const velto::VValue*> out;
    if (auto* s = v->as<velto::VSeq>()) {
      for (const auto& i : s->items()) out.push_back(i.get());
    } else if (auto* m = v->as<velto::VMap>()) {
      for (const auto& e : m->entries()) out.push_back(e.value().get());
    } else if (auto* x = v->as<velto::VExtension>()) {
      out.push_back(x->value().get());
    } else if (auto* a = v->as<velto::VAnnotated>()) {
      out.push_back(a->value().get());
    } else if (auto* t = v->as<velto::VTagged>()) {
      out.push_back(t->value().get());
    }
    return out;
  };
  while (!stack.empty()) {
    Work w = stack.back();
    stack.pop_back();
    auto kids = children(w.v);
    if (!w.expanded && !kids.empty()) {
      stack.push_back({w.v, true});
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({*it, false});
      continue;
    }
    List inner(done.end() - long(kids.size()), done.end());
    done.resize(done.size() - kids.size());
    const velto::VValue* v = w.v;
    Value n;
    switch (v->kind()) {
      case K::null: n = node::null(); break;
      case K::boolean: n = node::boolean(v->as<velto::VBool>()->value()); break;
      case K::integer: n = node::integer(v->as<velto::VInt>()->value()); break;
      case K::floating: n = floatNode(v->as<velto::VFloat>()->value()); break;
      case K::decimal: {
        auto* d = v->as<velto::VDecimal>();
        n = node::tagged("4", node::seq({node::integer(d->exponent()), node::integer(d->mantissa())}));
        break;
      }
      case K::text: n = node::text(v->as<velto::VText>()->value()); break;
      case K::bytes: n = bytesNode(v->as<velto::VBytes>()->value()); break;
      case K::seq: n = node::seq(std::move(inner)); break;
      case K::map: {
        List pairs;
        const auto& entries = v->as<velto::VMap>()->entries();
        for (size_t i = 0; i < entries.size(); ++i) pairs.push_back(node::pair(node::text(entries[i].key()), inner[i]));
        n = node::map(std::move(pairs));
        break;
      }
      case K::symbol: n = node::tagged("70100", node::text(v->as<velto::VSymbol>()->name())); break;
      case K::identifier: n = node::tagged("70102", node::text(v->as<velto::VIdentifier>()->name())); break;
      case K::reference: n = node::tagged("70103", node::text(v->as<velto::VReference>()->name())); break;
      case K::hash: {
        auto* h = v->as<velto::VHash>();
        n = node::tagged("70104", node::seq({node::text(h->algorithm()), bytesNode(h->digest())}));
        break;
      }
      case K::timestamp: n = node::tagged("70106", node::text(v->as<velto::VTimestamp>()->text())); break;
      case K::extension: {
        auto* x = v->as<velto::VExtension>();
        n = node::tagged("70105", node::seq({node::text(x->name()), inner[0]}));
        break;
      }
      case K::annotated: {
        List anns;
        for (const auto& a : v->as<velto::VAnnotated>()->annotations()) {
          anns.push_back(node::tagged(a.isSymbol() ? "70100" : "70102", node::text(a.name())));
        }
        n = node::tagged("70101", node::seq({node::seq(std::move(anns)), inner[0]}));
        break;
      }
      case K::tagged: n = node::tagged(v->as<velto::VTagged>()->tag().get_str(), inner[0]); break;
    }
    done.push_back(std::move(n));
  }
  return done.back();
}

struct Entry {
  const char* text;
  bool writersAgree;  // the two canonical writers give the same text for the value
};

// Both readers accept these.
const Entry kShared[] = {
    {"a 1\nb -2\nc 123456789012345678901234567890", true},
    {"t \"x\\ty\\\"z\\\\\"\nu \"\"", true},
    {"s [1, 2, 3]\nm { b 1, a 2 }", true},
    {"n null\nt true\nf false", true},
    {"d 1.50\ne 2.5e-3\nf 1E+3\ng -0.0", true},
    {"f 1.5f\ng 0.1f\nh -0.0f\ni 1e400f\nj 1.0f", true},
    {"s :sym\ni @ident\nr -> @ref", true},
    {"h #sha256:00ff\nb ~hex:ABcd\nc ~b64:AQID", true},
    {"d 2024-01-15\nt 2024-01-15T10:30:05Z\nm 2024-01", true},
    {"x !ext 5\ny tag @n 1", true},
    {"%velto 0 app/x\n-- lead\n\na 1 -- trailing\n-- before\nb [\n  1\n  2\n]", false},  // the library keeps comments in its values
    {"t [\n  | a b\n  | 1 2\n  | 3 4\n]", true},
    {"deep { a { b { c [ [ [ 1 ] ] ] } } }", true},
    {"\"quoted key\" 1\n\"null\" 2", false},  // the library does not align keys
    {"n nan\nneg -inf\np inf", false},  // nor here
    {"k \"line\nbreak\"\nz [\"p\nq\"]", false},  // the library escapes line feeds
    {"\xc3\xa9t\xc3\xa9 \"\xe2\x82\xac\"\n\xf0\x9d\x90\x80 1\n\xef\xbd\x81 2", false},  // UTF-16 key order there
    {"long [\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\", 1]\nfits [1, 2]", true},
    {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa 1\nb 2", true},
    {"rows [{ a 1, b 2 }, { a 3, b \"cccccccccccccccccccccccccccccccccccccccccc\" }]", true},
    // A carriage return inside a comment does not end it.
    {"a 1\n-- note\rb 2\n", true},
    {"a 1 -- x\rb 2\nc 3", false},  // the library keeps the comment, written line by line
    {"a [\n  1 -- one\r2\n  3\n]", true},
};

std::string programCanonical(const Value& node) {
  Value result = Value::list({Value::null(), Value::null(), Value::list({node, Value::null()}), Value::list()});
  return std::string(f_tx_format(result).asText());
}

TEST(VeltoCorpus, SharedTextsReadToTheSameValue) {
  for (const auto& e : kShared) {
    std::string veltoError;
    std::optional<velto::VeltoDocument> doc;
    try {
      doc = velto::parse(e.text);
    } catch (const velto::VeltoException& x) {
      veltoError = x.what();
    }
    Value parsed = f_tx_parse(Value::text(e.text));
    EXPECT_TRUE(doc) << e.text << ": " << veltoError;
    if (!doc) continue;
    Value ours = encoder::f_encode(itemAt(itemAt(parsed, 2), 0));
    Value theirs = encoder::f_encode(toNode(doc->root()));
    EXPECT_EQ(show(theirs), show(ours)) << e.text;
    std::string mine = programCanonical(decoder::f_decode(ours));
    std::string library = velto::formatDocument(velto::VeltoDocument(std::nullopt, doc->root()));
    if (e.writersAgree) EXPECT_EQ(library, mine) << e.text;
    else EXPECT_NE(library, mine) << e.text;
  }
}

// Texts that one reader takes and the other refuses, by design.
TEST(VeltoCorpus, DifferencesByDesign) {
  struct Case {
    const char* text;
    bool velto;
    bool program;
  };
  const Case cases[] = {
      {"a ^u8 [1, 2]", false, true},      // typed arrays are the program's alone
      {"a ^f32:2x1 [1, 2]", false, true},
      {"-- lead\n%velto 0", false, true},  // a comment before the header
      {"a 1f", false, true},              // a float suffix right after the digits
      {"a -0f", false, true},
      // The library's word characters are Unicode 15's letters, numbers and marks; the
      // program's are Unicode 16's letters, marks and decimal digits.
      {"x\xc2\xb2 1", true, false},              // U+00B2, an other number
      {"\xe2\x85\xa7 1", true, false},          // U+2167, a letter number
      {"\xf0\x90\xb5\x90 1", false, true},      // U+10D50, a letter new in Unicode 16
      {"h #sha256:", true, false},               // an empty digest
      // An identifier before another cell annotates it in the library's tables; in the
      // program's it is a cell of its own.
      {"t [\n  | a b\n  | @x 1 2\n]", true, false},
      {"t [\n  | a b c\n  | @x 1 2\n]", false, true},
  };
  for (const auto& c : cases) {
    bool veltoOk = true, programOk = true;
    try {
      velto::parse(c.text);
    } catch (const velto::VeltoException&) {
      veltoOk = false;
    }
    try {
      f_tx_parse(Value::text(c.text));
    } catch (const ProgramError&) {
      programOk = false;
    }
    EXPECT_EQ(veltoOk, c.velto) << c.text;
    EXPECT_EQ(programOk, c.program) << c.text;
  }
}

}  // namespace
}  // namespace programs::text
