/*
 * Reads parsed Velto values for tests with little ceremony. Most readers go through bare, so
 * annotations do not get in the way, and then cast to the expected kind. Some throw on a mismatch
 * and others return an empty result, which decides whether a test aborts or merely fails a
 * comparison. Results returned by reference point into the parsed document and are valid only
 * while it lives.
 */
#pragma once

// Small readers over parsed Velto values for the built-in text tests.

#include <stdexcept>
#include <string>
#include <vector>

#include "velto/velto.hpp"

namespace present::testing {

// Peels annotation layers in a loop, so an annotated value inside another annotation is reached as
// well. An unannotated value comes back as itself.
inline const velto::VValue& bare(const velto::VValue& value) {
  const velto::VValue* v = &value;
  while (auto* a = v->as<velto::VAnnotated>()) v = a->value().get();
  return *v;
}

inline const velto::VMap& mapOf(const velto::VValue& value) {
  auto* m = bare(value).as<velto::VMap>();
  if (!m) throw std::runtime_error("not a map: " + velto::formatValue(value));
  return *m;
}

inline const std::vector<velto::VValuePtr>& itemsOf(const velto::VValue& value) {
  auto* s = bare(value).as<velto::VSeq>();
  if (!s) throw std::runtime_error("not a sequence: " + velto::formatValue(value));
  return s->items();
}

// Throws both when the value is no map and when the key is missing, so nested calls stop at the
// first wrong step.
inline const velto::VValue& at(const velto::VValue& value, const std::string& key) {
  auto* v = mapOf(value).find(key);
  if (!v) throw std::runtime_error("no member " + key);
  return *v;
}

// Unlike at, a value that is no map simply has no members.
inline bool has(const velto::VValue& value, const std::string& key) {
  auto* m = bare(value).as<velto::VMap>();
  return m && m->find(key);
}

inline std::vector<std::string> keysOf(const velto::VValue& value) {
  std::vector<std::string> keys;
  for (const auto& e : mapOf(value).entries()) keys.push_back(e.key());
  return keys;
}

/// The name of a symbol, or "" for any other value.
inline std::string symbolOf(const velto::VValue& value) {
  // The empty string lets a caller compare against a name without first checking the kind.
  auto* s = bare(value).as<velto::VSymbol>();
  return s ? s->name() : std::string();
}

inline std::string textOf(const velto::VValue& value) {
  auto* t = bare(value).as<velto::VText>();
  if (!t) throw std::runtime_error("not a text: " + velto::formatValue(value));
  return t->value();
}

inline std::vector<std::string> symbolsOf(const velto::VValue& value) {
  std::vector<std::string> names;
  for (const auto& item : itemsOf(value)) names.push_back(symbolOf(*item));
  return names;
}

/// The identifier annotations of the outermost layer.
inline std::vector<std::string> identifiersOf(const velto::VValue& value) {
  // bare must not be applied here, as it would remove the layer being read. Symbol annotations are
  // skipped.
  std::vector<std::string> names;
  if (auto* a = value.as<velto::VAnnotated>())
    for (const auto& annotation : a->annotations())
      if (!annotation.isSymbol()) names.push_back(annotation.name());
  return names;
}

inline std::string written(const velto::VValue& value) { return velto::formatValue(value); }

}  // namespace present::testing
