/*
 * Turns a value tree into one line of text, so that tests can compare whole trees as strings and
 * read the difference when they fail. describe calls itself for nested values and hands sortMaps
 * down each time, so the choice holds at every depth. Marks such as quotes, ":" and "@" keep a
 * text, a symbol and an identifier of the same spelling apart.
 */
#pragma once

#include <algorithm>
#include <bit>
#include <cstdio>
#include <string>
#include <vector>

#include "velto/value.hpp"

namespace velto::testing {

/// Lower-case hexadecimal of bytes.
inline std::string hex(const Bytes& bytes) {
    std::string out;
    // Two digits and the terminating null that snprintf writes.
    char buffer[3];
    for (auto b : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02x", b);
        out += buffer;
    }
    return out;
}

/// A structural description of a value, for comparing trees in tests; with sortMaps, map entries
/// are listed in byte order of their keys.
inline std::string describe(const VValue& v, bool sortMaps = false) {
    switch (v.kind()) {
        case VKind::null: return "null";
        case VKind::boolean: return v.as<VBool>()->value() ? "true" : "false";
        case VKind::integer: return v.as<VInt>()->value().get_str();
        case VKind::floating: {
            char buffer[32];
            // Prints the bit pattern instead of a decimal number, so 0.0 and -0.0 differ and no
            // rounding hides a change; 1.0 gives f3ff0000000000000.
            std::snprintf(buffer, sizeof buffer, "f%016llx",
                          static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(v.as<VFloat>()->value())));
            return buffer;
        }
        case VKind::decimal: {
            const auto* d = v.as<VDecimal>();
            // Both parts are printed as held, without scaling: mantissa 10 with exponent -1 reads
            // dec(10e-1), not dec(1e0).
            return "dec(" + d->mantissa().get_str() + "e" + d->exponent().get_str() + ")";
        }
        case VKind::text: return "\"" + v.as<VText>()->value() + "\"";
        case VKind::bytes: return "bytes(" + hex(v.as<VBytes>()->value()) + ")";
        case VKind::seq: {
            std::string out = "[";
            // A length above 1 means an item already follows the bracket, because no rendering is
            // empty.
            for (const auto& item : v.as<VSeq>()->items()) out += (out.size() > 1 ? "," : "") + describe(*item, sortMaps);
            return out + "]";
        }
        case VKind::map: {
            // Entries are rendered to separate strings first, so they can be reordered before
            // being joined.
            std::vector<std::string> parts;
            for (const auto& entry : v.as<VMap>()->entries()) {
                std::string part;
                // Comments are part of the rendering, so maps that differ only in comments compare
                // as different.
                for (const auto& comment : entry.comments()) part += "--" + comment + ";";
                parts.push_back(part + entry.key() + "=" + describe(*entry.value(), sortMaps));
            }
            if (sortMaps) std::sort(parts.begin(), parts.end());
            std::string out = "{";
            for (const auto& part : parts) out += (out.size() > 1 ? "," : "") + part;
            return out + "}";
        }
        case VKind::symbol: return ":" + v.as<VSymbol>()->name();
        case VKind::identifier: return "@" + v.as<VIdentifier>()->name();
        case VKind::reference: return "->@" + v.as<VReference>()->name();
        case VKind::hash: return "#" + v.as<VHash>()->algorithm() + ":" + hex(v.as<VHash>()->digest());
        case VKind::timestamp: return "ts(" + v.as<VTimestamp>()->text() + ")";
        case VKind::extension: return "!" + v.as<VExtension>()->name() + "(" + describe(*v.as<VExtension>()->value(), sortMaps) + ")";
        case VKind::annotated: {
            std::string out = "ann(";
            // Each annotation ends in a space that parts it from the next one or from the value:
            // symbol a and identifier b over 1 give ann(a @b 1).
            for (const auto& a : v.as<VAnnotated>()->annotations()) out += (a.isSymbol() ? "" : "@") + a.name() + " ";
            return out + describe(*v.as<VAnnotated>()->value(), sortMaps) + ")";
        }
        case VKind::tagged:
            return "tag" + v.as<VTagged>()->tag().get_str() + "(" + describe(*v.as<VTagged>()->value(), sortMaps) + ")";
    }
    return "?";
}

}  // namespace velto::testing
