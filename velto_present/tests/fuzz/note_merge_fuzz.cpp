// Note merge fuzz target: base, ours and a hostile theirs decoded from the input are merged by
// the merge service under the prose lect. Merged bytes must decode and re-encode identically;
// conflicts must resolve towards ours within the board's 8 rounds when ours conforms on its own;
// any other end is one of the declared errors, never a crash.
//
// Input: one byte with the length of the base, one with the length of ours, then the base's,
// ours' and theirs' deterministic CBOR. A base or ours that does not decode to a map stands
// for a built-in note (the base may also be none).

#include <cstdlib>
#include <optional>
#include <span>
#include <stdexcept>

#include "programs/codec/codec.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"
#include "velto_present/check/check.hpp"
#include "velto_present/documents/documents.hpp"
#include "velto_present/merge/rich_document_merge.hpp"

namespace {

using programs::Value;
namespace pn = programs::node;
using namespace present;

constexpr int kRounds = 8;

const Value& builtinNote() {
    static const Value note = [] {
        const Value root = parseText(R"(%velto 0 note/body/v0

note {
  conforms -> @vocab/rich-document/v0
  targets  [ external -> @lect/rich-document/prose/v0 ]
  title    "Note"
  status   :draft
  at       2026-10-04
  locale   { language "en", direction :ltr }
  flow     :reflowable
  defaults { family :sans, size pt 12, weight 400, colour :on-surface, line-height em 1.4 }
  content  [ @a { block :paragraph, content [ "one" ] }, @b { block :paragraph, content [ "two" ] } ]
}
)");
        return root.items().at(1).items().at(0).items().at(1);
    }();
    return note;
}

std::optional<Value> decoded(std::span<const std::uint8_t> bytes) {
    try {
        Value node = decodeCbor(bytes);
        if (pn::kindOf(node) == "map") return node;
    } catch (const programs::ProgramError&) {
    } catch (const programs::ArgumentError&) {
    }
    return std::nullopt;
}

bool conforms(const Value& document) {
    try {
        return checkRichDocument(document, pn::map({pn::pair(pn::text("document"), document)}), proseLect()).conforms();
    } catch (const std::exception&) {
        return false;
    }
}

void expectRoundTrip(const RichDocumentMerged& merged) {
    const Value node = decodeCbor(merged.bytes);
    if (encodeCbor(node) != merged.bytes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::size_t baseLength = data[0], oursLength = data[1];
    if (2 + baseLength + oursLength >= size) return 0;
    const std::span<const std::uint8_t> all(data + 2, size - 2);
    const auto theirs = decoded(all.subspan(baseLength + oursLength));
    if (!theirs) return 0;
    std::optional<Value> base = baseLength == 0 ? std::nullopt : decoded(all.subspan(0, baseLength));
    if (baseLength == 1) base = builtinNote();
    const Value ours = decoded(all.subspan(baseLength, oursLength)).value_or(builtinNote());
    const Value& lect = proseLect();
    try {
        RichDocumentAnswer answer = mergeRichDocuments(base, ours, *theirs, lect);
        for (int round = 0; round <= kRounds; ++round) {
            if (const auto* merged = dynamic_cast<const RichDocumentMerged*>(answer.get())) {
                expectRoundTrip(*merged);
                return 0;
            }
            const auto* conflicts = dynamic_cast<const RichDocumentConflicts*>(answer.get());
            if (conflicts == nullptr) std::abort();
            if (round == kRounds) break;
            std::vector<RichDocumentChoice> choices;
            for (const RichDocumentConflict& c : conflicts->conflicts) choices.push_back({c.id, RichDocumentTake::ours, std::nullopt});
            answer = resolveRichDocuments(base, ours, *theirs, conflicts->plan, choices, lect);
        }
        // Taking ours each round settles the merge unless ours itself fails the check.
        if (conforms(ours)) std::abort();
    } catch (const RichDocumentMergeRefused&) {
    } catch (const std::invalid_argument&) {
    } catch (const programs::ArgumentError&) {
    } catch (const programs::ProgramError&) {
    }
    return 0;
}
