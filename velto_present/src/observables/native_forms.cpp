#include "native_forms.hpp"

#include <array>
#include <mutex>

#include "programs/runtime/exchange.hpp"

namespace present::detail {
namespace {

using programs::Value;

// Host lists are never changed in place and the programs never change what they are given,
// so a remembered pair stays each other's conversion. Each pair holds both values: no other
// list can come to live at a remembered address.
struct Remembered {
    static constexpr std::size_t kKept = 4;
    std::mutex lock;
    std::array<std::pair<Value, Value>, kKept> pairs;
    std::size_t next = 0;
};

Remembered& remembered() {
    static Remembered table;
    return table;
}

}  // namespace

Value nativeForm(const Value& host) {
    if (host.isList()) {
        Remembered& table = remembered();
        std::lock_guard<std::mutex> guard(table.lock);
        for (const auto& [h, native] : table.pairs) {
            if (h.isList() && h.identity() == host.identity()) return native;
        }
    }
    return programs::toNative(host);
}

void rememberNative(const Value& host, const Value& native) {
    if (!host.isList()) return;
    Remembered& table = remembered();
    std::lock_guard<std::mutex> guard(table.lock);
    table.pairs[table.next] = {host, native};
    table.next = (table.next + 1) % Remembered::kKept;
}

}  // namespace present::detail
