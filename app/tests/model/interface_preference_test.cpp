/*
 * Checks that an interface preference survives being stored and read back, and that stored values
 * of the wrong shape read as the defaults, a minimised dock and the system theme. Writing goes
 * through toVelto and reading through fromVelto, with copyWith making the values under test.
 */
#include "model/interface_preference.hpp"

#include <gtest/gtest.h>

namespace oskel {
namespace {

using namespace hollet;

TEST(InterfacePreference, MalformedPartsFallBackToDefaults) {
    struct Case {
        const char* name;
        VValue stored;
        bool dock;
        InterfaceTheme theme;
    };
    // Types are matched strictly: a theme has to be a symbol in lower case, and the integer 0 does
    // not count as false. A part that fails this falls back instead of raising an error.
    const Case cases[] = {
        {"null", VNull(), true, InterfaceTheme::system},
        {"text", VText("dark"), true, InterfaceTheme::system},
        {"list", VSeq({}), true, InterfaceTheme::system},
        {"theme as text", VMap({{"theme", VText("dark")}}), true, InterfaceTheme::system},
        {"theme in other case", VMap({{"theme", VSymbol("Dark")}}), true, InterfaceTheme::system},
        {"dock as int", VMap({{"dockMinimised", VInt(0)}}), true, InterfaceTheme::system},
        {"both given", VMap({{"dockMinimised", VBool(false)}, {"theme", VSymbol("light")}}), false,
         InterfaceTheme::light},
    };
    for (const Case& c : cases) {
        const InterfacePreference p = InterfacePreference::fromVelto(c.stored);
        EXPECT_EQ(p.dockMinimised, c.dock) << c.name;
        EXPECT_EQ(p.theme, c.theme) << c.name;
    }
}

TEST(InterfacePreference, StoredFormRoundTrips) {
    for (bool dock : {true, false}) {
        for (InterfaceTheme theme : {InterfaceTheme::light, InterfaceTheme::dark, InterfaceTheme::system}) {
            const InterfacePreference p = InterfacePreference{}.copyWith(dock, theme);
            const VValue stored = p.toVelto();
            const VMap& map = *stored.as<VMap>();
            // The four entries are format, v and the two settings; the count catches one that is
            // added or dropped.
            EXPECT_EQ(map.size(), 4u);
            EXPECT_EQ(*map["format"], VValue(VSymbol("oskel-interface")));
            EXPECT_EQ(*map["v"], VValue(VInt(1)));
            const InterfacePreference back = InterfacePreference::fromVelto(stored);
            EXPECT_EQ(back.dockMinimised, dock);
            EXPECT_EQ(back.theme, theme);
        }
    }
    // An absent argument keeps the current value, here the default of true.
    EXPECT_EQ(InterfacePreference{}.copyWith(std::nullopt, InterfaceTheme::dark).dockMinimised, true);
}

}  // namespace
}  // namespace oskel
