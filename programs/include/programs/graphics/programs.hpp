#pragma once

// The entries of the graphics and motion programs, for the vocabulary dispatcher.

#include "programs/graphics/animation.hpp"
#include "programs/graphics/graphic.hpp"
