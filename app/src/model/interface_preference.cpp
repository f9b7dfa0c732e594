/*
 * Writes the interface settings to a stored map and reads them back. On reading, a field that is
 * missing or of another type keeps its default without affecting the other one.
 */
#include "model/interface_preference.hpp"

#include <array>
#include <string_view>

namespace oskel {
namespace {

// The order must match the enumerators of InterfaceTheme: toVelto uses the theme as an index here,
// and fromVelto casts the index back.
constexpr std::array<std::string_view, 3> kThemes{"light", "dark", "system"};

}  // namespace

InterfacePreference InterfacePreference::copyWith(std::optional<bool> newDockMinimised,
                                                  std::optional<InterfaceTheme> newTheme) const {
    return {newDockMinimised.value_or(dockMinimised), newTheme.value_or(theme)};
}

hollet::VValue InterfacePreference::toVelto() const {
    using namespace hollet;
    return VMap({{"dockMinimised", VBool(dockMinimised)},
                 {"format", VSymbol("oskel-interface")},
                 {"theme", VSymbol(std::string(kThemes[static_cast<std::size_t>(theme)]))},
                 {"v", VInt(1)}});
}

InterfacePreference InterfacePreference::fromVelto(const hollet::VValue& value) {
    using namespace hollet;
    InterfacePreference preference;
    const VMap* map = value.as<VMap>();
    if (map == nullptr) return preference;
    if (const VValue* dock = (*map)["dockMinimised"]) {
        if (const VBool* b = dock->as<VBool>()) preference.dockMinimised = b->value();
    }
    if (const VValue* theme = (*map)["theme"]) {
        if (const VSymbol* s = theme->as<VSymbol>()) {
            // A name outside the table matches nothing, so the default theme stays.
            for (std::size_t i = 0; i < kThemes.size(); ++i) {
                if (kThemes[i] == s->name()) preference.theme = static_cast<InterfaceTheme>(i);
            }
        }
    }
    return preference;
}

}  // namespace oskel
