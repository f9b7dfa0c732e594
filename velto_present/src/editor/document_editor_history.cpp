// Running edit commands on the document: their answers committed or refused, the document
// shown again in the fields, and the undo history with its joined typing steps.

#include "velto_present/editor/document_editor.hpp"
#include "document_editor_release.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "programs/runtime/node.hpp"

namespace present {
namespace {

std::size_t clampTo(std::size_t n, std::size_t most) { return std::min(n, most); }

char32_t pointAt(std::u16string_view t, std::size_t i) {
    if (t[i] >= 0xD800 && t[i] <= 0xDBFF && i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] <= 0xDFFF) {
        return 0x10000 + ((static_cast<char32_t>(t[i]) - 0xD800) << 10) + (t[i + 1] - 0xDC00);
    }
    return t[i];
}

// The top-level blocks of a document by identity (null for one that has none).
std::vector<const void*> topBlocks(const Value& document) {
    std::vector<const void*> out;
    const auto content = Node::member(document, "content");
    if (!content) return out;
    const Value stripped = Node::bare(*content);
    if (Node::kind(stripped) != "seq") return out;
    const auto& parts = stripped.items();
    if (parts.size() < 2 || !parts[1].isList()) return out;
    out.reserve(parts[1].items().size());
    for (const Value& block : parts[1].items()) out.push_back(block.isList() ? block.identity() : nullptr);
    return out;
}

// The index of the top-level block a path lies in; none outside the content.
std::optional<std::size_t> topIndexOf(const Path& path) {
    if (path.size() < 2) return std::nullopt;
    const auto* key = std::get_if<std::string>(&path[0]);
    const auto* index = std::get_if<std::int64_t>(&path[1]);
    if (!key || *key != "content") return std::nullopt;
    if (!index || *index < 0) return std::nullopt;
    return static_cast<std::size_t>(*index);
}

char32_t lastPoint(std::u16string_view t) {
    const std::size_t n = t.size();
    if (n >= 2 && t[n - 1] >= 0xDC00 && t[n - 1] <= 0xDFFF && t[n - 2] >= 0xD800 && t[n - 2] <= 0xDBFF) {
        return pointAt(t, n - 2);
    }
    return t[n - 1];
}

}  // namespace

void DocumentEditorState::_run(const std::vector<Value>& commands, const std::optional<Focus>& focus,
                               const std::optional<std::string>& from) {
    const std::optional<std::string> refusedAt = from ? from : (active_ ? std::optional(active_->id) : std::nullopt);
    const EditAnswer answer = _applyTo(document_, commands);
    if (!answer.refusals.empty() || !answer.document) {
        _refuse(refusedAt, answer.refusals);
        return;
    }
    const std::optional<CaretRecord> before = _caret();
    ++runs_;
    _commit(*answer.document, std::nullopt);
    if (focus) {
        const FieldModel model = FieldModel::of(document_, focus->path, focus->key);
        const std::size_t at = std::min(focus->offset.value_or(0), model.text.size());
        pendingCaret_ = CaretRecord{at, at, _idOf(focus->path, focus->key)};
    } else if (answer.selection) {
        const DocumentSelection& selection = *answer.selection;
        bool placed = false;
        for (auto& field : fields_) {
            const auto anchor = field->model.offsetOf(selection.anchor);
            const auto focused = field->model.offsetOf(selection.focus);
            if (anchor && focused) {
                pendingCaret_ = CaretRecord{*anchor, *focused, field->id};
                placed = true;
                break;
            }
        }
        if (!placed) {
            const FieldModel model = FieldModel::of(document_, selection.anchor.path, selection.anchor.key);
            if (!model.missing) {
                const std::size_t anchor = model.offsetOf(selection.anchor).value_or(0);
                pendingCaret_ = CaretRecord{anchor, model.offsetOf(selection.focus).value_or(anchor),
                                            _idOf(selection.anchor.path, selection.anchor.key)};
            }
        }
    } else if (before) {
        if (EditorField* field = fieldById(before->field)) {
            const std::size_t most = field->model.text.size();
            pendingCaret_ = CaretRecord{clampTo(before->base, most), clampTo(before->extent, most), before->field};
        }
    }
}

void DocumentEditorState::_commit(const Value& document, const std::optional<TypingRecord>& typing) {
    _record(document, typing);
    _become(document);
    doRebuild();
}

void DocumentEditorState::_become(const Value& document) {
    span_.reset();
    cells_.reset();
    gap_.reset();
    Value before = document_;
    document_ = document;
    resolveAfter(before);
    ++generation_;
    refusal_.reset();
    notice_.reset();
    _resync();
    reportedDocument_ = document;
    // The last document's own parts (what no step or other holder keeps) and what else the
    // change replaced are let go of elsewhere.
    letGo_->add(std::move(before));
    letGo_->send();
    if (config_.onChanged) config_.onChanged(document);
}

