// Where the window first opens: its own size where the screen has room, else as much as fits, centred.
#include <gtest/gtest.h>

#include <QRect>

#include "app/oskel_app.hpp"

namespace oskel {
namespace {

TEST(FirstWindow, FitsTheFreeAreaOfTheScreenAtAnyScale) {
    struct Case {
        const char* what;
        QRect available;  // logical pixels
        QSize size;
    };
    const Case cases[] = {
        {"a large screen", QRect(0, 0, 1920, 1050), QSize(1280, 820)},
        {"1600 x 1000 at scale 1", QRect(0, 0, 1600, 1000), QSize(1280, 820)},
        {"1600 x 1000 at scale 2", QRect(0, 0, 800, 500), QSize(760, 450)},
        {"1366 x 768 with a panel", QRect(0, 32, 1366, 736), QSize(1280, 662)},
        {"a second screen to the right, at scale 1.5", QRect(1920, 0, 1280, 720), QSize(1216, 648)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect placed = firstWindowGeometry(c.available);
        EXPECT_EQ(placed.size(), c.size);
        EXPECT_TRUE(c.available.contains(placed));
        EXPECT_LE(std::abs(placed.center().x() - c.available.center().x()), 1);
        EXPECT_LE(std::abs(placed.center().y() - c.available.center().y()), 1);
    }
}

}  // namespace
}  // namespace oskel
