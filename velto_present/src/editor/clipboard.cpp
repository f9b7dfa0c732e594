// The clipboard through the toolkit, and the editor's copy, cut and paste: plain text out; in,
// the paste source's payload tried in ever plainer forms, else the clipboard's plain text.

#include "velto_present/editor/clipboard.hpp"

#include <algorithm>

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QMimeData>

#include "velto_present/document/theme.hpp"
#include "velto_present/editor/document_editor.hpp"

namespace present {
namespace {

// The cast also gives null for a plain QCoreApplication, so a console process gets no clipboard
// either. Callers have to handle a null result.
QClipboard* toolkitClipboard() {
    // Without an application object the toolkit has no clipboard to give.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return nullptr;
    return QGuiApplication::clipboard();
}

class SystemTextClipboard final : public TextClipboard {
public:
    bool setText(const QString& text) override {
        QClipboard* clipboard = toolkitClipboard();
        if (clipboard == nullptr) return false;
        clipboard->setText(text);
        // The toolkit does not report a refusal: the text reads back only when it was taken.
        return clipboard->text() == text;
    }

    // An absent value means no clipboard, no data or no text format; an empty string can still
    // come back when the format is present. _pasteFromSource treats both as nothing to paste.
    QCoro::Task<std::optional<QString>> plainText() override {
        std::optional<QString> text;
        if (QClipboard* clipboard = toolkitClipboard()) {
            const QMimeData* data = clipboard->mimeData();
            if (data != nullptr && data->hasText()) text = data->text();
        }
        co_return text;
    }
};

/// The character the flat text shows for a run that is not text.
constexpr char16_t kObject = 0xFFFC;
/// Refusal rules a notice names at most.
constexpr std::size_t kNoticeRules = 3;

// The ends may come in either order and may lie past the text. With five units, a = 9 and b = 2
// give from = 2 and to = 5, so three units. Because from is capped at the size, substr cannot
// throw.
std::u16string rangeOf(const std::u16string& text, std::size_t a, std::size_t b) {
    const std::size_t from = std::min({a, b, text.size()});
    const std::size_t to = std::min(std::max(a, b), text.size());
    return text.substr(from, to - from);
}

// Turns CR LF pairs and lone CRs into a single line feed: "a\r\nb\rc" becomes "a\nb\nc". The
// result is never longer than the input, so the reservation suffices.
std::u16string withLineFeeds(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'\r') {
            out.push_back(text[i]);
            continue;
        }
        out.push_back(u'\n');
        // Skips the LF of a CR LF pair, which would otherwise give a second line break.
        if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    }
    return out;
}

// True for an empty line as well, since all_of holds on an empty range; textLines relies on this
// to drop empty lines.
bool blank(std::u16string_view line) {
    return std::all_of(line.begin(), line.end(), [](char16_t c) { return isWhiteSpace(c); });
}

std::vector<std::u16string> textLines(std::u16string_view text) {
    std::vector<std::u16string> lines;
    const std::u16string flat = withLineFeeds(text);
    // With no further line feed, find returns npos and the minimum turns it into the size, so the
    // last line is taken too. For "a\n\nb" from runs 0, 2, 3 and then 5, which ends the loop; the
    // lines kept are "a" and "b".
    for (std::size_t from = 0; from <= flat.size();) {
        const std::size_t cut = std::min(flat.find(u'\n', from), flat.size());
        std::u16string line = flat.substr(from, cut - from);
        if (!blank(line)) lines.push_back(std::move(line));
        from = cut + 1;
    }
    return lines;
}

// Order counts: the same blocks in another sequence are a different list.
bool sameBlocks(const std::vector<Value>& a, const std::vector<Value>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!programs::deepEqual(a[i], b[i])) return false;
    }
    return true;
}

