#include "picture_fixtures.hpp"

namespace {
::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new present::picture_test::QtEnvironment());
}  // namespace
