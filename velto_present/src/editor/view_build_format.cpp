// The format of the editor body and its keys by block, read again only when the table or the blocks change.

#include "velto_present/editor/editor_view.hpp"

#include "document/tree.hpp"
#include "velto_present/document/blocks.hpp"
#include "velto_present/document/boxes.hpp"
#include "plain_entries.hpp"
#include "resolved_along.hpp"
#include "view_blocks.hpp"
#include "view_field.hpp"
#include "view_handles.hpp"
#include "view_common.hpp"

namespace present {

void DocumentEditorView::readFormat(const ResolvedLook& look) {
    // The format and its keys by block are read again when the format table's rows or the blocks
    // are others. A table made anew with the same rows keeps the format read from the last one.
    const Observables& observables = _state->observables();
    _same->forget();
    const bool sameTable = observables.formatTable.identity() && observables.formatTable.identity() == _formatTable.identity();
    // Rows share most of their entries: a few lists of their own per row.
    const auto* rows = detail::plainItems(observables.formatTable, "map");
    const std::size_t lists = 8 * (rows ? rows->size() : 1024);
    const std::optional<std::uint64_t> tableHash =
        sameTable ? _tableHash : std::optional(detail::SharedHash(lists)(observables.formatTable));
    const bool sameRows = _format && (sameTable || (_tableHash && tableHash == _tableHash));
    _tableHash = tableHash;
    if (!sameRows) {
        // Read from the last format where it is one: the rows the two tables share are not read again.
        auto format = _format ? std::make_unique<Format>(observables.formatTable, look, std::move(*_format))
                              : std::make_unique<Format>(observables.formatTable, look);
        if (_format) _released->formats.push_back(std::move(_format));
        _format = std::move(format);
    }
    if (!sameRows || observables.contentTree.identity() != _contentTree.identity() || !_formatKeys) {
        detail::BlockAddresses addresses;
        const std::vector<Value> copied = detail::plainItems(observables.contentTree) ? std::vector<Value>{}
                                                                                : tree::items(observables.contentTree);
        const std::vector<Value>& top = detail::plainItems(observables.contentTree) ? *detail::plainItems(observables.contentTree) : copied;
        addresses.reserve(top.size());
        // A block that is the last tree's at the same place has the address read from it then.
        const std::vector<Value>* last = detail::plainItems(_contentTree);
        if (last && last->size() != _blockAddresses.size()) last = nullptr;
        for (std::size_t i = 0; i < top.size(); ++i) {
            const Value& block = top[i];
            const bool same = last && i < last->size() && block.identity() && block.identity() == (*last)[i].identity();
            addresses.push_back(same ? _blockAddresses[i] : detail::addressOf(block));
        }
        if (!sameRows || addresses != _blockAddresses || !_formatKeys) {
            std::vector<std::string> blocks;
            blocks.reserve(addresses.size());
            for (std::size_t i = 0; i < addresses.size(); ++i) {
                if (auto at = addresses[i]) blocks.push_back(std::move(*at));
            }
            _formatKeys = std::make_unique<detail::FormatKeys>(detail::formatKeysOf(observables.formatTable, *_format, blocks));
        }
        _blockAddresses = std::move(addresses);
    }
    if (_formatTable.identity() != observables.formatTable.identity()) {
        _released->values.push_back(std::move(_formatTable));
        _formatTable = observables.formatTable;
    }
}

}  // namespace present