void DocumentEditorState::_resync() {
    // A field whose model was read from the document of the last resync, under a top-level block
    // that is still the same value at the same place, reads the same: it is not looked up again.
    const std::vector<const void*> blocks = topBlocks(document_);
    const std::vector<const void*> before = syncedDocument_ ? topBlocks(*syncedDocument_) : std::vector<const void*>{};
    const auto unmoved = [&](const EditorField& field) {
        if (field.generation != syncedGeneration_) return false;
        const auto at = topIndexOf(field.model.path);
        return at && *at < blocks.size() && *at < before.size() && blocks[*at] && blocks[*at] == before[*at];
    };
    // The fields that may read otherwise than they do: without a last resync, all of them; else
    // those under the top-level blocks that changed or moved, those outside the content and
    // those whose controllers were set since. Every other field's model and controller stand as
    // the last resync left them. In the order the fields were made.
    std::vector<EditorField*> visit;
    if (!syncedDocument_) {
        visit.reserve(fields_.size());
        for (const auto& field : fields_) visit.push_back(field.get());
    } else {
        visit.assign(fieldsOffTop_.begin(), fieldsOffTop_.end());
        const auto under = [&](std::size_t i) {
            if (const auto found = fieldsByTop_.find(i); found != fieldsByTop_.end()) {
                for (EditorField* field = found->second.first; field; field = field->nextUnderTop) visit.push_back(field);
            }
        };
        if (blocks.size() == before.size()) {
            for (std::size_t i = 0; i < blocks.size(); ++i) {
                if (!blocks[i] || blocks[i] != before[i]) under(i);
            }
        } else {
            std::size_t same = 0;
            while (same < blocks.size() && same < before.size() && blocks[same] && blocks[same] == before[same]) ++same;
            // Also those past the new end: their blocks moved up, or are gone.
            for (const auto& [i, under] : fieldsByTop_) {
                if (i < same) continue;
                for (EditorField* field = under.first; field; field = field->nextUnderTop) visit.push_back(field);
            }
        }
        visit.insert(visit.end(), touched_.begin(), touched_.end());
        std::sort(visit.begin(), visit.end(), [](const EditorField* a, const EditorField* b) { return a->serial < b->serial; });
        visit.erase(std::unique(visit.begin(), visit.end()), visit.end());
    }
    // A field under a top-level block that moved (a split or a join before it) takes the model of
    // the field read from that very block at its old place, moved to the new one.
    std::unordered_map<const void*, std::size_t> oldPlaces;
    const auto oldPlaceOf = [&](const void* block) -> std::optional<std::size_t> {
        if (oldPlaces.empty()) {
            for (std::size_t j = 0; j < before.size(); ++j) {
                // A block standing twice has no one place.
                if (before[j] && !oldPlaces.emplace(before[j], j).second) oldPlaces[before[j]] = before.size();
            }
            oldPlaces.emplace(nullptr, before.size());
        }
        const auto found = oldPlaces.find(block);
        if (found == oldPlaces.end() || found->second >= before.size()) return std::nullopt;
        return found->second;
    };
    // The field of that path and key, found among the fields under its top-level block.
    const auto fieldAtPlace = [&](const Path& path, const std::string& key, std::size_t top) -> EditorField* {
        const auto found = fieldsByTop_.find(top);
        if (found == fieldsByTop_.end()) return nullptr;
        for (EditorField* field = found->second.first; field; field = field->nextUnderTop) {
            if (field->model.key == key && field->model.path == path) return field;
        }
        return nullptr;
    };
    struct Move {
        EditorField* field;
        EditorField* source;
        std::size_t to;
    };
    std::vector<Move> moves;
    std::unordered_map<const EditorField*, std::pair<Path, std::string>> carriedFrom;  // the sources' own places
    // Only where blocks came or went: an edit in place moves none.
    for (EditorField* field : visit) {
        if (blocks.size() == before.size() || before.empty()) break;
        if (unmoved(*field)) continue;
        const auto at = topIndexOf(field->model.path);
        if (!at || *at >= blocks.size() || !blocks[*at]) continue;
        const auto from = oldPlaceOf(blocks[*at]);
        if (!from || *from == *at) continue;
        Path old = field->model.path;
        old[1] = static_cast<std::int64_t>(*from);
        EditorField* source = fieldAtPlace(old, field->model.key, *from);
        if (!source || source->generation != syncedGeneration_ ||
            !carriedFrom.emplace(source, std::pair{std::move(old), field->model.key}).second) {
            continue;
        }
        moves.push_back({field, source, *at});
    }
    std::vector<FieldModel> carried;
    carried.reserve(moves.size());
    for (const Move& move : moves) carried.push_back(std::move(move.source->model));
    std::unordered_set<const EditorField*> arrived;
    for (std::size_t k = 0; k < moves.size(); ++k) {
        FieldModel& model = carried[k];
        const auto to = static_cast<std::int64_t>(moves[k].to);
        model.path[1] = to;
        for (Segment& segment : model.segments) {
            if (!segment.holder.empty()) segment.holder[1] = to;
        }
        moves[k].field->model = std::move(model);
        arrived.insert(moves[k].field);
    }
    for (EditorField* field : visit) {
        if (!arrived.count(field)) {
            if (const auto away = carriedFrom.find(field); away != carriedFrom.end()) {
                // Its model went to the block's new place; its own place holds another block.
                field->model = FieldModel::of(document_, away->second.first, away->second.second);
            } else if (!unmoved(*field)) {
                // A model that still reads what the document holds is kept as it is.
                field->model = FieldModel::reread(std::move(field->model), document_);
            }
        }
        field->generation = generation_;
        if (field == editing_) continue;
        const FieldValue& value = field->controller.value();
        if (value.text == field->model.text) {
            field->controller.share(field->model.text);
            continue;
        }
        FieldValue next{field->model.text, value.selection, std::nullopt};
        if (next.selection) {
            const std::size_t most = next.text.size();
            next.selection = std::pair{clampTo(next.selection->first, most), clampTo(next.selection->second, most)};
        }
        setSyncing(*field, std::move(next));
    }
    touched_.clear();
    // The field being edited takes its new value once the change is done.
    if (editing_) touched_.insert(editing_);
    // Held, so that no block of it is freed and its place taken by a new one before the next resync.
    if (syncedDocument_) letGo_->add(std::move(*syncedDocument_));
    syncedDocument_ = document_;
    syncedGeneration_ = generation_;
}

