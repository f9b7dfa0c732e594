/*
 * Answers a request list of op, scene and optional context with the entries of a drawing or a
 * transcript. The request is checked first, then the scene state and the walk over its items are
 * built once and passed to whichever op was asked for. Matters the op could not settle gather in
 * facts and go out as undecided.
 */
#include "programs/render/graphic_draw.hpp"

#include "render/graphic_scene.hpp"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "programs/prelude/prelude.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/exchange.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/primitives.hpp"

namespace programs::render::graphic_draw {

using namespace detail;
using prelude::f_pg_unwrap;

Value f_graphic_draw(const Value& request) {
    const Value op = r_get(request, Value::integer(0));
    const bool draw = op.isText() && op.asText() == "draw";
    r_assert(Value::boolean(draw || (op.isText() && op.asText() == "transcript")),
             Value::text("graphic-draw: the op is draw or transcript"));
    const Value scene = f_pg_unwrap(r_get(request, Value::integer(1)));
    r_assert(Value::boolean(isMap(scene)), Value::text("graphic-draw: a scene is a map"));
    // The context may be left out, but when given it must be a map.
    if (r_length(request).asSmall() > 2) {
        r_assert(Value::boolean(isMap(f_pg_unwrap(r_get(request, Value::integer(2))))),
                 Value::text("graphic-draw: a context is a map"));
    }
    const SceneState state = f_gd_scene_state(scene);
    const std::vector<Item> walk = f_gd_items(scene);
    List facts;
    MapBuilder answer;
    if (draw) {
        answer.add("space", f_gd_space(state));
        answer.add("entries", f_gd_draw(state, walk, facts));
    } else {
        answer.add("entries", f_gd_transcript(state, walk, facts));
    }
    // The list is moved away here, so this has to follow the calls that fill it.
    return answer.add("undecided", node::seq(std::move(facts))).done();
}

Value run(const Value& request) { return programs::run(f_graphic_draw, request); }

}  // namespace programs::render::graphic_draw