/// The label, then " — " and the distinct rules in order of first appearance, when there are any.
std::string noticeText(const std::string& label, const std::vector<EditRefusal>& refusals) {
    // Repeats do not use up the limit. Rules a, b, a, c, d give "label — a, b, c", and the loop
    // stops before d.
    std::vector<std::string> rules;
    for (const EditRefusal& refusal : refusals) {
        if (rules.size() == kNoticeRules) break;
        if (std::find(rules.begin(), rules.end(), refusal.rule) == rules.end()) rules.push_back(refusal.rule);
    }
    if (rules.empty()) return label;
    std::string out = label + " \u2014 ";
    for (std::size_t i = 0; i < rules.size(); ++i) out += (i ? ", " : "") + rules[i];
    return out;
}

/// How many blocks the list holds, nested ones included, at any depth: the most ids a paste of
/// it makes.
std::size_t blocksIn(const std::vector<Value>& blocks) {
    std::size_t count = 0;
    // An explicit stack instead of recursion, so deeply nested pasted content cannot exhaust the
    // call stack. The order of visits does not matter to a count.
    std::vector<Value> pending(blocks.begin(), blocks.end());
    while (!pending.empty()) {
        const Value node = Node::bare(pending.back());
        pending.pop_back();
        const std::string_view kind = Node::kind(node);
        if (kind == "seq") {
            for (const Value& item : Node::items(node)) pending.push_back(item);
        } else if (kind == "map") {
            // A map counts when it has a "block" member, and its values are searched either way. A
            // block whose content holds two further blocks gives 3.
            if (Node::member(node, "block")) ++count;
            for (const auto& [key, value] : Node::entries(node)) pending.push_back(value);
        }
    }
    return count;
}

/// The busy pointer over the application while it lives, when there is an application to show it.
class BusyPointer {
public:
    // The answer is kept in shown_ so that the destructor pops the override cursor exactly when
    // this constructor pushed one. The toolkit keeps these cursors on a stack, so the calls must
    // stay paired.
    BusyPointer() : shown_(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        if (shown_) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~BusyPointer() {
        if (shown_) QGuiApplication::restoreOverrideCursor();
    }
    // A copy would restore the cursor a second time and pop an override that belongs to someone
    // else.
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;

private:
    bool shown_;
};

Value lineParagraph(std::u16string_view line) {
    return Node::map({{"block", symbol("paragraph")}, {"content", Node::seq({textNodeOf(line)})}});
}

}  // namespace

std::shared_ptr<TextClipboard> systemTextClipboard() { return std::make_shared<SystemTextClipboard>(); }

// A configured clipboard wins at every call. Otherwise the system one is made on first use and
// kept for later calls.
std::shared_ptr<TextClipboard> DocumentEditorState::clipboardOf() {
    if (config_.clipboard) return config_.clipboard;
    if (!systemClipboard_) systemClipboard_ = systemTextClipboard();
    return systemClipboard_;
}

// A span across blocks takes precedence; without usable span ends the focused field's own
// selection is read. The result is empty when neither yields text.
std::u16string DocumentEditorState::_selectedText() const {
    std::vector<std::u16string> pieces;
    if (const auto ends = span_ ? _spanEnds() : std::nullopt) {
        for (std::size_t i = ends->startIndex; i <= ends->endIndex && i < ends->order.size(); ++i) {
            // A far block's text is read from the document.
            const FieldModel model = _modelOf(ends->order[i]);
            // A block without a share adds no piece and so no line feed, while an empty share adds
            // an empty piece and leaves an empty line in the result.
            if (const auto share = _shareAt(i, model.text.size(), *ends)) {
                pieces.push_back(rangeOf(model.text, share->first, share->second));
            }
        }
    } else if (const EditorField* field = _focused()) {
        // The controller's range may run past the model's text while a change is settling.
        const auto& selection = field->controller.value().selection;
        if (selection && selection->first != selection->second) {
            pieces.push_back(rangeOf(field->model.text, selection->first, selection->second));
        }
    }
    std::u16string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i) out.push_back(u'\n');
        out += pieces[i];
    }
    // Object characters go last, after joining. A selection in one field that holds nothing else
    // therefore ends up empty, and _copy reports false for it.
    std::erase(out, kObject);
    return out;
}

