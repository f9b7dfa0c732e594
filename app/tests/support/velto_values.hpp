/*
 * Wraps plain C++ values in the shared pointers Velto uses, so a test can nest them into a
 * document in one expression, with `seq` and `map` taking the results of the other builders.
 */
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <velto/value.hpp>

// Short builders of Velto values for tests.
namespace oskel::testing {

inline velto::VValuePtr null() { return velto::VNull::instance(); }
inline velto::VValuePtr boolean(bool value) { return velto::VBool::of(value); }
inline velto::VValuePtr integer(std::int64_t value) { return std::make_shared<velto::VInt>(value); }
inline velto::VValuePtr floating(double value) { return std::make_shared<velto::VFloat>(value); }
inline velto::VValuePtr text(std::string value) { return std::make_shared<velto::VText>(std::move(value)); }
inline velto::VValuePtr seq(std::vector<velto::VValuePtr> items) { return std::make_shared<velto::VSeq>(std::move(items)); }
// Returns the concrete map type, not the general value pointer, so tests can use map members
// without a cast. Entries keep the order given, and repeated keys are passed on unmerged.
inline std::shared_ptr<const velto::VMap> map(std::initializer_list<std::pair<std::string, velto::VValuePtr>> entries) {
    std::vector<velto::MapEntry> out;
    for (const auto& [key, value] : entries) out.emplace_back(key, value);
    return std::make_shared<velto::VMap>(std::move(out));
}

}  // namespace oskel::testing
