/*
 * Registers a googletest environment, owned by googletest, whose teardown deletes the current
 * application object; with none, the delete does nothing.
 */
#include "support/run_task.hpp"

#include <gtest/gtest.h>

namespace hollet::test {

namespace {
class ApplicationEnd : public ::testing::Environment {
public:
    void TearDown() override { delete QCoreApplication::instance(); }
};
} // namespace

void deleteApplicationAfterTests() { ::testing::AddGlobalTestEnvironment(new ApplicationEnd); }

} // namespace hollet::test