// False means that nothing was written: the selection was empty, in which case the clipboard keeps
// its content, or the clipboard did not take the text. _cut deletes nothing on false.
QCoro::Task<bool> DocumentEditorState::_copy() {
    const std::u16string text = _selectedText();
    if (text.empty()) co_return false;
    const std::shared_ptr<TextClipboard> clipboard = clipboardOf();
    const bool written = clipboard && clipboard->setText(QString::fromStdU16String(text));
    co_return written;
}

QCoro::Task<void> DocumentEditorState::_cut() {
    // Everything compared after the await is captured before it. The weak pointer tells whether
    // this object still exists, so it is tested ahead of disposed_ and the other members.
    const std::weak_ptr<char> alive = alive_;
    const std::optional<SpanSelection> span = span_;
    const std::int64_t generation = generation_;
    const EditorField* focused = _focused();
    // The id and serial are copied because the field pointer may dangle after the await. The
    // serial tells this field from a later one under the same id.
    const std::optional<std::string> focusedId = focused ? std::optional(focused->id) : std::nullopt;
    const std::uint64_t serial = focused ? focused->serial : 0;
    const auto selection = focused ? focused->controller.value().selection : std::nullopt;
    auto copying = _copy();
    const bool copied = co_await std::move(copying);
    if (!copied || alive.expired() || disposed_) co_return;
    // Only the selection that was copied is deleted, in the document it was copied from.
    if (generation_ != generation) co_return;
    if (span) {
        if (span_ == span) _deleteSelection();
        co_return;
    }
    // A span that appeared during the copy, or no focused field at the start, leaves nothing that
    // can be matched to the copied text.
    if (span_ || !focusedId) co_return;
    const EditorField* now = _focused();
    if (now && now->id == *focusedId && now->serial == serial && now->controller.value().selection == selection) {
        _deleteSelection();
    }
}

QCoro::Task<void> DocumentEditorState::_pasteOverSelection() {
    const std::weak_ptr<char> alive = alive_;
    if (hideMenu) hideMenu();
    // The menu callback runs outside code that may end this editor, so its life is checked before
    // the next member is read.
    if (alive.expired() || disposed_) co_return;
    EditorField* target = _focused();
    if (_selectionEnds()) {
        const auto caret = _deleteSelection();
        // A refused deletion stops the paste; its refusal stays shown.
        if (!caret) co_return;
        // The deletion may replace the fields, so the target is looked up again by the id in the
        // returned caret instead of reusing the earlier pointer.
        target = fieldById(caret->first);
        if (!target) co_return;
        // The caret is placed directly below; a pending record left by the deletion could
        // otherwise move it again later.
        pendingCaret_.reset();
        setSyncing(*target, FieldValue::caretAt(target->model.text, caret->second));
        target->settled = target->controller.value().selection;
        if (!target->focused) {
            focus(*target);
            doRebuild();
        }
    }
    if (target) co_await _pasteFromSource(*target);
}

// The reference is read only before the first await. From then on the field is found again by id
// and serial, since it may be gone by the time the source or the clipboard answers.
QCoro::Task<void> DocumentEditorState::_pasteFromSource(EditorField& field) {
    const std::weak_ptr<char> alive = alive_;
    const std::string id = field.id;
    const std::uint64_t serial = field.serial;
    std::optional<DocumentPaste> paste;
    // The callable is copied into the coroutine frame, so it outlives the await even if config_ is
    // replaced meanwhile.
    if (const PasteSource source = config_.pasteSource) {
        try {
            auto reading = source();
            paste = co_await std::move(reading);
        } catch (...) {
            // A failing source counts as none: the plain text is used.
            paste.reset();
        }
    }
    // Only while this very field is still the one under its id.
    if (alive.expired() || disposed_) co_return;
    EditorField* target = fieldById(id);
    if (!target || target->serial != serial) co_return;
    if (paste && !paste->isEmpty()) {
        // The result is not used: when a non-empty payload is refused in all its forms, the
        // refusal stands and the clipboard text is not tried.
        _pasteInto(*target, *paste);
        co_return;
    }
    std::optional<QString> text;
    if (const std::shared_ptr<TextClipboard> clipboard = clipboardOf()) {
        auto reading = clipboard->plainText();
        text = co_await std::move(reading);
    }
    // The second await needs the same checks again, and the pointer found before it must not be
    // reused.
    if (alive.expired() || disposed_) co_return;
    target = fieldById(id);
    if (!target || target->serial != serial || !text || text->isEmpty()) co_return;
    _pasteText(*target, text->toStdU16String());
}

