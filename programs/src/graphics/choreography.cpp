// The choreography program: action rows and the verbs table, the binding, performers, name and
// cast checks, motion checks and timing checks.

#include "programs/graphics/choreography.hpp"

#include <array>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "access.hpp"
#include "choreography_numbers.hpp"
#include "programs/graphics/binding.hpp"
#include "programs/graphics/numbers.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/spreadsheet/readers.hpp"

namespace programs::graphics {

namespace choreography {

using namespace access;
using prelude::f_pg_get;
using prelude::f_pg_unwrap;
using prelude::f_vv_get;

Value f_ch_number(const Value& node) { return numberWithin(node, kExponentBound); }

int f_ch_cmp(const Value& a, const Value& b) { return f_gr_cmp(a, b); }

// Both numbers are brought to the smaller exponent, so no digit is lost: [15, -1] + [2, 0] takes e
// = -1 and gives 15*1 + 2*10 = [35, -1]. The sum is not reduced, so [5, -1] + [5, -1] stays [10,
// -1]. Neither argument may be [], and callers ask f_ch_summable first because the power of ten
// grows with the distance between the exponents.
Value f_ch_add(const Value& a, const Value& b) {
    const Value& ma = a.items()[0];
    const Value& ea = a.items()[1];
    const Value& mb = b.items()[0];
    const Value& eb = b.items()[1];
    const Value e = r_lt(eb, ea).asBool() ? eb : ea;
    const Value sum = r_add(r_mul(ma, f_gr_pow10(r_sub(ea, e))), r_mul(mb, f_gr_pow10(r_sub(eb, e))));
    return Value::list({sum, e});
}

// The limit is inclusive: exponents 4096 apart pass and 4097 apart do not. Under kExponentBound
// alone two exponents could lie 2000000 apart, and f_ch_add would have to scale a mantissa by that
// many digits. Both arguments must be numbers, not [].
bool f_ch_summable(const Value& a, const Value& b) {
    const Value difference = f_gr_abs(r_sub(r_get(a, Value::integer(1)), r_get(b, Value::integer(1))));
    return !r_lt(Value::integer(kSummableSpan), difference).asBool();
}

// A linear scan in which the first match wins. A row whose item 0 is not text is passed over, but
// a row must have an item 0, since it is read unchecked.
std::int64_t f_ch_find(const Value& rows, std::string_view key) {
    const List& list = rows.items();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Value& name = list[i].items()[0];
        if (name.isText() && name.asText() == key) return static_cast<std::int64_t>(i);
    }
    return -1;
}

namespace {

// The empty path, from which the finding paths are built with key and index.
const Value& root() {
    static const Value empty = Value::list().pinned();
    return empty;
}

// [] is how a member that is absent or not a usable number reads. This test must come before
// signOf, f_ch_cmp or f_ch_add, which work on the mantissa and exponent.
bool isNumber(const Value& n) { return !n.items().empty(); }
int signOf(const Value& n) { return f_gr_sign(n); }

const Value& zero() {
    static const Value v = Value::list({Value::integer(0), Value::integer(0)}).pinned();
    return v;
}
const Value& one() {
    static const Value v = Value::list({Value::integer(1), Value::integer(0)}).pinned();
    return v;
}

// One row of :actions with its members already read, so that the checks below share a single
// reading.
struct Action {
    // The index in :actions as written, not in the vector of rows. When entry 1 is not a map,
    // entries 0 and 2 become rows 0 and 1 but keep positions 0 and 2, so findings point at the
    // right entry.
    std::int64_t position;
    std::string verb;
    std::string of;
    Value at;      // [m, e] or []
    Value length;  // the :for member, [m, e] or []
    Value map;
    // Members only some verbs read, each read once.
    std::string along;   // the :along text, "" unless a plain text node
    std::string toText;  // the :to text, "" unless a plain text node
    Value toNumber;      // :to as a number, or []

