/*
 * Runs a three-way merge of rich documents as a conversation with a merge program. A request list
 * is built from base, ours and theirs, converted to the program's values and sent; while the
 * program answers with an effect, the effect is carried out here and the reply resumes it. The
 * final outcome becomes merged bytes, conflicts with the plan they belong to, or a thrown refusal.
 * Resolving uses the same loop, with the earlier plan and the caller's choices added to the
 * request.
 */
#include "velto_present/merge/rich_document_merge.hpp"

#include <algorithm>
#include <stdexcept>

#include "programs/hashes/sha256.hpp"
#include "programs/merge/merge.hpp"
#include "programs/runtime/exchange.hpp"
#include "programs/runtime/node.hpp"
#include "velto_present/check/check.hpp"
#include "velto_present/documents/builtin_texts.hpp"
#include "velto_present/documents/documents.hpp"
#include "velto_present/errors.hpp"
#include "velto_present/node/node.hpp"

namespace present {
namespace {

namespace pn = programs::node;
using programs::List;
using detail::MergeProgram;

std::string refusedText(const std::vector<RichDocumentRefusal>& refusals) {
    std::string out = "RichDocumentMergeRefused(";
    for (std::size_t i = 0; i < refusals.size(); ++i) {
        if (i > 0) out += ", ";
        out += refusals[i].code + " " + refusals[i].message;
    }
    return out + ")";
}

Value wrap(const Value& document) { return pn::map({pn::pair(pn::text("document"), document)}); }

// A missing base still fills its place in the request, as the one-item list `absent`, so the items
// after it keep their positions; runMerge counts on the policy being at index 4.
Value absentOr(const std::optional<Value>& document) {
    return document ? wrap(*document) : Value::list({Value::text("absent")});
}

const Value& expect() {
    static const Value rows = Value::list({Value::list({Value::text("document"), Value::text("vocab/rich-document/v0")})});
    return rows;
}

bool isWord(const Value& v, std::string_view word) { return v.isText() && v.asText() == word; }

// Bounds-checked access to what the program sent; `what` ends the error text. The result refers
// into `list`, which must stay alive while it is used.
const Value& item(const Value& list, std::size_t i, const char* what) {
    if (!list.isList() || list.items().size() <= i) throw TypeError(std::string("the merge answered ") + what);
    return list.items()[i];
}

/// The value of a root's only entry, which must be keyed `document`.
Value blockOf(const Value& root) {
    if (Node::kind(root) == "map") {
        // Going through entries first also proves that item 1 is a list, which the next line reads
        // unchecked.
        const auto entries = Node::entries(root);
        const auto& pairs = Node::bare(root).items()[1].items();
        // Both counts are needed, since Node::entries leaves out keys that are not text: a map
        // with `document` and one integer key has one entry but two pairs, and must not pass.
        if (entries.size() == 1 && pairs.size() == 1 && entries[0].first == "document") return entries[0].second;
    }
    throw StateError("the merge answered another document");
}

// Checks path, id, kind and place but keeps just the id, by which a RichDocumentChoice names the
// conflict. The rest stays in the plan.
RichDocumentConflict conflictOf(const Value& entry) {
    const auto path = Node::member(entry, "path");
    if (!path) throw StateError("the merge answered a conflict without its path");
    for (const Value& step : Node::items(*path)) {
        if (Node::kind(step) == "tagged" && step.items().size() == 3 && isWord(step.items()[1], "70102") &&
            !Node::text(Node::inner(step))) {
            throw StateError("the merge answered a conflict path with an identifier that holds no text");
        }
    }
    const auto id = Node::member(entry, "id");
    const auto idText = id ? Node::text(*id) : std::nullopt;
    if (!idText) throw StateError("the merge answered a conflict without its id");
    const auto kind = Node::member(entry, "kind");
    if (!kind || !Node::symbol(*kind)) throw StateError("the merge answered a conflict without its kind");
    const auto at = Node::member(entry, "at");
    if (!at || !Node::text(*at)) throw StateError("the merge answered a conflict without its place");
    return RichDocumentConflict{*idText};
}

// The built-in prose lect in the program's values is converted once; any other lect per check.
std::optional<Value> nativeLectOf(const std::optional<Value>& lect) {
    static const Value prose = programs::toNative(proseLect());
    if (!lect) return std::nullopt;
    // Comparing addresses recognises the built-in lect without walking it. An equal lect stored
    // elsewhere misses the shortcut and is converted.
    if (lect->isList() && &lect->items() == &proseLect().items()) return prose;
    return programs::toNative(*lect);
}

// Replies to one effect in the program's own values. A digest gives `ok` and the bytes; a check
// gives `ok`, the candidate itself and `complete`, or `refused` with the finding codes. Any other
// name throws.
Value answerEffect(const Value& effect, const std::optional<Value>& lect) {
    const Value& name = item(effect, 0, "an effect without a name");
    if (isWord(name, "sha256")) {
        const Value& input = item(effect, 1, "a digest effect without bytes");
        if (!input.isBytes()) throw TypeError("the merge asked for the digest of something that is not bytes");
        const auto digest = programs::hashes::sha256(input.asBytes());
        return Value::list({Value::text("ok"), Value::bytes(std::span<const std::uint8_t>(digest))});
    }
    if (isWord(name, "check")) {
        const Value& native = item(effect, 1, "a check effect without a candidate");
        // Node trees read alike in both forms: the candidate is checked without converting it.
        const Checked checked = detail::checkNative(blockOf(native), native, nativeLectOf(lect));
        if (checked.conforms()) return Value::list({Value::text("ok"), native, Value::text("complete")});
        List codes;
        codes.reserve(checked.findings.size());
        for (const Finding& f : checked.findings) codes.push_back(pn::text(f.code));
        return Value::list({Value::text("refused"), pn::seq(std::move(codes))});
    }
    const std::string named = name.isText() ? std::string(name.asText()) : std::string();
    throw StateError("the merge asked for an effect it does not declare: " + named);
}

// The encoding of a root's `document` member, from the encoding the program made of that very
// (frozen) root: the bytes after the head of a map of one pair and its key "document".
std::optional<std::vector<std::uint8_t>> memberEncoding(const Value& root, const Value& rootEncoding) {
    static constexpr std::uint8_t kHead[] = {0xa1, 0x68, 'd', 'o', 'c', 'u', 'm', 'e', 'n', 't'};
    // This must hold before the bytes are used: the last check may have concerned another
    // candidate than the one resolved.
    if (!rootEncoding.encodes(root)) return std::nullopt;
    const auto& bytes = rootEncoding.asBytes();
    // The head is ten bytes, so an encoding of 25 bytes yields the last 15. One of ten or fewer
    // has no member behind the head and gives nullopt.
    if (bytes.size() <= sizeof kHead || !std::equal(std::begin(kHead), std::end(kHead), bytes.begin())) return std::nullopt;
    return std::vector<std::uint8_t>(bytes.begin() + sizeof kHead, bytes.end());
}

// The outcome in the program's values: only the plan is converted back. `checkedEncoding` is the
// candidate encoding of the last check effect, if any.
RichDocumentAnswer outcomeOf(const MergeProgram& program, const Value& outcome, const Value& checkedEncoding) {
    const Value& status = item(outcome, 0, "an outcome without a status");
    if (isWord(status, "resolved")) {
        const Value& root = item(outcome, 1, "a resolution without its document");
        const Value document = blockOf(root);
        if (auto known = memberEncoding(root, checkedEncoding)) return std::make_shared<RichDocumentMerged>(std::move(*known));
        // No checked encoding fits, so the program is asked to encode the document. This call
        // answers with the bytes directly, outside the effect loop.
        const Value bytes = program(Value::list({Value::text("encode"), document}));
        if (!bytes.isBytes()) throw TypeError("the merge encoded a document as something that is not bytes");
        return std::make_shared<RichDocumentMerged>(bytes.asBytes());
    }
    if (isWord(status, "unresolved")) {
        const Value plan = programs::fromNative(item(outcome, 1, "no plan"));
        const auto entries = Node::entries(plan);
        if (entries.size() != 1) throw StateError("the merge answered a plan that is not one entry");
        std::vector<RichDocumentConflict> conflicts;
        const auto listed = Node::member(entries[0].second, "conflicts");
        if (!listed) throw StateError("the merge answered a plan without its conflicts");
        for (const Value& entry : Node::items(*listed)) conflicts.push_back(conflictOf(entry));
        return std::make_shared<RichDocumentConflicts>(std::move(conflicts), plan);
    }
    // Every status other than `resolved` and `unresolved` is read as a refusal.
    std::vector<RichDocumentRefusal> refusals;
    const Value& listed = item(outcome, 1, "a refusal without its reasons");
    if (!listed.isList()) throw TypeError("the merge answered refusals that are not a list");
    for (const Value& refusal : listed.items()) {
        const Value& code = item(refusal, 0, "a refusal without its code");
        if (!code.isText()) throw TypeError("the merge answered a refusal code that is not a text");
        const Value* message = refusal.items().size() > 1 ? &refusal.items()[1] : nullptr;
        refusals.push_back({std::string(code.asText()),
                            message != nullptr && message->isText() ? std::string(message->asText()) : std::string()});
    }
    // A sole `check-refused` is something the caller can settle, so it is returned as one conflict
    // with the id kRefusedConflict and without a plan. resolveRichDocuments recognises that id.
    // Together with other refusals it is thrown like them.
    if (refusals.size() == 1 && refusals[0].code == "check-refused") {
        return std::make_shared<RichDocumentConflicts>(std::vector<RichDocumentConflict>{{kRefusedConflict}},
                                                       std::nullopt);
    }
    throw RichDocumentMergeRefused(std::move(refusals));
}

const MergeProgram& realProgram() {
    static const MergeProgram program = [](const Value& request) { return programs::merge::f_document_merge(request); };
    return program;
}

}  // namespace

// These words are part of the protocol: resolveRequest sends them as the `take` symbol, so
// renaming one changes what the program receives.
std::string nameOf(RichDocumentTake take) {
    switch (take) {
        case RichDocumentTake::ours: return "ours";
        case RichDocumentTake::theirs: return "theirs";
        case RichDocumentTake::base: return "base";
        case RichDocumentTake::custom: return "custom";
    }
    return "";
}

std::string toString(RichDocumentTake take) { return "RichDocumentTake." + nameOf(take); }

// The base class is initialised first, so the message is composed before the refusals are moved
// into the member.
RichDocumentMergeRefused::RichDocumentMergeRefused(std::vector<RichDocumentRefusal> refusals)
    : std::runtime_error(refusedText(refusals)), _refusals(std::move(refusals)) {}

namespace detail {

// Parsed on first use and shared from then on. runMerge recognises this object by the address of
// its items, so the reference must keep naming one lasting value.
const Value& mergePolicy() {
    static const Value policy = parseText(richDocumentMergePolicyText());
    return policy;
}

Value mergeRequest(const std::optional<Value>& base, const Value& ours, const Value& theirs) {
    return Value::list({Value::text("merge"), absentOr(base), wrap(ours), wrap(theirs), mergePolicy(),
                        Value::text("ours"), expect()});
}

// Has the layout of mergeRequest up to the policy at index 4, then adds the plan and the choices.
// The side taken is sent as a word under tag 70100.
Value resolveRequest(const std::optional<Value>& base, const Value& ours, const Value& theirs, const Value& plan,
                     const std::vector<RichDocumentChoice>& choices) {
    List maps;
    maps.reserve(choices.size());
    for (const RichDocumentChoice& choice : choices) {
        maps.push_back(pn::map({pn::pair(pn::text("conflict"), pn::text(choice.conflict)),
                                pn::pair(pn::text("take"), pn::tagged("70100", pn::text(nameOf(choice.take))))}));
    }
    return Value::list({Value::text("resolve"), absentOr(base), wrap(ours), wrap(theirs), mergePolicy(), plan,
                        pn::seq(std::move(maps)), Value::text("ours"), expect()});
}

// Runs a request laid out by mergeRequest or resolveRequest to its end. An answer is either
// `effect`, a continuation and an effect, or another word followed by the outcome at index 1.
RichDocumentAnswer runMerge(const MergeProgram& program, const Value& request, const std::optional<Value>& lect) {
    // The request is converted once; the built-in policy keeps one program form for the process.
    static const Value nativePolicy = programs::toNative(mergePolicy());
    programs::List native;
    native.reserve(request.items().size());
    for (std::size_t i = 0; i < request.items().size(); ++i) {
        const Value& part = request.items()[i];
        const bool policy = i == 4 && part.isList() && &part.items() == &mergePolicy().items();
        native.push_back(policy ? nativePolicy : programs::toNative(part));
    }
    Value answer = program(Value::list(std::move(native)));
    Value checkedEncoding;  // the last check's candidate encoding: a resolved candidate's bytes are in it
    while (isWord(item(answer, 0, "nothing"), "effect")) {
        const Value& effect = item(answer, 2, "an effect without its request");
        const Value reply = answerEffect(effect, lect);
        // answerEffect has already proved that item 0 exists. The encoding is copied out now
        // because `effect` refers into `answer`, which the next line replaces. A check without a
        // fifth item leaves the earlier encoding in place.
        if (isWord(effect.items()[0], "check") && effect.items().size() > 4) checkedEncoding = effect.items()[4];
        answer = program(Value::list({Value::text("resume"), item(answer, 1, "an effect without its continuation"), reply}));
    }
    return outcomeOf(program, item(answer, 1, "an end without its outcome"), checkedEncoding);
}

}  // namespace detail

RichDocumentAnswer mergeRichDocuments(const std::optional<Value>& base, const Value& ours, const Value& theirs,
                                      const std::optional<Value>& lect) {
    return detail::runMerge(realProgram(), detail::mergeRequest(base, ours, theirs), lect);
}

RichDocumentAnswer resolveRichDocuments(const std::optional<Value>& base, const Value& ours, const Value& theirs,
                                        const std::optional<Value>& plan,
                                        const std::vector<RichDocumentChoice>& choices,
                                        const std::optional<Value>& lect) {
    for (const RichDocumentChoice& choice : choices) {
        // The id of a refused merge takes a path of its own: it came without a plan, so `plan` is
        // ignored and a whole side is chosen instead.
        if (choice.conflict != kRefusedConflict) continue;
        std::optional<Value> side;
        switch (choice.take) {
            case RichDocumentTake::ours: side = ours; break;
            case RichDocumentTake::theirs: side = theirs; break;
            case RichDocumentTake::base:
                if (!base) throw std::invalid_argument("there is no base to take");
                side = *base;
                break;
            case RichDocumentTake::custom: throw std::invalid_argument("a custom choice needs a value");
        }
        if (choices.size() > 1) throw std::invalid_argument("a refused merge takes one choice");
        // The chosen document stands on both sides: taking theirs merges theirs with theirs over
        // the same base. The answer comes from the same loop, so it can again be a conflict or a
        // refusal.
        return mergeRichDocuments(base, *side, *side, lect);
    }
    if (!plan) throw std::invalid_argument("choices over conflicts need the plan they came with");
    return detail::runMerge(realProgram(), detail::resolveRequest(base, ours, theirs, *plan, choices), lect);
}

}  // namespace present
