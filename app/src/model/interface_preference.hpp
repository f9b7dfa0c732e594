#pragma once

#include <optional>

#include <hollet_store/value/value.hpp>

namespace oskel {

enum class InterfaceTheme { light, dark, system };

/// The interface settings that outlive a run.
struct InterfacePreference {
    bool dockMinimised = true;
    InterfaceTheme theme = InterfaceTheme::system;

    InterfacePreference copyWith(std::optional<bool> newDockMinimised,
                                 std::optional<InterfaceTheme> newTheme = std::nullopt) const;
    hollet::VValue toVelto() const;
    /// Never fails: anything malformed reads as its default.
    static InterfacePreference fromVelto(const hollet::VValue& value);
};

}  // namespace oskel
