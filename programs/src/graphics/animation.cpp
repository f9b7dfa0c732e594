// The animation program: channel and check rows, binding, timing grid, sample and name checks.

#include "programs/graphics/animation.hpp"

#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <gmpxx.h>

#include "access.hpp"
#include "programs/graphics/binding.hpp"
#include "programs/graphics/graphic.hpp"
#include "programs/graphics/numbers.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/spreadsheet/readers.hpp"
#include "ticks.hpp"

namespace programs::graphics {

using namespace access;
using prelude::f_pg_get;
using prelude::f_pg_unwrap;
using prelude::f_vv_get;

namespace {

// One map row of the block's channels. index is the position in the stored seq and path is built
// from it, so findings point at the row as written. drives is empty when the stored name is not a
// bare text.
struct Channel {
    std::int64_t index;
    Value map;
    std::string drives;
    std::string property;
    Value path;
};
// One map row of the block's checks, with its stored position for building finding paths.
struct Check {
    std::int64_t index;
    Value map;
};
// The typed array descriptor: readable, tag, element count, bytes, element width.
struct Descriptor {
    // Test this before using the other fields, which keep their defaults when the array could not
    // be read.
    bool readable = false;
    std::string tag;
    std::size_t count = 0;
    Value bytes;
    std::size_t width = 0;
};

std::size_t f_an_width(std::string_view tag) { return f_gr_width(tag).width; }

// Reads a tag over a bytes node as an array of fixed-width elements. An unknown tag, another inner
// kind or a broken length comes back with readable false, and callers then skip the value rather
// than report it.
Descriptor f_an_typed(const Value& stored) {
    Descriptor d;
    const Value node = f_pg_unwrap(stored);
    const std::string_view tag = tagOf(node);
    const std::size_t width = tag.empty() ? 0 : f_an_width(tag);
    if (width == 0 || !is(tagged(node), "bytes")) return d;
    Value bytes = r_unhex(prelude::nodeItem(tagged(node), 1));
    // The bytes must divide into whole elements: at width 4, 24 bytes make 6 elements, while 26
    // bytes are unreadable.
    if (bytes.asBytes().size() % width != 0) return d;
    d.readable = true;
    // tag is a view into the local node, so the descriptor takes its own copy to outlive this
    // call.
    d.tag = tag;
    // Must be computed before the next line moves bytes away.
    d.count = bytes.asBytes().size() / width;
    d.bytes = std::move(bytes);
    d.width = width;
    return d;
}

// Builds rows from a seq member by handing each map item and its position to make. A member that
// is not a seq gives no rows, so the checks over them find nothing.
template <class Row, class Make>
std::vector<Row> rowsOf(const Value& block, std::string_view member, Make make) {
    std::vector<Row> rows;
    const Value seq = f_pg_unwrap(f_pg_get(block, member));
    if (!isSeq(seq)) return rows;
    const List& list = items(seq);
    for (std::size_t i = 0; i < list.size(); ++i) {
        Value map = f_pg_unwrap(list[i]);
        // Items that are not maps are dropped, but i still counts them: for map, text, map the
        // rows get positions 0 and 2.
        if (isMap(map)) rows.push_back(make(static_cast<std::int64_t>(i), std::move(map)));
    }
    return rows;
}

std::vector<Channel> f_an_channels(const Value& block) {
    return rowsOf<Channel>(block, "channels", [](std::int64_t i, Value map) {
        // Both strings are copied out here because the return below moves map into the channel.
        std::string drives(textOrEmpty(f_vv_get(map, "drives")).asText());
        std::string property(spreadsheet::f_su_sym(f_vv_get(map, "property")).asText());
        return Channel{i, std::move(map), std::move(drives), std::move(property), index(key(Value::list(), "channels"), i)};
    });
}

std::vector<Check> f_an_checks(const Value& block) {
    return rowsOf<Check>(block, "checks", [](std::int64_t i, Value map) { return Check{i, std::move(map)}; });
}

// f_gr_number answers with a list, and an empty list means the node held no number. Test this
// before passing the result to the sign, compare or grid helpers.
bool isNumber(const Value& n) { return !n.items().empty(); }

// --- timing grid ---

struct Interval {
    bool readable = false;
    Value start, end;
};
// Readable needs exactly two items that are both numbers. Their order is not tested here, so a
// reversed interval is still readable and intervalReversed can report it.
Interval f_an_interval(const Value& block) {
    const Value seq = f_pg_unwrap(f_pg_get(block, "interval"));
    if (!isSeq(seq) || items(seq).size() != 2) return {};
    Value start = f_gr_number(items(seq)[0]), end = f_gr_number(items(seq)[1]);
    if (!isNumber(start) || !isNumber(end)) return {};
    return {true, std::move(start), std::move(end)};
}

struct Rate {
    bool readable = false;
    Value rate;
    std::string unit;
};
// Expects an annotation of two items, the marks and then the number: the mark "Hz" over 60 gives
// unit "Hz" and rate 60. Any other shape is unreadable and yields no rate finding.
Rate f_an_rate(const Value& block) {
    const Value stored = f_vv_get(block, "rate");
    if (tagOf(stored) != prelude::kAnnotationTag || !isSeq(tagged(stored))) return {};
    const List& layer = items(tagged(stored));
    if (layer.size() != 2) return {};
    const Value marks = f_an_marks(layer[0]);
    // With no mark or with several there is no single unit to name.
    if (marks.items().size() != 1) return {};
    Value rate = f_gr_number(layer[1]);
    if (!isNumber(rate)) return {};
    return {true, std::move(rate), std::string(marks.items()[0].asText())};
}

ticks::TickCount f_an_ticks(const Interval& interval, const Rate& rate) {
    // The readable tests must stay first, since the sign and compare calls need numbers that were
    // really read. An interval whose end equals its start passes, as only a negative comparison is
    // turned away.
    if (!interval.readable || !rate.readable || rate.unit != "Hz" || f_gr_sign(rate.rate) != 1 ||
        f_gr_cmp(interval.end, interval.start) < 0) {
        return {};
    }
    return ticks::countTicks(interval.start, interval.end, rate.rate);
}

void intervalReversed(List& out, const Interval& interval) {
    // Equal ends are not reversed; only an end strictly before the start is reported.
    if (interval.readable && f_gr_cmp(interval.end, interval.start) < 0) {
        out.push_back(found("interval-reversed", key(Value::list(), "interval"), "ends before it begins"));
    }
}

// The two tests are independent, so a rate of -5 with the unit "s" gives both findings at the same
// path.
void rateFindings(List& out, const Rate& rate) {
    if (!rate.readable) return;
    const Value path = key(Value::list(), "rate");
    if (rate.unit != "Hz") out.push_back(found("rate-not-hertz", path, "is not in Hz, the unit the grid arithmetic is stated in"));
    if (f_gr_sign(rate.rate) != 1) out.push_back(found("rate-not-positive", path, "is zero or negative"));
}

// Reports checks whose at lies past the last tick. It needs a usable grid, so a bad interval or
// rate does not also raise a finding for each check.
void checkAt(List& out, const std::vector<Check>& checks, const ticks::TickCount& t) {
    if (!t.grid) return;
    static const mpz_class limit("9223372036854775807");
    for (const Check& c : checks) {
        Value at;
        if (!intOf(f_pg_unwrap(f_pg_get(c.map, "at")), at)) continue;
        const mpz_class n = at.toMpz();
        // Ticks are numbered from 0, so a count of 61 ends at tick 60: an at of 60 passes and 61
        // is reported. A grid marked huge, or an at above limit, gives no finding.
        if (n > limit || t.huge || !(t.count - 1 < n)) continue;
        out.push_back(found("check-at-outside-grid", key(index(key(Value::list(), "checks"), c.index), "at"),
                            "is beyond the last tick of the grid"));
    }
}

// Property to samples per tick; a later row wins.
std::unordered_map<std::string, mpz_class> f_an_samples(const Value& context) {
    std::unordered_map<std::string, mpz_class> table;
    const Value rows = f_pg_unwrap(f_pg_get(f_pg_get(context, "tables"), "drivable-properties"));
    if (!isSeq(rows)) return table;
    for (const Value& stored : items(rows)) {
        const Value row = f_pg_unwrap(stored);
        if (!isMap(row)) continue;
        const Value property = spreadsheet::f_su_sym(f_vv_get(row, "property"));
        Value samples;
        // A row without a property symbol or an integer count is left out of the table, and
        // valuesCount then skips channels of that property.
        if (property.asText().empty() || !intOf(f_pg_unwrap(f_pg_get(row, "samples-per-tick")), samples)) continue;
        table[std::string(property.asText())] = samples.toMpz();
    }
    return table;
}

// Compares how many values a channel stores with ticks times samples per tick. With 61 ticks and 6
// samples per tick, the channel must hold 366 values.
void valuesCount(List& out, const std::vector<Channel>& channels, const Value& context, const ticks::TickCount& t) {
    if (!t.grid) return;
    const auto table = f_an_samples(context);
    for (const Channel& c : channels) {
        const auto row = table.find(c.property);
        // A property the context's table does not list has no expected count, so it is not judged
        // here.
        if (row == table.end()) continue;
        const Value values = f_pg_unwrap(f_pg_get(c.map, "values"));
        std::size_t count = 0;
        // Values may be a plain seq, counted by items, or a typed array, counted by elements. Any
        // other form is skipped.
        if (isSeq(values)) {
            count = items(values).size();
        } else if (const Descriptor d = f_an_typed(values); d.readable) {
            count = d.count;
        } else {
            continue;
        }
        // A huge tick count times any non-zero rate is beyond every real count; times zero it is 0.
        const bool equal = t.huge ? (row->second == 0 && count == 0)
                                  : row->second * t.count == mpz_class(static_cast<unsigned long>(count));
        if (!equal) {
            out.push_back(found("values-count", key(c.path, "values"), "does not hold the grid's ticks times the samples each tick takes"));
        }
    }
}

// --- sample values ---

void opacity(List& out, const std::vector<Channel>& channels) {
    for (const Channel& c : channels) {
        if (c.property != "opacity") continue;
        const Value values = f_pg_unwrap(f_pg_get(c.map, "values"));
        if (!isSeq(values)) continue;
        const List& list = items(values);
        for (std::size_t j = 0; j < list.size(); ++j) {
            const Value n = f_gr_number(list[j]);
            // Samples that are not numbers are passed over without a finding. Zero is accepted,
            // since only a negative sign fails the lower bound.
            if (isNumber(n) && (f_gr_sign(n) < 0 || f_gr_above_one(n))) {
                out.push_back(found("opacity-out-of-range", index(key(c.path, "values"), static_cast<std::int64_t>(j)), "is outside 0 to 1"));
            }
        }
    }
}

// Checks typed arrays of 0 and 1 on their raw bytes, with the most significant byte first. A plain
// seq is not readable as a descriptor and is skipped.
void visible(List& out, const std::vector<Channel>& channels) {
    for (const Channel& c : channels) {
        if (c.property != "visible") continue;
        const Descriptor d = f_an_typed(f_pg_get(c.map, "values"));
        if (!d.readable) continue;
        const Bytes& b = d.bytes.asBytes();
        for (std::size_t k = 0; k < d.count; ++k) {
            // The last byte of element k may be 0 or 1, and the loop below wants all bytes before
            // it to be 0. At width 2, bytes 00 01 pass, but 01 00 fail on the first byte. At width
            // 1 the loop does not run.
            bool binary = b[(k + 1) * d.width - 1] <= 1;
            for (std::size_t i = k * d.width; binary && i + 1 < (k + 1) * d.width; ++i) binary = b[i] == 0;
            if (!binary) {
                out.push_back(found("visible-not-binary", index(key(c.path, "values"), static_cast<std::int64_t>(k)), "is not 0 or 1"));
                // Stops at the channel's first bad sample, so a bad array gives one finding rather
                // than one per element.
                break;
            }
        }
    }
}

// What the checks need to know of a named item of the bound graphic. coords is unreadable when the
// item has no typed coords.
struct Declared {
    std::string role;
    Descriptor coords;
};
using DeclaredMap = std::unordered_map<std::string, Declared>;

// Indexes the rows of declaredWalk by name for undeclared and geometry. The walk yields a name
// once, so emplace does not meet a duplicate.
DeclaredMap f_an_declared(const Value& graphic) {
    DeclaredMap out;
    const Value rows = declaredWalk(graphic);
    for (const Value& row : rows.items()) {
        const List& r = row.items();
        out.emplace(std::string(r[declared_row::kName].asText()),
                    Declared{std::string(r[declared_row::kRole].asText()), f_an_typed(f_pg_get(r[declared_row::kPrimitive], "coords"))});
    }
    return out;
}

// Checks that a geometry channel drives a path and that its samples have the same shape as that
// path's coords.
void geometry(List& out, const std::vector<Channel>& channels, const DeclaredMap& declared) {
    for (const Channel& c : channels) {
        if (c.property != "geometry") continue;
        const auto it = declared.find(c.drives);
        // A name the graphic lacks is left to undeclared, which reports it at the same drives
        // path.
        if (it == declared.end()) continue;
        // There is no continue here, so an item of another role with readable coords also gets the
        // shape check and can give both findings.
        if (it->second.role != "path") {
            out.push_back(found("geometry-not-a-path", key(c.path, "drives"), "names a primitive that is not a :path"));
        }
        const Descriptor& coords = it->second.coords;
        if (!coords.readable) continue;
        const Value values = f_pg_unwrap(f_pg_get(c.map, "values"));
        if (!isSeq(values)) continue;
        const List& list = items(values);
        for (std::size_t j = 0; j < list.size(); ++j) {
            const Descriptor d = f_an_typed(list[j]);
            // A sample that is not a typed array cannot be compared and is skipped without a
            // finding.
            if (!d.readable) continue;
            // Element type and count must both match: against coords of 8 elements, a sample of 6
            // is reported. The break keeps it to the first mismatch in a channel.
            if (d.tag != coords.tag || d.count != coords.count) {
                out.push_back(found("geometry-sample-shape", index(key(c.path, "values"), static_cast<std::int64_t>(j)),
                                    "differs in type or length from the :coords of the path it drives"));
                break;
            }
        }
    }
}

// Checks the translation parts of transform samples against the coordinate grid of the bound
// graphic, so it needs a binding that succeeded.
void offGrid(List& out, const std::vector<Channel>& channels, const Value& graphic) {
    const Value grid = f_gr_number(f_pg_get(prelude::f_pg_block(f_pg_get(graphic, "precision")), "coordinate"));
    // Every later test needs a positive grid, so one finding at binds.document stands for the
    // whole check and the function returns.
    if (!isNumber(grid) || f_gr_sign(grid) != 1) {
        out.push_back(found("sample-off-grid", key(key(Value::list(), "binds"), "document"),
                            "the bound graphic declares no positive :precision.coordinate, so no translation can be checked against its grid"));
        return;
    }
    for (const Channel& c : channels) {
        if (c.property != "transform") continue;
        const Value values = f_pg_unwrap(f_pg_get(c.map, "values"));
        if (!isSeq(values)) continue;
        const List& list = items(values);
        for (std::size_t j = 4; j < list.size(); ++j) {
            // Samples come in groups of six and only the last two of a group are translations, so
            // j runs through 4, 5, 10, 11, 16, 17 and so on.
            if (j % 6 < 4) continue;
            const Value n = f_gr_number(list[j]);
            if (isNumber(n) && !f_gr_on_grid(n, grid)) {
                out.push_back(found("sample-off-grid", index(key(c.path, "values"), static_cast<std::int64_t>(j)),
                                    "is not an integer multiple of the bound graphic's :precision.coordinate"));
            }
        }
    }
}

// --- channels, probes and names ---

void channelDuplicate(List& out, const std::vector<Channel>& channels) {
    std::set<std::pair<std::string, std::string>> accepted;  // (drives name, property)
    for (const Channel& c : channels) {
        // emplace fails when the pair is already there, so the first channel is accepted and each
        // later one with the same name and property is reported at its own path.
        if (!accepted.emplace(c.drives, c.property).second) {
            out.push_back(found("channel-duplicate", c.path, "drives a property another channel already drives"));
        }
    }
}

// The probe names of the take, read as stored: bare texts, else "".
std::vector<std::string> probeNames(const Value& block) {
    std::vector<std::string> names;
    const Value probes = f_pg_unwrap(f_pg_get(block, "probes"));
    if (!isSeq(probes)) return names;
    // Adds an entry even for an item that is not a bare text, so a name's place in the vector
    // equals its place in the stored seq. probes and undeclared build their paths from it.
    for (const Value& item : items(probes)) names.emplace_back(textOrEmpty(item).asText());
    return names;
}

// Collects the driven names first, so the order of channels and probes in the block does not
// matter.
void probes(List& out, const std::vector<std::string>& names, const std::vector<Channel>& channels) {
    std::unordered_set<std::string> driven;
    for (const Channel& c : channels) driven.insert(c.drives);
    for (std::size_t j = 0; j < names.size(); ++j) {
        if (driven.contains(names[j])) {
            out.push_back(found("probe-already-driven", index(key(Value::list(), "probes"), static_cast<std::int64_t>(j)),
                                "is already driven, and a driven primitive is always probed"));
        }
    }
}

// Looks up the names used by channels, probes and checks among those the bound graphic declares.
// It must run only with a bound graphic, or all non-empty names would be reported.
void undeclared(List& out, const std::vector<Channel>& channels, const std::vector<std::string>& probeList,
                const std::vector<Check>& checks, const DeclaredMap& declared) {
    constexpr std::string_view message = "is not a :name the bound graphic declares";
    // An empty name means the stored value was absent or not a bare text, which is not an
    // undeclared name, so it is let pass.
    auto missing = [&](const std::string& name) { return !name.empty() && !declared.contains(name); };
    for (const Channel& c : channels) {
        if (missing(c.drives)) out.push_back(found("name-undeclared", key(c.path, "drives"), message));
    }
    for (std::size_t j = 0; j < probeList.size(); ++j) {
        if (missing(probeList[j])) out.push_back(found("name-undeclared", index(key(Value::list(), "probes"), static_cast<std::int64_t>(j)), message));
    }
    for (const Check& c : checks) {
        if (missing(std::string(textOrEmpty(f_vv_get(c.map, "of")).asText()))) {
            out.push_back(found("name-undeclared", key(index(key(Value::list(), "checks"), c.index), "of"), message));
        }
    }
}

}  // namespace

// Reads the block into rows, interval, rate and grid, then runs the checks over them. Findings
// come out in the order of the calls below, so moving a call changes the order of the result. Each
// finding is a list of code, path and message.
Value f_pg_animation(const Value& block, const Value& context) {
    Value findings = Value::list();
    // Refers to the list inside findings, so findings must not be reassigned while the checks
    // still append through out.
    List& out = findings.mutableItems();
    const std::vector<Channel> channels = f_an_channels(block);
    const Binding binding = bindGraphic(block, context, kTakeNoun);
    if (!binding.bound) out.push_back(found("binds-graphic-absent", key(key(Value::list(), "binds"), "document"), binding.refusal));
    const Interval interval = f_an_interval(block);
    const Rate rate = f_an_rate(block);
    const ticks::TickCount grid = f_an_ticks(interval, rate);
    const std::vector<Check> checks = f_an_checks(block);
    const std::vector<std::string> probeList = probeNames(block);
    intervalReversed(out, interval);
    rateFindings(out, rate);
    channelDuplicate(out, channels);
    valuesCount(out, channels, context, grid);
    opacity(out, channels);
    visible(out, channels);
    checkAt(out, checks, grid);
    probes(out, probeList, channels);
    // These checks read the graphic's names, coords and precision. When binding fails, the
    // binds-graphic-absent finding above stands in for them.
    if (binding.bound) {
        const DeclaredMap declared = f_an_declared(binding.graphic);
        undeclared(out, channels, probeList, checks, declared);
        geometry(out, channels, declared);
        offGrid(out, channels, binding.graphic);
    }
    return findings;
}

// Lists the codes the checks in this file can emit. A check that gains a new code needs it added
// here as well, or the two will disagree.
Value f_pg_animation_decided() {
    static const char* const codes[] = {"binds-graphic-absent", "interval-reversed",   "rate-not-hertz",
                                        "rate-not-positive",    "name-undeclared",     "channel-duplicate",
                                        "values-count",         "geometry-not-a-path", "geometry-sample-shape",
                                        "opacity-out-of-range", "visible-not-binary",  "sample-off-grid",
                                        "check-at-outside-grid", "probe-already-driven"};
    Value list = Value::list();
    for (const char* code : codes) list.mutableItems().push_back(Value::text(code));
    return list;
}

}  // namespace programs::graphics
