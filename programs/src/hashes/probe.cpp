// The hash program's entry: dispatch on item 0 of the request.

#include "hashes/digest_values.hpp"
#include "programs/hashes/hashes.hpp"
#include "programs/runtime/exchange.hpp"
#include "programs/runtime/primitives.hpp"

namespace programs::hashes {

namespace {

// Answers one request by comparing its item 0 with a fixed set of operation names and handing the
// remaining items to the matching hash function. The names are built once and shared by all calls,
// and the comparison goes through r_eq on runtime values. Most branches return a single result,
// while the digest and HMAC branches take a list of messages and return a list of results in the
// same order.
struct Operations {
    Value lookup3 = Value::text("lookup3");
    Value lookup3u = Value::text("lookup3u");
    Value combine64 = Value::text("combine64");
    Value pbkdf2 = Value::text("pbkdf2");
    Value base64 = Value::text("base64");
    Value unbase64 = Value::text("unbase64");
    Value digest = Value::text("digest");
};

const Operations& operations() {
    // Built on the first call and kept afterwards, so later requests compare against the same
    // values without constructing them again.
    static const Operations o;
    return o;
}

Value item(const Value& request, std::int64_t i) { return r_get(request, Value::integer(i)); }

bool is(const Value& operation, const Value& name) { return r_eq(operation, name).asBool(); }

}  // namespace

Value f_hs_probe(const Value& request) {
    const Operations& op = operations();
    const Value operation = item(request, 0);
    const bool lookup3 = is(operation, op.lookup3);
    const bool lookup3u = is(operation, op.lookup3u);
    const bool combine64 = is(operation, op.combine64);
    // These three operations get the whole request, operation name included, because
    // f_hs_probe_lookup3 picks its own items from it.
    if (lookup3 || lookup3u || combine64) return f_hs_probe_lookup3(request);
    if (is(operation, op.pbkdf2)) {
        const Value password = item(request, 1), salt = item(request, 2);
        const Value iterations = item(request, 3), length = item(request, 4);
        return f_hs_pbkdf2_sha256(password, salt, iterations, length);
    }
    if (is(operation, op.base64)) return f_hs_base64(item(request, 1));
    if (is(operation, op.unbase64)) return f_hs_unbase64(item(request, 1));
    List results;
    if (is(operation, op.digest)) {
        const Value messages = r_list(item(request, 2));
        results.reserve(messages.items().size());
        for (const Value& message : messages.items()) results.push_back(f_hs_digest(item(request, 1), message));
    } else {
        // No name is tested here: whatever matched nothing above is treated as HMAC, with items 1
        // and 2 passed on unchanged and the messages in item 3.
        const Value messages = r_list(item(request, 3));
        results.reserve(messages.items().size());
        for (const Value& message : messages.items())
            results.push_back(f_hs_hmac(item(request, 1), item(request, 2), message));
    }
    return Value::list(std::move(results));
}

Value run(const Value& request) { return programs::run(f_hs_probe, request); }

}  // namespace programs::hashes
