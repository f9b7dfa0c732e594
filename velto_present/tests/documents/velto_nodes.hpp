/*
 * Turns a parsed Velto value into a program node tree by one recursive function that switches on
 * the value's kind. Scalars and containers map to the matching node, while kinds with no plain
 * node of their own become a tag over a text or a short sequence. Containers, annotations,
 * extensions and tagged values recurse into their contents, so the depth of recursion follows the
 * nesting of the value.
 */
#pragma once

// Test bridge: a parsed Velto value as a program node tree, built the way the text program reads
// the same text (symbols, identifiers, references, timestamps, hashes and annotations as tagged
// nodes; decimals as tag 4 over [exponent, mantissa]).

#include <cstdint>
#include <cstring>
#include <string>

#include "programs/runtime/node.hpp"
#include "velto/velto.hpp"

namespace present::testing {

// Builds a new tree and leaves the input untouched. Sequence items and map entries keep their
// order.
inline programs::Value nodeOf(const velto::VValue& value) {
  namespace node = programs::node;
  using velto::VKind;
  switch (value.kind()) {
    case VKind::null: return node::null();
    case VKind::boolean: return node::boolean(value.as<velto::VBool>()->value());
    case VKind::integer: return node::integer(value.as<velto::VInt>()->value());
    // The number travels as its bit pattern, so no rounding through decimal text can occur. For
    // 1.0 the text is 3ff0000000000000, padded to 16 digits; the buffer has one more place for the
    // terminator.
    case VKind::floating: {
      const double d = value.as<velto::VFloat>()->value();
      std::uint64_t bits = 0;
      std::memcpy(&bits, &d, sizeof bits);
      char hex[17];
      std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(bits));
      return node::floating("f64", hex);
    }
    case VKind::decimal: {
      auto* d = value.as<velto::VDecimal>();
      // The exponent comes first: 1.5 held as mantissa 15 and exponent -1 becomes [-1, 15].
      return node::tagged("4", node::seq({node::integer(d->exponent()), node::integer(d->mantissa())}));
    }
    case VKind::text: return node::text(value.as<velto::VText>()->value());
    case VKind::bytes: return node::bytes(value.as<velto::VBytes>()->value());
    case VKind::seq: {
      programs::List items;
      for (const auto& item : value.as<velto::VSeq>()->items()) items.push_back(nodeOf(*item));
      return node::seq(std::move(items));
    }
    case VKind::map: {
      programs::List pairs;
      for (const auto& e : value.as<velto::VMap>()->entries())
        pairs.push_back(node::pair(node::text(e.key()), nodeOf(*e.value())));
      return node::map(std::move(pairs));
    }
    case VKind::symbol: return node::tagged("70100", node::text(value.as<velto::VSymbol>()->name()));
    case VKind::identifier: return node::tagged("70102", node::text(value.as<velto::VIdentifier>()->name()));
    case VKind::reference: return node::tagged("70103", node::text(value.as<velto::VReference>()->name()));
    case VKind::hash: {
      auto* h = value.as<velto::VHash>();
      return node::tagged("70104", node::seq({node::text(h->algorithm()), node::bytes(h->digest())}));
    }
    case VKind::timestamp: return node::tagged("70106", node::text(value.as<velto::VTimestamp>()->text()));
    case VKind::extension: {
      auto* x = value.as<velto::VExtension>();
      return node::tagged("70105", node::seq({node::text(x->name()), nodeOf(*x->value())}));
    }
    // Yields a two-part sequence, the list of annotations and then the value. Each annotation gets
    // the same tag as a free-standing symbol or identifier, so both read alike.
    case VKind::annotated: {
      auto* a = value.as<velto::VAnnotated>();
      programs::List annotations;
      for (const auto& annotation : a->annotations())
        annotations.push_back(node::tagged(annotation.isSymbol() ? "70100" : "70102", node::text(annotation.name())));
      return node::tagged("70101", node::seq({node::seq(std::move(annotations)), nodeOf(*a->value())}));
    }
    case VKind::tagged: {
      auto* t = value.as<velto::VTagged>();
      return node::tagged(t->tag().get_str(), nodeOf(*t->value()));
    }
  }
  // Reached only when kind() matches none of the cases; a kind added to the library without a case
  // here would come out as null.
  return node::null();
}

}  // namespace present::testing