void DocumentEditorState::_pasteText(EditorField& field, std::u16string_view text) {
    const std::u16string pasted = withLineFeeds(text);
    const FieldValue& value = field.controller.value();
    // Without a selection the text goes to the end. With "hello", a selection of 4 to 1 and "X"
    // pasted, start is 1 and end is 4, giving "hXo" with the caret at 2.
    std::size_t start = value.text.size();
    std::size_t end = start;
    if (value.selection) {
        start = std::min({value.selection->first, value.selection->second, value.text.size()});
        end = std::min(std::max(value.selection->first, value.selection->second), value.text.size());
    }
    std::u16string next = value.text;
    next.replace(start, end - start, pasted);
    // Declared at function level so that the busy pointer lasts through the controller's set call
    // below, where the change is processed.
    std::optional<BusyPointer> busy;
    if (static_cast<std::size_t>(std::count(pasted.begin(), pasted.end(), u'\n')) > kBusyPasteLines) busy.emplace();
    // The field's change path turns the new value into edit commands, as typing would.
    field.controller.set(FieldValue::caretAt(std::move(next), start + pasted.size()));
}

// Maps refusals back to positions in the pasted list. If pastePoint_ has index 3 and count is 2, a
// refusal at index 4 under the same parent gives 1, and one at index 5 is ignored. No value means
// that no refusal could be tied to a pasted block.
std::optional<std::set<std::size_t>> DocumentEditorState::_pastedRefused(const std::vector<EditRefusal>& refusals,
                                                                        std::size_t count) const {
    if (!pastePoint_) return std::nullopt;
    const Path& parent = pastePoint_->parent;
    const std::int64_t first = pastePoint_->index;
    std::set<std::size_t> out;
    for (const EditRefusal& refusal : refusals) {
        if (!refusal.at || refusal.at->size() <= parent.size()) continue;
        const Path head(refusal.at->begin(), refusal.at->begin() + static_cast<std::ptrdiff_t>(parent.size()));
        if (!samePath(head, parent)) continue;
        // The step just below the parent must be an index; a step of another kind does not point
        // into the list of blocks.
        const auto* d = std::get_if<std::int64_t>(&(*refusal.at)[parent.size()]);
        if (d && *d >= first && *d - first < static_cast<std::int64_t>(count)) {
            out.insert(static_cast<std::size_t>(*d - first));
        }
    }
    if (out.empty()) return std::nullopt;
    return out;
}

