/*
 * Runs a three-way document merge as a resumable exchange with a host: it does no hashing or
 * checking itself but returns an effect holding a continuation, and a "resume" request brings that
 * continuation back with the reply. A merge asks for up to four SHA-256 digests, merges, sends the
 * candidate to be checked, asks for the result's digest, and then builds a patch and its inverse
 * and verifies both. Refusals and unresolved conflicts end the exchange early with a done value.
 * State between calls travels in the continuation lists, whose items are read by position, so
 * builder and reader must change together.
 */
#include "programs/merge/merge.hpp"

#include <optional>

#include "programs/codec/codec.hpp"
#include "programs/runtime/primitives.hpp"
#include "patch.hpp"
#include "state.hpp"

namespace programs::merge {

namespace {

// Item numbers of the hash-round continuation, counted from 0 (documented from 1).
enum HashItem : std::size_t { kOp, kBase, kOurs, kTheirs, kPolicy, kPlan, kChoices, kAgainst, kExpect, kDigests, kEncodings };

// An effect is {"effect", continuation, e}: the caller performs e and hands the continuation back
// through resume. A done value carries no continuation, so it ends the exchange.
Value effect(Value continuation, Value e) { return Value::list({Value::text("effect"), continuation, e}); }
Value done(Value outcome) { return Value::list({Value::text("done"), outcome}); }
Value refused(const List& refusals) { return done(Value::list({Value::text("refused"), Value::list(refusals)})); }

// How long an encoding at hand is, to make room for one like it at once; 0 for anything else.
std::size_t sizeOf(const Value& encoding) { return encoding.isBytes() ? encoding.asBytes().size() : 0; }

// A shallow copy of a list: a continuation handed out is never changed.
Value copyList(const Value& v) { return Value::list(r_list(v).items()); }

// An empty list passes here. It matters later: checked insists on a performed check only when
// there is at least one row.
const Value& expectRows(const Value& v) {
    if (!v.isList()) fail("expect must be a list");
    for (const Value& row : v.items()) {
        if (!row.isList() || row.items().size() != 2) fail("expect row must be a pair");
        if (!row.items()[0].isText() || !row.items()[1].isText()) fail("expect row must hold texts");
    }
    return v;
}

Value resolveStep(const Value& c);

// Finds the next input without a digest by the length of the digest list, so digests fill strictly
// in the order base, ours, theirs, policy. With an absent base, encodings[0] is null: a null
// digest is appended and the effect asks for ours. resume adds the hex and comes back here until
// there are four, and then the merge runs.
Value nextHash(const Value& c) {
    Value cont = copyList(c);
    Value digests = copyList(at(cont, kDigests));
    r_put(cont, Value::integer(kDigests), digests);
    const Value& encodings = at(cont, kEncodings);
    while (digests.items().size() < 4) {
        const Value& e = at(encodings, digests.items().size());
        if (!e.isNull()) return effect(cont, Value::list({Value::text("sha256"), e}));
        // The null holds the place of an absent input. Without it the digests would shift, and
        // finish, which looks one up by the input's position, would take the wrong one.
        r_append(digests, Value());
    }
    return resolveStep(cont);
}

// Validates the request before any effect is issued, then lays out the continuation in the order
// of HashItem. The item counts include the command word: 7 for merge, 9 for resolve, which adds
// plan and choices after the policy.
Value start(const Value& request) {
    bool resolve = isWord(at(request, 0), "resolve");
    const List& items = request.items();
    if (!resolve && items.size() != 7) fail("merge takes base, ours, theirs, policy, against and expect");
    if (resolve && items.size() != 9) fail("resolve takes base, ours, theirs, policy, plan, choices, against and expect");
    // A plain merge has the same continuation shape as a resolve, with an absent plan and no
    // choices; resolveStep then starts at round 1.
    Value plan = f_dm_absent(), choices = node::seq({});
    if (resolve) {
        plan = f_dm_input(items[5]).node;
        choices = f_dm_input(items[6]).node;
    }
    const Value& against = items[resolve ? 7 : 5];
    if (!against.isText()) fail("against must be text");
    if (!isWord(against, "base") && !isWord(against, "ours") && !isWord(against, "theirs"))
        fail("against names base, ours or theirs");
    // The resulting patch is written against this input, so its absence is caught now and not
    // after the host has done its work.
    if (isWord(against, "base") && f_dm_is_absent(items[1])) fail("cannot express a result against an absent base");
    if (f_dm_is_absent(items[2]) || f_dm_is_absent(items[3])) fail("ours and theirs are required");
    List nodes, encodings;
    decoder::SpanTable shared;  // the sides share what they hold alike
    std::size_t expected = 0;  // the sides encode to about the same size
    for (std::size_t i : {1, 2, 3, 4}) {
        // The policy (i == 4) gets no size hint, since it is not one of the document sides and
        // their size says nothing about its own.
        Normalised n = f_dm_input(items[i], shared, i == 4 ? 0 : expected);
        expected = std::max(expected, sizeOf(n.encoding));
        nodes.push_back(n.node);
        encodings.push_back(n.encoding);
    }
    const Value& expect = expectRows(items.back());
    Value c = Value::list({Value::text(resolve ? "resolve" : "merge"), nodes[0], nodes[1], nodes[2], nodes[3], plan,
                           choices, against, expect, Value::list(), Value::list(encodings)});
    return nextHash(c);
}

// Runs once the four digest slots are filled. Refusals are looked at after the plan, after the
// choices and after the merge, so a later stage does not work on input already refused. The round
// is one more than the plan's: a plan read as round 1 makes this round 2.
Value resolveStep(const Value& c) {
    MergeState s;
    s.twoWay = f_dm_is_absent(at(c, kBase));
    s.policies = f_dm_policies(at(c, kPolicy), s.limits);
    const List& digests = at(c, kDigests).items();
    std::int64_t round = 1;
    if (!f_dm_is_absent(at(c, kPlan))) round = f_dm_read_plan(s, at(c, kPlan), digests) + 1;
    if (!s.refusals.empty()) return refused(s.refusals);
    s.choices = f_dm_decisions(s, at(c, kChoices));
    if (!s.refusals.empty()) return refused(s.refusals);
    f_dm_subjects_unambiguous(s.policies, at(c, kBase), at(c, kOurs), at(c, kTheirs));
    Value merged = f_dm_merge(s, at(c, kBase), at(c, kOurs), at(c, kTheirs), {}, "", {}, Value(), {});
    // Has to follow the merge: a choice whose fourth item is still false by now was not used, and
    // is refused under its conflict's id.
    for (const Value& choice : s.choices)
        if (!at(choice, 3).asBool()) f_dm_refuse(s, "unknown-conflict", at(choice, 0));
    if (!s.refusals.empty()) return refused(s.refusals);
    if (!s.conflicts.empty())
        return done(Value::list({Value::text("unresolved"), f_dm_plan(s, digests, round, "unresolved")}));
    // With nothing derived the host must hand the candidate back unchanged: frozen, it can only
    // be, and its encoding names it so that the very candidate handed back needs no encoding.
    const bool derived = f_dm_has_derived(s.policies);
    if (!derived) f_dm_freeze(merged);
    Value encoding = encoder::f_encode_named(merged, sizeOf(at(at(c, kEncodings), 1)));
    const Bytes& e = encoding.asBytes();
    // A recheck is needed only with derived places, and then if something is stale or the merged
    // bytes equal neither ours (1) nor theirs (2). A merge that comes out byte for byte as ours,
    // with nothing stale, needs none.
    bool recheck = derived &&
                   (!s.stale.empty() || (e != at(at(c, kEncodings), 1).asBytes() && e != at(at(c, kEncodings), 2).asBytes()));
    Value plan = f_dm_plan(s, digests, round, "clean");
    // The positions read back by checked: 1 the hash continuation, 2 the state, 3 the candidate, 4
    // the recheck flag, 5 the plan, 6 the encoding.
    return effect(Value::list({Value::text("check"), c, s.toList(), merged, Value::boolean(recheck), plan, encoding}),
                  Value::list({Value::text("check"), merged, Value::boolean(recheck), at(c, kExpect), encoding}));
}

// Places where the checked document differs from the candidate other than at derived places.
void outside(const List& records, const Value& a, const Value& b, const List& path, const std::string& x,
             const List& given, List& differences, const List& holders) {
    if (f_dm_same(a, b)) return;
    // Policies are chosen anew for each place one step below the root; deeper places inherit them
    // through `given`.
    const List subject = path.size() == 1 ? f_dm_subject_policies(records, {a, b}) : List{};
    const List& policies = path.size() == 1 ? subject : given;
    if (!path.empty() && f_dm_derived(policies, path, holders)) return;
    // Two such tags with the same first item are compared by their second one. The path stays as
    // it is, because the wrapper adds no segment.
    if (f_dm_is_tag(a, "70101") && f_dm_is_tag(b, "70101") &&
        f_dp_same(at(seqItems(at(a, 2)), 0), at(seqItems(at(b, 2)), 0))) {
        outside(records, at(seqItems(at(a, 2)), 1), at(seqItems(at(b, 2)), 1), path, x, policies, differences, holders);
        return;
    }
    if (isKind(a, "map") && isKind(b, "map") && f_dm_text_keys(a, b, a)) {
        std::vector<SortedRow> ra = f_dm_sorted_pairs(a), rb = f_dm_sorted_pairs(b);
        std::vector<SortedRow> all = ra;
        all.insert(all.end(), rb.begin(), rb.end());
        // Both cursors only move forward, so the keys have to come in the byte order of their
        // encodings. Keys {a, b} against {b, c} sort to a, b, b, c; the repeated b is skipped
        // below and each key is visited once.
        std::stable_sort(all.begin(), all.end(), [](const SortedRow& p, const SortedRow& q) {
            return r_bytes_less(p.keyEncoding, q.keyEncoding).asBool();
        });
        std::size_t ca = 0, cb = 0;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (i > 0 && all[i].keyEncoding.asBytes() == all[i - 1].keyEncoding.asBytes()) continue;
            Value va = f_dm_take(ra, ca, all[i].keyEncoding), vb = f_dm_take(rb, cb, all[i].keyEncoding);
            List child = path;
            child.push_back(all[i].key);
            std::string childText = f_dp_key_path(x, textOf(all[i].key));
            // A key on one side only is reported whole, without going into its value, unless the
            // place is derived.
            if (f_dm_is_absent(va) || f_dm_is_absent(vb)) {
                if (!f_dm_same(va, vb) && !f_dm_derived(policies, child, {a, b})) differences.push_back(Value::text(childText));
            } else {
                outside(records, va, vb, child, childText, policies, differences, {a, b});
            }
        }
        return;
    }
    // Items are paired by index, which means something only at equal lengths. Sequences of 3 and 2
    // items fall through and give one difference at the sequence itself.
    if (isKind(a, "seq") && isKind(b, "seq") && seqItems(a).size() == seqItems(b).size()) {
        for (std::size_t i = 0; i < seqItems(a).size(); ++i) {
            List child = path;
            child.push_back(intNode(static_cast<long long>(i)));
            outside(records, seqItems(a)[i], seqItems(b)[i], child, x + "[" + std::to_string(i) + "]", policies,
                    differences, {});
        }
        return;
    }
    differences.push_back(Value::text(x));
}

// Judges the host's reply to the check. A refusal becomes a done value; an ok must carry a
// document, as bytes or as a node, and an outcome word. The document may differ from the candidate
// only at derived places, and only when the recheck flag was set.
Value checked(const Value& k, const Value& reply) {
    if (!reply.isList() || reply.items().empty()) fail("check host must reply with a list");
    const List& r = reply.items();
    if (isWord(r[0], "refused")) {
        if (r.size() != 2) fail("check refusal carries diagnostics");
        return refused({Value::list({Value::text("check-refused"), r[1]})});
    }
    if (!isWord(r[0], "ok")) fail("check host replied neither ok nor refused");
    if (r.size() != 3) fail("check host ok carries a value and an outcome");
    if (!r[2].isText()) fail("check outcome must be text");
    if (!isWord(r[2], "none") && !isWord(r[2], "contract") && !isWord(r[2], "complete")) fail("unknown check outcome");
    const Value& c = at(k, 1);
    const Value& candidate = at(k, 3);
    const Value& candidateEncoding = at(k, 6);
    Value node = candidate, encoding = candidateEncoding;
    // The frozen candidate itself, with the encoding made of it: its bytes are that encoding.
    const bool handedBack = r[1].isList() && r[1].identity() == candidate.identity() && candidateEncoding.encodes(candidate);
    if (!handedBack) {
        // A reply given as a node is encoded only to be compared: the thread's room serves.
        std::optional<encoder::ScratchEncoding> scratch;
        if (!r[1].isBytes()) scratch.emplace(r[1]);
        const Bytes& bytes = scratch ? scratch->bytes() : r[1].asBytes();
        // Equal bytes keep the candidate's own node and encoding; only a changed document is
        // decoded and encoded afresh.
        if (bytes != r_bytes(candidateEncoding).asBytes()) {
            node = decoder::f_decode(scratch ? Value::bytes(bytes) : r[1]);
            encoding = encoder::f_encode(node, bytes.size());
        }
    }
    // An expectation with nothing checked would pass unnoticed, so outcome "none" is refused as
    // soon as expect has a row.
    if (!r_list(at(c, kExpect)).items().empty() && isWord(r[2], "none"))
        return refused({Value::list({Value::text("check-not-performed"), Value::text("")})});
    List differences;
    if (encoding.asBytes() != candidateEncoding.asBytes()) {
        // Without the recheck flag nothing is derived, so every change counts.
        bool recheck = r_bool(at(k, 4)).asBool();
        const List records = recheck ? MergeState::fromList(at(k, 2)).policies : List{};
        outside(records, candidate, node, {}, "", {}, differences, {});
        // The bytes differ even though the walk named no place. The root's empty path is reported,
        // so that the change is still refused.
        if (!recheck && differences.empty()) differences.push_back(Value::text(""));
    }
    if (differences.empty())
        return effect(Value::list({Value::text("result"), c, node, r[2], at(k, 5), encoding}),
                      Value::list({Value::text("sha256"), encoding}));
    List refusals;
    for (const Value& d : differences) refusals.push_back(Value::list({Value::text("check-changed"), d}));
    return refused(refusals);
}

// Expresses the checked document as a patch from the `against` input, then proves it both ways:
// the patch must lead to the checked document and the inverse back to the input. Either failure
// stops the merge, so no unverified patch is returned.
Value finish(const Value& result, const Value& resultDigest) {
    const Value& c = at(result, 1);
    std::string_view against = at(c, kAgainst).asText();
    const std::size_t slot = against == "base" ? kBase : against == "ours" ? kOurs : kTheirs;
    const Value& from = at(c, slot);
    if (f_dm_is_absent(from)) fail("cannot express a result against an absent base");
    const Value& checkedNode = at(result, 2);
    const Value& checkedEncoding = at(result, 5);
    // Digests and encodings start at base while the continuation starts with the command word,
    // hence the subtraction: theirs is slot 3 and digest 2.
    std::string fromDigest(at(at(c, kDigests), slot - kBase).asText());
    std::string toDigest(resultDigest.asText());
    List ops;
    DiffIdentities fromIdentities;  // of `from`, which nothing changes until the run is done
    f_dp_diff(from, checkedNode, "", ops, 0, &fromIdentities);
    Value patch = f_dp_document(fromDigest, toDigest, ops);
    std::vector<ReadOp> forward;  // the run takes the operations as the validation read them
    f_dp_validate(patch, &forward);
    // The against input's own encoding names it: its copy count is read from the bytes, not the tree.
    const Value& fromEncoding = at(at(c, kEncodings), slot - kBase);
    std::optional<std::size_t> fromItems;
    // The count holds only if these bytes are the encoding of this very tree; otherwise it stays
    // empty and the run gets no count.
    if (fromEncoding.encodes(from)) fromItems = f_value_copy_count_of_encoding(fromEncoding.asBytes());
    PatchRoundTrip trip;
    RunResult run = trip.run(from, forward, &fromIdentities, fromItems);
    const bool same = f_dp_same(run.document, checkedNode);
    if (!same && !f_dm_matches_bytes(run.document, checkedNode, checkedEncoding)) fail("merge patch failed verification");
    Value inverse = f_dp_document(toDigest, fromDigest, run.inverse);
    // The checked document shares most of its lists with the one the patch started from.
    const CountedDocument alike{from, run.items};
    std::vector<ReadOp> backward;
    f_dp_validate(inverse, &backward);
    // The run's document is the checked one: the inverse goes on in the run's working copy.
    Value back = same ? trip.applyBack(checkedNode, backward, &alike) : f_dp_apply_read(checkedNode, backward, &alike);
    if (!f_dm_matches_bytes(back, from, fromEncoding)) fail("merge inverse failed verification");
    return done(Value::list({Value::text("resolved"), checkedNode, patch, inverse, at(result, 3), at(result, 4)}));
}

// Tells by the continuation's first word which effect was answered. "check" goes first because its
// reply may be a refusal, whereas a hash reply must be "ok" with 32 bytes. A "result" continuation
// ends in finish; any other takes the digest as that of the next input.
Value resume(const Value& request) {
    const Value& cont = at(request, 1);
    const Value& reply = at(request, 2);
    if (!cont.isList()) fail("invalid merge continuation");
    if (isWord(at(cont, 0), "check")) return checked(cont, reply);
    if (!isWord(at(reply, 0), "ok")) fail("merge hash host failed");
    const Value& digest = at(reply, 1);
    if (!digest.isBytes()) fail("hash host must return bytes");
    if (digest.asBytes().size() != 32) fail("hash host must return SHA-256");
    Value hex = r_hex(digest);
    if (isWord(at(cont, 0), "result")) return finish(cont, hex);
    // Both lists are copied before the digest is added, so the caller's continuation keeps its old
    // digests and can be resumed again.
    Value c = copyList(cont);
    Value digests = copyList(at(c, kDigests));
    r_append(digests, hex);
    r_put(c, Value::integer(kDigests), digests);
    return nextHash(c);
}

}  // namespace

// Only merge, resolve and resume take part in the exchange of effects; the other commands answer
// at once with a plain value.
Value f_document_merge(const Value& request) {
    const Value& op = at(request, 0);
    if (isWord(op, "encode")) return encoder::f_encode(at(request, 1));
    if (isWord(op, "decode")) return decoder::f_decode(at(request, 1));
    if (isWord(op, "display")) {
        const Value& path = at(request, 1);
        if (!isKind(path, "seq")) fail("expected path");
        return Value::text(f_dm_path_text(seqItems(path)));
    }
    if (isWord(op, "lookup")) {
        const Value& path = at(request, 2);
        if (!isKind(path, "seq")) fail("expected path");
        Value found = f_dm_lookup(f_dm_input(at(request, 1)).node, seqItems(path));
        // An absent result goes back bare and a found one wrapped in "found", so the caller can
        // tell them apart without looking into the value.
        if (f_dm_is_absent(found)) return found;
        return Value::list({Value::text("found"), f_value_copy(found)});
    }
    if (isWord(op, "merge") || isWord(op, "resolve")) return start(request);
    if (isWord(op, "resume")) return resume(request);
    fail("unknown merge command");
}

}  // namespace programs::merge