void DocumentEditorState::_record(const Value& document, const std::optional<TypingRecord>& typing) {
    const std::int64_t now = config_.clock ? config_.clock() : 0;
    const auto startsWord = [&] {
        if (!typing || typing->text.empty()) return false;
        return !isWhiteSpace(pointAt(typing->text, 0));
    };
    const bool joins = typing && historyAt_ > 0 && historyAt_ + 1 == history_.size() && history_.back().typing &&
                       typingField_ == typing->field && typedAt_ && now - *typedAt_ < kTypingJoinMicros &&
                       typing->deletes == typingDeletes_ && !(typingEndedSpace_ && startsWord());
    if (joins) {
        letGo_->add(std::exchange(history_.back().document, document));
    } else {
        history_[historyAt_].caretAfter = _caret();
        history_[historyAt_].gapAfter = _gapHeld();
        if (history_.size() > historyAt_ + 1) {
            letGo_->add(std::vector<EditorStep>(std::make_move_iterator(history_.begin() + static_cast<std::ptrdiff_t>(historyAt_) + 1),
                                                       std::make_move_iterator(history_.end())));
        }
        history_.resize(historyAt_ + 1);
        history_.push_back({document, _caret(), std::nullopt, typing.has_value(), _gapHeld(), std::nullopt});
        if (history_.size() > kHistoryLimit) {
            letGo_->add(std::move(history_.front()));
            history_.erase(history_.begin());
        }
        historyAt_ = history_.size() - 1;
    }
    if (!typing) {
        typingField_.reset();
        typedSinceFlush_.reset();
        return;
    }
    typingField_ = typing->field;
    typedSinceFlush_ = typing->field;
    typedAt_ = now;
    typingDeletes_ = typing->deletes;
    typingEndedSpace_ = !typing->text.empty() && isWhiteSpace(lastPoint(typing->text));
}

std::optional<CaretRecord> DocumentEditorState::_caret() const {
    if (!active_ || !active_->focused) return std::nullopt;
    // While its change is turned into commands, the controller already holds the new value.
    const auto& selection = active_ == changing_ ? active_->settled : active_->controller.value().selection;
    if (!selection) return std::nullopt;
    return CaretRecord{selection->first, selection->second, active_->id};
}

std::optional<GapCaret> DocumentEditorState::_gapHeld() const {
    if (_caret()) return std::nullopt;
    return gap_;
}

void DocumentEditorState::_undo() {
    if (historyAt_ == 0 || disposed_) return;
    EditorStep& left = history_[historyAt_];
    if (const auto caret = _caret()) {
        left.caretAfter = caret;
        left.gapAfter.reset();
    } else if (gap_) {
        left.caretAfter.reset();
        left.gapAfter = gap_;
    }
    const std::optional<CaretRecord> caret = left.caretBefore;
    const std::optional<GapCaret> gap = left.gapBefore;
    --historyAt_;
    _show(history_[historyAt_].document, caret, gap);
}

void DocumentEditorState::_redo() {
    if (historyAt_ + 1 >= history_.size() || disposed_) return;
    ++historyAt_;
    _show(history_[historyAt_].document, history_[historyAt_].caretAfter, history_[historyAt_].gapAfter);
}

void DocumentEditorState::_show(const Value& document, const std::optional<CaretRecord>& caret,
                                const std::optional<GapCaret>& gap) {
    typingField_.reset();
    typedSinceFlush_.reset();
    _become(document);
    if (caret) {
        pendingCaret_ = caret;
    } else if (gap) {
        // The caret goes back to the gap it stood in, which holds the keyboard again.
        _enterGap(gap->list, gap->index, gap->after);
        return;
    }
    doRebuild();
}

void DocumentEditorState::_refuse(const std::optional<std::string>& field, std::vector<EditRefusal> refusals) {
    refusal_ = std::pair{field, std::move(refusals)};
    doRebuild();
}

}  // namespace present