bool DocumentEditorState::_pasteInto(EditorField& field, const DocumentPaste& paste) {
    if (paste.blocks.empty()) {
        const std::u16string text = paste.text.value_or(u"");
        if (text.empty()) return false;
        _pasteText(field, text);
        return true;
    }
    FieldModel model = field.model;
    const FieldValue& value = field.controller.value();
    std::size_t start = model.text.size();
    std::size_t end = start;
    // The selection's offsets refer to the controller's text, so they are used only while it
    // equals the model's. Otherwise the paste goes to the end of the model's text.
    if (value.selection && value.text == model.text) {
        start = std::min({value.selection->first, value.selection->second, model.text.size()});
        end = std::min(std::max(value.selection->first, value.selection->second), model.text.size());
    }
    // Work happens on this local value. document_ stays as it was until an attempt succeeds and is
    // committed.
    Value document = document_;
    if (start != end) {
        // The deletion goes into the winning attempt's step; a paste that fails changes nothing.
        const EditAnswer answer = _applyTo(document, model.commandsFor(start, end, u""));
        if (!answer.refusals.empty() || !answer.document) {
            _refuse(field.id, answer.refusals);
            return false;
        }
        document = *answer.document;
        // The model is read again because the deletion changed the text that the paste commands
        // must refer to.
        model = FieldModel::of(document, model.path, model.key);
    }
    const std::size_t at = std::min(start, model.text.size());
    std::vector<Value> blocks;
    blocks.reserve(paste.blocks.size());
    for (const Value& block : paste.blocks) blocks.push_back(_unnamed(block));
    const std::vector<std::u16string> lines = textLines(paste.text ? *paste.text : textOf(blocks));
    const DocumentLabels& labels = DocumentCellTheme::of().labels;

    std::vector<std::vector<Value>> tried;
    std::vector<EditRefusal> last;
    std::vector<EditRefusal> first;
    const std::string fieldId = field.id;
    // Five forms, from richest to plainest: the blocks as given, each made plain, the refused ones
    // as paragraphs with the rest plain, all as paragraphs, and finally one paragraph per
    // non-blank text line. The first one accepted ends the loop.
    for (int attempt = 0; attempt <= 4; ++attempt) {
        std::vector<Value> list;
        switch (attempt) {
            case 0: list = blocks; break;
            case 1:
                for (const Value& block : blocks) list.push_back(plainBlock(block));
                break;
            case 2: {
                // The positions fit blocks because attempts 0 and 1 both hold one entry per pasted
                // block, whichever of them was refused last.
                const auto refused = _pastedRefused(last, blocks.size());
                // If every block was refused, this mix would equal attempt 3, so it is left to
                // that one. The continue moves on to the next attempt, not just out of the switch.
                if (!refused || refused->size() == blocks.size()) continue;
                for (std::size_t i = 0; i < blocks.size(); ++i) {
                    if (refused->count(i)) {
                        for (Value& p : paragraphsOf(blocks[i])) list.push_back(std::move(p));
                    } else {
                        list.push_back(plainBlock(blocks[i]));
                    }
                }
                break;
            }
            case 3:
                for (const Value& block : blocks) {
                    for (Value& p : paragraphsOf(block)) list.push_back(std::move(p));
                }
                break;
            default:
                for (const std::u16string& line : lines) list.push_back(lineParagraph(line));
                break;
        }
        if (list.empty()) continue;
        // Blocks that are already plain make attempt 1 equal to attempt 0; such a repeat is
        // skipped before any plan is made.
        if (std::any_of(tried.begin(), tried.end(), [&](const auto& earlier) { return sameBlocks(earlier, list); })) {
            continue;
        }
        // Stored as a copy, because the list itself is moved into the plan below.
        tried.push_back(list);
        const PasteDeclarations none;
        const auto plan = _pastePlan(document, model, at, std::move(list), attempt == 4 ? none : paste.declarations);
        if (!plan) continue;
        // The blocks named in the commands, and the usual pool for those a command makes itself
        // (the second half of a split paragraph).
        reserveFresh(blocksIn(plan->commands) + kFreshPool);
        const EditAnswer answer = _applyTo(document, plan->commands);
        if (answer.refusals.empty() && answer.document) {
            _commit(*answer.document, std::nullopt);
            ++runs_;
            std::string noticed = fieldId;
            // The caret is asked for after the commit, against the document that now holds the
            // pasted blocks. Without one, the notice stays with the field that was pasted into.
            if (const auto caret = plan->caret(document_)) {
                noticed = _idOf(caret->path, caret->key);
                pendingCaret_ = CaretRecord{caret->offset, caret->offset, noticed};
            }
            // Attempt 0 kept the content as it was, so it shows no notice. Attempts 2 and 3 share
            // one label.
            if (attempt >= 1) {
                const std::string& label =
                    attempt == 1 ? labels.pastedPlain : (attempt == 4 ? labels.pastedText : labels.pastedParagraphs);
                // The notice names the rules from the first recorded refusals, which explain why a
                // richer form was not taken, rather than those of the latest attempt.
                notice_ = PasteNotice{noticed, noticeText(label, first)};
            }
            doRebuild();
            return true;
        }
        last = answer.refusals;
        if (first.empty()) first = last;
    }
    // The latest refusals are shown, or the first recorded ones when the last answer carried none.
    _refuse(fieldId, last.empty() ? first : last);
    return false;
}

}  // namespace present