    /// actions[position], built only for a finding.
    Value path() const { return index(key(root(), "actions"), position); }
    Value path(std::string_view member) const { return key(path(), member); }
};

// Entries that are not maps are dropped without a finding. The others keep their order, on which
// f_ch_overlap depends to decide which of two actions is the later one.
std::vector<Action> f_ch_actions(const Value& block) {
    std::vector<Action> rows;
    const Value actions = rich_document::f_rd_seq(f_vv_get(block, "actions"));
    const List& list = actions.items();
    rows.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        Value map = f_pg_unwrap(list[i]);
        if (!isMap(map)) continue;
        const auto at = static_cast<std::int64_t>(i);
        // :to is read both ways here because its meaning depends on the verb: morph uses it as a
        // name, while scale, pulse and fade use it as a number. The reading that does not apply
        // comes out as "" or [].
        const Value to = f_vv_get(map, "to");
        rows.push_back({at, std::string(spreadsheet::f_su_sym(f_vv_get(map, "verb")).asText()),
                        std::string(textOrEmpty(f_vv_get(map, "of")).asText()), f_ch_number(f_vv_get(map, "at")),
                        f_ch_number(f_vv_get(map, "for")), map,
                        std::string(textOrEmpty(f_vv_get(map, "along")).asText()), std::string(textOrEmpty(to).asText()),
                        f_ch_number(to)});
    }
    return rows;
}

// One :cast entry in struct form. The parts are pairs of name and text in written order, and that
// order matters when f_ch_parts_mismatch joins the texts.
struct Cast {
    std::int64_t index;
    std::string make, of, name;
    std::vector<std::pair<std::string, std::string>> parts;
    Value path;
};

// Turns the positional rows of f_ch_cast into structs, so that the checks need not know the slot
// numbers in cast_row.
std::vector<Cast> castRows(const Value& block) {
    std::vector<Cast> rows;
    const Value listPath = key(root(), "cast");
    const Value rowsRead = f_ch_cast(block);
    for (const Value& row : rowsRead.items()) {
        const List& slots = row.items();
        Cast c{slots[cast_row::kIndex].asSmall(), std::string(slots[cast_row::kMake].asText()),
               std::string(slots[cast_row::kOf].asText()), std::string(slots[cast_row::kName].asText()), {}, {}};
        for (const Value& pair : slots[cast_row::kParts].items()) {
            c.parts.emplace_back(pair.items()[0].asText(), pair.items()[1].asText());
        }
        // The path uses the index the row carries rather than a count of the rows read here, so it
        // stays correct if the two differ.
        c.path = index(listPath, c.index);
        rows.push_back(std::move(c));
    }
    return rows;
}

// The verb -> component of the first usable row of the context's verbs table.
std::unordered_map<std::string, std::string> f_ch_components(const Value& context) {
    std::unordered_map<std::string, std::string> pairs;
    const Value verbs = f_pg_get(f_pg_get(context, "tables"), "verbs");
    // Without a usable table the map stays empty, and f_ch_overlap then has nothing to compare and
    // returns at once.
    if (!isSeq(verbs)) return pairs;
    for (const Value& item : items(verbs)) {
        const Value row = f_pg_unwrap(item);
        if (!isMap(row)) continue;
        const Value verb = spreadsheet::f_su_sym(f_vv_get(row, "verb"));
        const Value component = spreadsheet::f_su_sym(f_vv_get(row, "component"));
        // emplace keeps the first pair for a verb, so a later row with the same verb changes
        // nothing. A row with an empty verb or component is skipped and does not claim the verb,
        // which a later complete row can still do.
        if (!verb.asText().empty() && !component.asText().empty()) pairs.emplace(verb.asText(), component.asText());
    }
    return pairs;
}

// A name an action can refer to. The content is "" when the primitive's :content is not plain
// text.
struct Performer {
    std::string name, role, content;
};
// Rows in order with the first row of each name hashed.
struct Performers {
    std::vector<Performer> rows;
    // Holds positions rather than pointers, because rows may move its elements as it grows.
    std::unordered_map<std::string, std::size_t> first;

