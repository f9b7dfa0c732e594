#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "velto/value.hpp"

namespace velto {

/// The "%velto <version> [label]" line of a document.
class VeltoHeader {
public:
    explicit VeltoHeader(std::int64_t version, std::optional<std::string> label = std::nullopt)
        : _version(version), _label(std::move(label)) {}
    std::int64_t version() const noexcept { return _version; }
    const std::optional<std::string>& label() const noexcept { return _label; }

private:
    std::int64_t _version;
    std::optional<std::string> _label;
};

/// A header (or none) and a root value; the reader always makes the root a VMap.
class VeltoDocument {
public:
    VeltoDocument(std::optional<VeltoHeader> header, VValuePtr root)
        : _header(std::move(header)), _root(std::move(root)) {}
    const std::optional<VeltoHeader>& header() const noexcept { return _header; }
    const VValuePtr& root() const noexcept { return _root; }

private:
    std::optional<VeltoHeader> _header;
    VValuePtr _root;
};

}  // namespace velto
