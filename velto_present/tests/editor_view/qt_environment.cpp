// One application object for every test of this folder.
#include "support/qt_environment.hpp"

namespace {

::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new oskel::testing::QtEnvironment("velto_present_editor_view_tests"));

}  // namespace