    void add(Performer p) {
        // The position is taken before the push, so it is the slot the new row will occupy. A name
        // already present is dropped entirely, which keeps rows free of duplicates and lets the
        // earliest one win.
        if (first.emplace(p.name, rows.size()).second) rows.push_back(std::move(p));
    }
    // The pointer leads into rows and may dangle after the next add, so copy what you need before
    // adding.
    const Performer* find(const std::string& name) const {
        const auto it = first.find(name);
        return it == first.end() ? nullptr : &rows[it->second];
    }
};

// When the graphic repeats a name, the first primitive in walk order supplies the role and
// content.
Performers f_ch_declared(const Value& graphic) {
    Performers declared;
    const Value walked = declaredWalk(graphic);
    for (const Value& row : walked.items()) {
        const List& slots = row.items();
        declared.add({std::string(slots[declared_row::kName].asText()), std::string(slots[declared_row::kRole].asText()),
                      std::string(textOrEmpty(f_vv_get(slots[declared_row::kPrimitive], "content")).asText())});
    }
    return declared;
}

// Extends the declared names with the parts that :cast makes. Each part takes the role of the
// performer it was split from and its own text as content, so a part of a :text counts as a :text
// itself. Entries are handled in order, so a part can be the source of a later entry but not of an
// earlier one. A declared name wins over a part of the same name.
Performers f_ch_performers(const Performers& declared, const std::vector<Cast>& cast) {
    Performers performers = declared;
    for (const Cast& c : cast) {
        if (c.make != "parts") continue;
        const Performer* source = performers.find(c.of);
        // The role is copied out before the loop, since add can reallocate rows and leave source
        // dangling. An unknown source gives its parts the role "".
        const std::string role = source ? source->role : "";
        for (const auto& [name, text] : c.parts) performers.add({name, role, text});
    }
    return performers;
}

void report(Value& findings, std::string_view code, const Value& path, std::string_view message) {
    findings.mutableItems().push_back(found(code, path, message));
}

// --- timing ---

void f_ch_duration(Value& findings, const Value& block) {
    const Value duration = f_ch_number(f_vv_get(block, "duration"));
    // A missing or unreadable duration yields [] and no finding here. Zero is refused, unlike a
    // zero :at or :for in f_ch_span.
    if (isNumber(duration) && signOf(duration) <= 0) {
        report(findings, "duration-not-positive", key(root(), "duration"),
               "is zero or negative, and a film of no length has nothing to sample");
    }
}

// The two members are tested independently, so one action can produce two findings. Zero passes in
// both: an action may start with the film and may take no time.
void f_ch_span(Value& findings, const std::vector<Action>& actions) {
    for (const Action& a : actions) {
        if (isNumber(a.at) && signOf(a.at) < 0) report(findings, "span-negative", a.path("at"), "is before the film begins");
        if (isNumber(a.length) && signOf(a.length) < 0) {
            report(findings, "span-negative", a.path("for"), "is negative, and an action cannot run backwards");
        }
    }
}

// Guards f_ch_add: both times must be numbers and close enough in exponent. An action that fails
// is skipped by f_ch_outside and f_ch_overlap, and f_pg_choreography_decided_for repeats the same
// condition to tell the caller, so change the two together.
bool timed(const Action& a) { return isNumber(a.at) && isNumber(a.length) && f_ch_summable(a.at, a.length); }

void f_ch_outside(Value& findings, const Value& block, const std::vector<Action>& actions) {
    const Value duration = f_ch_number(f_vv_get(block, "duration"));
    if (!isNumber(duration)) return;
    for (const Action& a : actions) {
        // Ending exactly on the duration is allowed: :at 2 with :for 3 sums to 5, which is not
        // past a :duration of 5.
        if (timed(a) && f_ch_cmp(f_ch_add(a.at, a.length), duration) > 0) {
            report(findings, "action-outside-duration", a.path(), "ends past the :duration");
        }
    }
}

// Gives each pair of performer and component its own track of spans and compares every timed
// action with the earlier ones on the same track. The finding falls on the later action of a
// clashing pair. Actions on different components of one performer do not clash.
void f_ch_overlap(Value& findings, const std::vector<Action>& actions, const std::vector<Cast>& cast, const Value& context) {
    const auto components = f_ch_components(context);
    if (components.empty()) return;
    // Maps a split performer to its part names. An action on the whole is spread over the parts,
    // so moving "title" clashes with moving its part "title-a" at the same time.
    std::unordered_map<std::string, std::vector<std::string>> groups;
    for (const Cast& c : cast) {
        if (c.make != "parts") continue;
        std::vector<std::string> names;
        for (const auto& part : c.parts) names.push_back(part.first);
        // Assignment, so when two parts entries share an :of, the later one supplies the names.
        groups[c.of] = std::move(names);
    }
    // A time kept with its machine form, so that times at one exponent compare inline.
    struct Time {
        Value number;
        bool machine;
        std::int64_t m, e;
        // Requires a real number, since items 0 and 1 are read unchecked. timed has made sure of
        // that for the times used below.
        explicit Time(Value n) : number(std::move(n)) {
            const Value& mantissa = number.items()[0];
            const Value& exponent = number.items()[1];
            // The inline form holds only when both mantissa and exponent are small integers;
            // otherwise m and e are placeholders and order must not look at them.
            machine = mantissa.isSmall() && exponent.isSmall();
            m = machine ? mantissa.asSmall() : 0;
            e = machine ? exponent.asSmall() : 0;
        }
    };
    auto order = [](const Time& a, const Time& b) {
        // Equal exponents leave just the mantissas to compare. Subtracting one comparison from the
        // other yields -1, 0 or 1 and cannot overflow, as a.m - b.m could.
        if (a.machine && b.machine && a.e == b.e) return (a.m > b.m) - (a.m < b.m);
        return f_ch_cmp(a.number, b.number);
    };
    struct Span {
        Time start, end;
    };
    std::unordered_map<std::string, std::vector<Span>> tracks;  // by name, "\0", component
    for (const Action& a : actions) {
        // timed comes first because the f_ch_add below relies on it. An action without a plain :of
        // has no track to go on.
        if (!timed(a) || a.of.empty()) continue;
        const auto pair = components.find(a.verb);
        // A verb the table does not list sets no known component, so it takes no part in the
        // check.
        if (pair == components.end()) continue;
        const std::string& component = pair->second;
        const auto group = groups.find(a.of);
        // A named empty vector, so that the reference split has something to bind to that lives
        // through the loop when the performer is not split.
        const std::vector<std::string> alone{};
        const std::vector<std::string>& split = group != groups.end() ? group->second : alone;
        const std::size_t count = group != groups.end() ? split.size() : 1;
        const Time start(a.at), end(f_ch_add(a.at, a.length));
        for (std::size_t t = 0; t < count; ++t) {
            const std::string& target = group != groups.end() ? split[t] : a.of;
            std::string trackKey = target;
            // The separator keeps "ab" with "c" apart from "a" with "bc". It is pushed as a
            // character because appending the literal "\0" would add nothing.
            trackKey.push_back('\0');
            trackKey += component;
            std::vector<Span>& track = tracks[trackKey];
            for (const Span& s : track) {
                // Spans may touch: 0 to 2 and 2 to 4 do not clash, as 2 < 2 fails. The equal-start
                // clause is for spans of no length: with 1 to 1 and 1 to 3, the first clause
                // misses because 1 < 1 is false, yet both set the value at 1. An action gets one
                // finding for each earlier span it meets.
                if ((order(s.start, end) < 0 && order(start, s.end) < 0) || order(s.start, start) == 0) {
                    report(findings, "action-overlap", a.path(),
                           "sets \"" + target + "\"'s :" + component + " over a span another action already sets");
                }
            }
            // Added after the comparison, so an action is not compared with itself on this target,
            // and added even when it clashed, so later actions are measured against it too.
            track.push_back({start, end});
        }
    }
}

// --- motion ---

void f_ch_scale(Value& findings, const std::vector<Action>& actions) {
    for (const Action& a : actions) {
        if (a.verb != "scale" && a.verb != "pulse") continue;
        const Value& to = a.toNumber;
        // A :to that is no number gives no finding here.
        if (isNumber(to) && signOf(to) <= 0) {
            report(findings, "scale-not-positive", a.path("to"),
                   "is zero or negative, and a performer scaled to nothing has no matrix to compose");
        }
    }
}

// Both bounds are allowed, so a fade to exactly 0 or 1 passes while 1.2 or -0.1 is reported. The
// comparison is by value, so a :to of [10, -1] equals one().
void f_ch_fade(Value& findings, const std::vector<Action>& actions) {
    for (const Action& a : actions) {
        if (a.verb != "fade") continue;
        const Value& to = a.toNumber;
        if (!isNumber(to)) continue;
        if (f_ch_cmp(to, zero()) < 0) {
            report(findings, "fade-out-of-range", a.path("to"), "is below 0, and an opacity runs from 0 to 1");
        } else if (f_ch_cmp(to, one()) > 0) {
            report(findings, "fade-out-of-range", a.path("to"), "is above 1, and an opacity runs from 0 to 1");
        }
    }
}

void f_ch_morph_check(Value& findings, const Action& a, std::string_view member, const std::string& name,
                      const Performers& performers, const std::unordered_set<std::string>& outlined) {
    if (name.empty() || outlined.contains(name)) return;
    const Performer* p = performers.find(name);
    // An unknown name is left to f_ch_undeclared, which reports it, so the same mistake does not
    // produce two findings.
    if (!p || p->role == "path") return;
    report(findings, "morph-not-outlined", a.path(member),
           "carries no :coords to drive. A morph needs a :path, or a :cast entry making one with :make :outline");
}

void f_ch_morph(Value& findings, const std::vector<Cast>& cast, const std::vector<Action>& actions, const Performers& performers) {
    std::unordered_set<std::string> outlined;
    for (const Cast& c : cast) {
        // Records the text that was outlined, not the name of the entry, so a morph refers to the
        // text by its own name.
        if (c.make == "outline") outlined.insert(c.of);
    }
    for (const Action& a : actions) {
        if (a.verb != "morph") continue;
        // Both ends are checked, since a morph needs coordinates at its start and at its target.
        // Each end can give its own finding.
        f_ch_morph_check(findings, a, "of", a.of, performers, outlined);
        f_ch_morph_check(findings, a, "to", a.toText, performers, outlined);
    }
}

void f_ch_follow(Value& findings, const std::vector<Action>& actions, const Performers& performers) {
    for (const Action& a : actions) {
        if (a.verb != "follow") continue;
        const Performer* p = performers.find(a.along);
        // As with morphs, an :along that names nobody known passes here and is left to
        // f_ch_undeclared.
        if (p && p->role != "path") {
            report(findings, "follow-not-a-path", a.path("along"),
                   "names a primitive that is not a :path, and a performer travels along a :path");
        }
    }
}

// --- names and cast ---

bool f_ch_starts(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

// Takes the path as a callable, so it is built only when there is something to report. An empty
// name means the member was absent or not plain text and is passed over.
template <class MakePath>
void f_ch_report(Value& findings, MakePath makePath, const std::string& name, const Performers& performers,
                 const std::vector<std::string>& prefixes) {
    if (name.empty()) return;
    for (const std::string& prefix : prefixes) {
        // A match on the prefix is enough; whether the rest of the name denotes an existing cell
        // is not checked.
        if (f_ch_starts(name, prefix)) return;
    }
    if (performers.find(name)) return;
    report(findings, "name-undeclared", makePath(),
           "\"" + name + "\" is neither declared by the bound graphic nor derived by :cast");
}

void f_ch_undeclared(Value& findings, const std::vector<Cast>& cast, const std::vector<Action>& actions,
                     const Performers& performers) {
    std::vector<std::string> prefixes;
    for (const Cast& c : cast) {
        // f_ch_performers adds parts but not cells, so names of cells are recognised by prefix
        // instead. An entry named "grid" admits "grid-3"; the dash keeps "gridline" from slipping
        // through. An empty name is left out because its prefix would be a bare "-".
        if (c.make == "cells" && !c.name.empty()) prefixes.push_back(c.name + "-");
    }
    for (const Cast& c : cast) f_ch_report(findings, [&] { return key(c.path, "of"); }, c.of, performers, prefixes);
    for (const Action& a : actions) {
        f_ch_report(findings, [&] { return a.path("of"); }, a.of, performers, prefixes);
        // :along is checked for any verb, whereas :to below is checked for morph alone, the verb
        // that reads it as a name.
        f_ch_report(findings, [&] { return a.path("along"); }, a.along, performers, prefixes);
        if (a.verb == "morph") f_ch_report(findings, [&] { return a.path("to"); }, a.toText, performers, prefixes);
    }
}

// The lookup covers parts as well as declared primitives, so a part of a :text may itself be split
// or outlined. Unknown names are left to f_ch_undeclared.
void f_ch_cast_of(Value& findings, const std::vector<Cast>& cast, const Performers& performers) {
    for (const Cast& c : cast) {
        const Performer* p = performers.find(c.of);
        if (p && p->role != "text") {
            report(findings, "cast-of-not-a-text", key(c.path, "of"),
                   "names a primitive that is not a :text, and a cast entry splits or outlines a :text");
        }
    }
}

void f_ch_parts_mismatch(Value& findings, const std::vector<Cast>& cast, const Performers& performers) {
    for (const Cast& c : cast) {
        if (c.make != "parts") continue;
        const Performer* p = performers.find(c.of);
        if (!p) continue;
        std::string joined;
        for (const auto& part : c.parts) joined += part.second;
        // The texts are joined in order with nothing between them and must match exactly: "Hel"
        // and "lo" make "Hello", while "Hel" and "lo " do not. A lost or doubled space is
        // therefore a mismatch.
        if (joined != p->content) {
            report(findings, "cast-parts-mismatch", key(c.path, "parts"), "concatenate to something other than the run's :content");
        }
    }
}

// Takes the declared names rather than all performers, because the performers already include
// these parts and each part would collide with itself.
void f_ch_collision(Value& findings, const std::vector<Cast>& cast, const Performers& declared) {
    // Shared by all entries, so parts of two different cast entries may not use one name either.
    std::unordered_set<std::string> taken;
    for (const Cast& c : cast) {
        const Value partsPath = key(c.path, "parts");
        for (std::size_t j = 0; j < c.parts.size(); ++j) {
            const std::string& name = c.parts[j].first;
            const Value path = key(index(partsPath, static_cast<std::int64_t>(j)), "name");
            // The graphic is asked first, and a name that collides there is not recorded as taken,
            // so a part gets at most one finding.
            if (declared.find(name)) {
                report(findings, "cast-name-collision", path, "is already a :name in the bound graphic");
            } else if (taken.contains(name)) {
                report(findings, "cast-name-collision", path, "was already taken by another part");
            } else {
                taken.insert(name);
            }
        }
    }
}

// The finding codes this program can decide. The strings must match those passed to report above,
// and a new check needs its code added here with the array size raised.
constexpr std::array<std::string_view, 13> kCodes = {
    "binds-graphic-absent", "duration-not-positive", "span-negative", "action-outside-duration", "name-undeclared",
    "cast-of-not-a-text", "cast-parts-mismatch", "cast-name-collision", "morph-not-outlined", "follow-not-a-path",
    "action-overlap", "scale-not-positive", "fade-out-of-range"};

}  // namespace

}  // namespace choreography

