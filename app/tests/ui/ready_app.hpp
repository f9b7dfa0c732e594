// The application's window over a store, shown and ready, as a person meets it.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "app/oskel_app.hpp"
#include "storage/local_oskel_store.hpp"
#include "support/spin.hpp"

namespace oskel::testing {

/// The window over `store` at 1000 × 700, once it shows the board.
inline std::unique_ptr<OskelApp> readyApp(std::shared_ptr<LocalOskelStore> store) {
    auto app = std::make_unique<OskelApp>(std::move(store));
    app->resize(1000, 700);
    app->show();
    EXPECT_TRUE(spinUntil([&] { return app->ready(); }));
    return app;
}

}  // namespace oskel::testing
