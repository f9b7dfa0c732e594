#pragma once

// A figure's graphic scene turned into its drawing list by the graphic drawing program, once per
// scene node object.

#include <cstddef>

#include "programs/runtime/value.hpp"

namespace present {

using programs::Value;

/// The drawing list of a scene node: the graphic drawing program's answer to ["draw", scene, {}].
/// Errors of the program (such as "graphic-draw: a scene is a map") reach the caller.
Value drawScene(const Value& scene);

/// `drawScene`, run at most once per scene node object: the list is kept for as long as the scene
/// object is held elsewhere, and dropped with it. Equal but distinct scene objects are drawn apart.
Value drawSceneOnce(const Value& scene);

namespace detail {
/// The number of scenes the drawing cache holds after dropping those nothing else holds.
std::size_t drawnCount();
}  // namespace detail

}  // namespace present
