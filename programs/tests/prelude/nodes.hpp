#pragma once

// The node builders moved to the shared test support; this header keeps old includes working.

#include "support/nodes.hpp"
