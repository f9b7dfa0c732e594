// One application object for every test of this folder; the shadows' blurs end before it goes, as in the program.
#include "support/qt_environment.hpp"
#include "ui/chrome/chrome_shadow.hpp"

namespace {

::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new oskel::testing::QtEnvironment("app_ui_tests", oskel::endChromeShadows));

}  // namespace
