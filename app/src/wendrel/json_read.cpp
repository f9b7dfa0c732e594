#include "wendrel/json_builder.hpp"