// Runs the checks in a fixed order that is also the order of the findings. Those on times and
// numbers need just the block and the context; those on names need the bound graphic. Nothing
// stops at the first finding.
Value f_pg_choreography(const Value& block, const Value& context) {
    using namespace choreography;
    Value findings = Value::list();
    const std::vector<Action> actions = f_ch_actions(block);
    const std::vector<Cast> cast = castRows(block);
    const Binding binding = bindGraphic(block, context, kChoreographyNoun);
    if (!binding.bound) {
        report(findings, "binds-graphic-absent", key(key(root(), "binds"), "document"), binding.refusal);
    }
    f_ch_duration(findings, block);
    f_ch_span(findings, actions);
    f_ch_outside(findings, block, actions);
    f_ch_overlap(findings, actions, cast, context);
    f_ch_scale(findings, actions);
    f_ch_fade(findings, actions);
    // Without a graphic there are no declared names, and nearly every reference would be reported
    // as undeclared. The one finding about the binding stands in for them.
    if (binding.bound) {
        // Kept apart from performers because f_ch_collision must see the graphic's names without
        // the parts.
        const Performers declared = f_ch_declared(binding.graphic);
        const Performers performers = f_ch_performers(declared, cast);
        f_ch_undeclared(findings, cast, actions, performers);
        f_ch_cast_of(findings, cast, performers);
        f_ch_parts_mismatch(findings, cast, performers);
        f_ch_collision(findings, cast, declared);
        f_ch_morph(findings, cast, actions, performers);
        f_ch_follow(findings, actions, performers);
    }
    return findings;
}

