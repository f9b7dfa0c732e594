#pragma once

#include "../../../hollet_store/tests/support/run_task.hpp"

namespace oskel::testing {
using hollet::test::run;
}
