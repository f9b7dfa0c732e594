#include "velto_present/picture/scene.hpp"

#include <mutex>
#include <unordered_map>

#include "programs/render/graphic_draw.hpp"
#include "programs/runtime/node.hpp"

namespace present {
namespace {

// The "draw list" association: scene identity to the scene itself and its list. The runtime has
// no weak references, so the cache holds the scene and drops an entry once the cache's reference
// is the only one left; holding it also keeps the identity from being reused while cached.
struct Drawn {
    Value scene;
    Value list;
};

struct DrawnCache {
    std::mutex lock;
    std::unordered_map<const void*, Drawn> entries;

    void prune() {
        for (auto it = entries.begin(); it != entries.end();) {
            if (it->second.scene.heldOnce()) {
                it = entries.erase(it);
            } else {
                ++it;
            }
        }
    }
};

DrawnCache& drawn() {
    static DrawnCache cache;
    return cache;
}

}  // namespace

Value drawScene(const Value& scene) {
    namespace pn = programs::node;
    return programs::render::graphic_draw::run(Value::list({Value::text("draw"), scene, pn::map({})}));
}

Value drawSceneOnce(const Value& scene) {
    const void* key = scene.identity();
    if (key == nullptr) return drawScene(scene);
    DrawnCache& cache = drawn();
    {
        std::lock_guard guard(cache.lock);
        cache.prune();
        if (const auto found = cache.entries.find(key); found != cache.entries.end()) return found->second.list;
    }
    Value list = drawScene(scene);
    std::lock_guard guard(cache.lock);
    cache.entries.insert_or_assign(key, Drawn{scene, list});
    return list;
}

namespace detail {

std::size_t drawnCount() {
    DrawnCache& cache = drawn();
    std::lock_guard guard(cache.lock);
    cache.prune();
    return cache.entries.size();
}

}  // namespace detail

}  // namespace present