Value f_pg_choreography_decided() {
    Value out = Value::list();
    for (std::string_view code : choreography::kCodes) out.mutableItems().push_back(Value::text(code));
    return out;
}

// Lists the codes whose silence means something for this block. When an action has two numeric
// times too far apart in exponent to add, the checks skip it, so finding no overlap or overrun
// proves nothing and the code concerned is left out.
Value f_pg_choreography_decided_for(const Value& block, const Value& context) {
    using namespace choreography;
    const std::vector<Action> actions = f_ch_actions(block);
    const bool duration = isNumber(f_ch_number(f_vv_get(block, "duration")));
    const auto components = f_ch_components(context);
    bool outsideOpen = false, overlapOpen = false;
    for (const Action& a : actions) {
        // The condition for being skipped by timed although both times are numbers. An :at with
        // exponent 0 and a :for with exponent 5000 qualify, as 5000 exceeds kSummableSpan.
        if (!isNumber(a.at) || !isNumber(a.length) || f_ch_summable(a.at, a.length)) continue;
        // Without a numeric :duration f_ch_outside compares nothing, so a skipped action leaves no
        // question open there.
        outsideOpen = outsideOpen || duration;
        // Repeats the conditions under which f_ch_overlap would have put the action on a track; an
        // action with no target or no component would not have counted anyway.
        overlapOpen = overlapOpen || (!a.of.empty() && components.contains(a.verb));
    }
    Value out = Value::list();
    for (std::string_view code : kCodes) {
        if ((outsideOpen && code == "action-outside-duration") || (overlapOpen && code == "action-overlap")) continue;
        out.mutableItems().push_back(Value::text(code));
    }
    return out;
}

}  // namespace programs::graphics
