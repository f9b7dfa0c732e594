#include "resolved_along.hpp"

#include <QtConcurrent/QtConcurrent>
#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plain_entries.hpp"
#include "programs/runtime/node.hpp"
#include "velto_present/node/node.hpp"

namespace present::detail {
namespace {

namespace pn = programs::node;
using programs::List;

bool keyIs(const Value& pair, std::string_view key) {
    const Value* text = pn::bareText(pair.items()[0]);
    return text && text->asText() == key;
}

bool isPair(const Value& pair) { return pair.isList() && pair.items().size() == 2; }

// Equal values: the very same one, or lists of equal items, each the same one or equal; past a
// depth, or for other values, the runtime's walk. An edit shares what it did not change, so a
// long list that changed in one place is compared along its items, not walked whole.
bool same(const Value& a, const Value& b, std::size_t depth = 0) {
    if (a.identity() && a.identity() == b.identity()) return true;
    if (!a.isList() || !b.isList() || depth > 32) return programs::deepEqual(a, b);
    const List& x = a.items();
    const List& y = b.items();
    if (x.size() != y.size()) return false;
    for (std::size_t k = 0; k < x.size(); ++k) {
        if (!same(x[k], y[k], depth + 1)) return false;
    }
    return true;
}

// A bare line break run: `{ kind :break }`.
bool isBreak(const Value& run) {
    const List* pairs = pn::bareItems(run, "map");
    return pairs && pairs->size() == 1 && isPair((*pairs)[0]) && keyIs((*pairs)[0], "kind") &&
           Node::symbol((*pairs)[0].items()[1]) == std::optional<std::string>("break");
}

// Runs [from, to) are bare texts (and, with `breaks`, bare line breaks).
bool bareRuns(const List& runs, std::size_t from, std::size_t to, bool breaks) {
    for (std::size_t k = from; k < to; ++k) {
        if (!pn::bareText(runs[k]) && !(breaks && isBreak(runs[k]))) return false;
    }
    return true;
}

// The runs of a paragraph whose members are `block` and `content` of bare texts (and, with
// `breaks`, bare line breaks), else null. Without `looked`, the runs are taken as they are.
const List* paragraphRuns(const Value& block, bool breaks, bool looked = true) {
    const List* pairs = pn::bareItems(block, "map");
    if (!pairs || pairs->size() != 2) return nullptr;
    bool kind = false;
    const List* content = nullptr;
    for (const Value& pair : *pairs) {
        if (!isPair(pair)) return nullptr;
        const Value& value = pair.items()[1];
        if (keyIs(pair, "block") && !kind) {
            kind = Node::symbol(value) == std::optional<std::string>("paragraph");
            if (!kind) return nullptr;
        } else if (keyIs(pair, "content") && !content) {
            const List* runs = pn::bareItems(value, "seq");
            if (!runs || (looked && !bareRuns(*runs, 0, runs->size(), breaks))) return nullptr;
            content = runs;
        } else {
            return nullptr;
        }
    }
    return kind ? content : nullptr;
}

// A paragraph whose members are `block` and `content` of bare texts.
bool bareParagraph(const Value& block) { return paragraphRuns(block, false) != nullptr; }

// A block's annotation layers, each its list of annotations, when they hold identifiers only.
std::optional<List> identifierLayers(const Value& block, Value& bare) {
    List layers;
    bare = block;
    while (Node::kind(bare) == "tagged" && bare.items().size() == 3 && bare.items()[1].isText() &&
           bare.items()[1].asText() == "70101") {
        const List* parts = pn::bareItems(bare.items()[2], "seq");
        if (!parts || parts->size() != 2) return std::nullopt;
        const List* annotations = pn::bareItems((*parts)[0], "seq");
        if (!annotations) return std::nullopt;
        for (const Value& a : *annotations) {
            if (Node::kind(a) != "tagged" || a.items().size() != 3 || !a.items()[1].isText() ||
                a.items()[1].asText() != "70102") {
                return std::nullopt;
            }
        }
        layers.push_back((*parts)[0]);
        bare = (*parts)[1];
    }
    return layers;
}

// Both blocks are paragraphs of bare texts under the same identifiers.
bool textsOnly(const Value& before, const Value& now) {
    Value a;
    Value b;
    const auto layersBefore = identifierLayers(before, a);
    const auto layers = identifierLayers(now, b);
    if (!layersBefore || !layers || layersBefore->size() != layers->size()) return false;
    for (std::size_t k = 0; k < layers->size(); ++k) {
        if (!same((*layersBefore)[k], (*layers)[k])) return false;
    }
    return bareParagraph(a) && bareParagraph(b);
}

// `at` is `from` or lies under it.
bool under(std::string_view at, std::string_view from) {
    if (at.substr(0, from.size()) != from) return false;
    return at.size() == from.size() || at[from.size()] == '.' || at[from.size()] == '[';
}

std::string moved(std::string_view at, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(to.size() + at.size() - from.size());
    out.append(to);
    out.append(at.substr(from.size()));
    return out;
}

// `at` moved from under `from` to under `to` reads as `text`.
bool movedReads(std::string_view text, std::string_view at, std::string_view from, std::string_view to) {
    return text.size() == to.size() + at.size() - from.size() && text.substr(0, to.size()) == to &&
           text.substr(to.size()) == at.substr(from.size());
}

// The value with every `at` member under `from` moved under `to`; what holds none is the
// value itself. Where `like` (the value at `to` before, or nothing) holds the same in the same
// place, that part of it is taken instead of a copy.
Value readdressed(const Value& node, std::string_view from, std::string_view to, const Value* like = nullptr) {
    if (!node.isList()) return node;
    // `like`'s items when it is a node of the same kind, else null.
    const auto likeItems = [&](std::string_view kind) -> const List* { return like ? pn::bareItems(*like, kind) : nullptr; };
    // `like` itself when the made items are its very items.
    const auto taken = [](const List& out, const List* alike) {
        if (!alike || alike->size() != out.size()) return false;
        for (std::size_t k = 0; k < out.size(); ++k) {
            if (!out[k].identity() || out[k].identity() != (*alike)[k].identity()) return false;
        }
        return true;
    };
    if (const List* pairs = pn::bareItems(node, "map")) {
        const List* alike = likeItems("map");
        List out;
        bool changed = false;
        out.reserve(pairs->size());
        for (std::size_t k = 0; k < pairs->size(); ++k) {
            const Value& pair = (*pairs)[k];
            if (!isPair(pair)) return node;
            const Value* likePair = alike && k < alike->size() && isPair((*alike)[k]) ? &(*alike)[k] : nullptr;
            const Value& value = pair.items()[1];
            const Value* at = keyIs(pair, "at") ? pn::bareText(value) : nullptr;
            if (at && under(at->asText(), from)) {
                const Value* there = likePair && keyIs(*likePair, "at") ? pn::bareText(likePair->items()[1]) : nullptr;
                if (there && movedReads(there->asText(), at->asText(), from, to)) {
                    out.push_back(*likePair);
                } else {
                    out.push_back(pn::pair(pair.items()[0], pn::text(moved(at->asText(), from, to))));
                }
                changed = true;
                continue;
            }
            Value moved = readdressed(value, from, to, likePair ? &likePair->items()[1] : nullptr);
            if (moved.identity() == value.identity()) {
                out.push_back(pair);
            } else {
                const bool alikePair = likePair && moved.identity() && moved.identity() == likePair->items()[1].identity() &&
                                       same(likePair->items()[0], pair.items()[0]);
                out.push_back(alikePair ? *likePair : pn::pair(pair.items()[0], std::move(moved)));
                changed = true;
            }
        }
        if (!changed) return node;
        return taken(out, alike) ? *like : pn::map(std::move(out));
    }
    if (const List* items = pn::bareItems(node, "seq")) {
        const List* alike = likeItems("seq");
        List out;
        bool changed = false;
        out.reserve(items->size());
        for (std::size_t k = 0; k < items->size(); ++k) {
            const Value& item = (*items)[k];
            out.push_back(readdressed(item, from, to, alike && k < alike->size() ? &(*alike)[k] : nullptr));
            changed = changed || out.back().identity() != item.identity();
        }
        if (!changed) return node;
        return taken(out, alike) ? *like : pn::seq(std::move(out));
    }
    return node;
}

// The document with these blocks as its whole content.
Value alone(const List& pairs, std::size_t contentAt, const List& blocks) {
    List out = pairs;
    out[contentAt] = pn::pair(pairs[contentAt].items()[0], pn::seq(blocks));
    return pn::map(std::move(out));
}

std::string addressOf(std::size_t index) { return "content[" + std::to_string(index) + "]"; }

// What blocks resolved alone give: their content-tree entries and their format rows, moved to
// their place from `first` on, when that is all the resolution gave.
struct Alone {
    List entries;
    List rows;
};

thread_local std::size_t tAlonesResolved = 0;

std::optional<Alone> resolvedAlone(const List& pairs, std::size_t contentAt, const List& blocks, std::size_t first) {
    ++tAlonesResolved;
    Observables alone;
    try {
        alone = resolve(detail::alone(pairs, contentAt, blocks));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!alone.notes.empty() || !alone.undecided.empty()) return std::nullopt;
    const List* tree = pn::bareItems(alone.contentTree, "seq");
    const List* rows = pn::bareItems(alone.formatTable, "map");
    if (!tree || tree->size() != blocks.size() || !rows) return std::nullopt;
    Alone out;
    for (std::size_t j = 0; j < blocks.size(); ++j) {
        out.entries.push_back(readdressed((*tree)[j], addressOf(j), addressOf(first + j)));
    }
    out.rows.reserve(rows->size());
    std::size_t j = 0;
    for (const Value& row : *rows) {
        if (!isPair(row)) return std::nullopt;
        const Value* key = pn::bareText(row.items()[0]);
        if (!key) return std::nullopt;
        // Rows stand in the order of their blocks.
        while (j < blocks.size() && !under(key->asText(), addressOf(j))) ++j;
        if (j == blocks.size()) return std::nullopt;
        const std::string from = addressOf(j);
        out.rows.push_back(pn::pair(pn::text(moved(key->asText(), from, addressOf(first + j))), row.items()[1]));
    }
    return out;
}

std::optional<Alone> resolvedAlone(const List& pairs, std::size_t contentAt, const Value& block, std::size_t at) {
    return resolvedAlone(pairs, contentAt, List{block}, at);
}

bool sameRows(const List& a, std::size_t first, const List& b) {
    for (std::size_t k = 0; k < b.size(); ++k) {
        if (!same(a[first + k], b[k])) return false;
    }
    return true;
}

// A paragraph of bare texts under identifier annotations only.
bool bareBlock(const Value& block) {
    Value bare;
    return identifierLayers(block, bare) && bareParagraph(bare);
}

// The block index a format row's key lies under, when it is a top-level block's.
std::optional<std::size_t> blockOfRow(const Value& row) {
    const Value* key = isPair(row) ? pn::bareText(row.items()[0]) : nullptr;
    if (!key) return std::nullopt;
    const std::string_view at = key->asText();
    static constexpr std::string_view prefix = "content[";
    if (at.substr(0, prefix.size()) != prefix) return std::nullopt;
    std::size_t index = 0;
    std::size_t k = prefix.size();
    for (; k < at.size() && at[k] >= '0' && at[k] <= '9'; ++k) index = index * 10 + static_cast<std::size_t>(at[k] - '0');
    if (k == prefix.size() || k == at.size() || at[k] != ']') return std::nullopt;
    if (k + 1 < at.size() && at[k + 1] != '.' && at[k + 1] != '[') return std::nullopt;
    return index;
}

// The rows of `table` under the blocks from `from` to `to` (not included), when they stand
// together: [first, last).
std::optional<std::pair<std::size_t, std::size_t>> rowsOf(const List& table, std::size_t from, std::size_t to) {
    const auto within = [&](const Value& row) {
        const auto block = blockOfRow(row);
        return block && *block >= from && *block < to;
    };
    std::size_t first = 0;
    while (first < table.size() && !within(table[first])) ++first;
    std::size_t last = first;
    while (last < table.size() && within(table[last])) ++last;
    for (std::size_t k = last; k < table.size(); ++k) {
        if (within(table[k])) return std::nullopt;
    }
    return std::pair{first, last};
}

// The length of "content[i]".
std::size_t prefixLength(std::size_t index) {
    std::size_t digits = 1;
    for (std::size_t i = index; i >= 10; i /= 10) ++digits;
    return std::string_view("content[]").size() + digits;
}

// The format rows of `table` other than [first, last): those of blocks before `p` stay, those of
// blocks from `p + a` on move with their blocks by `b - a`, rows of no block keep their place. A
// moved row takes the key of the old row at its new place with the same rest where there is
// one, and is that row itself where its value is the same too; the rows then share what the
// last table held. None when a row lies under a changed block outside [first, last).
std::optional<List> movedRows(const List& table, std::size_t first, std::size_t last, std::size_t p, std::size_t a,
                              std::size_t b, std::size_t n) {
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::vector<std::size_t> blockOf(table.size(), kNone);
    bool ordered = true;
    std::size_t highest = 0;
    for (std::size_t k = 0; k < table.size(); ++k) {
        const auto block = blockOfRow(table[k]);
        if (!block) continue;
        blockOf[k] = *block;
        ordered = ordered && *block >= highest && *block < n;
        highest = *block;
    }
    // Block j's rows lie in [starts[j], starts[j + 1]) when the rows stand in block order.
    std::vector<std::size_t> starts;
    if (ordered) {
        starts.assign(n + 1, table.size());
        for (std::size_t k = table.size(); k-- > 0;) {
            if (blockOf[k] != kNone) starts[blockOf[k]] = k;
        }
        for (std::size_t j = n; j-- > 0;) starts[j] = std::min(starts[j], starts[j + 1]);
    }
    // The old row of block `to` whose key goes on with `rest`, else null.
    const auto rowOf = [&](std::size_t to, std::string_view rest) -> const Value* {
        for (std::size_t q = starts[to]; q < starts[to + 1]; ++q) {
            if (blockOf[q] == to && pn::bareText(table[q].items()[0])->asText().substr(prefixLength(to)) == rest) return &table[q];
        }
        return nullptr;
    };
    List out;
    out.reserve(table.size() - (last - first));
    for (std::size_t k = 0; k < table.size(); ++k) {
        if (k >= first && k < last) continue;
        const Value& row = table[k];
        const std::size_t block = blockOf[k];
        if (block == kNone || block < p) {
            out.push_back(row);
            continue;
        }
        if (block < p + a) return std::nullopt;
        const std::size_t to = block + b - a;
        const std::string_view key = pn::bareText(row.items()[0])->asText();
        const std::string_view rest = key.substr(prefixLength(block));
        const Value* there = ordered && to < n ? rowOf(to, rest) : nullptr;
        const Value& value = row.items()[1];
        if (!there) {
            out.push_back(pn::pair(pn::text(moved(key, addressOf(block), addressOf(to))), value));
        } else if (value.identity() && value.identity() == there->items()[1].identity()) {
            out.push_back(*there);
        } else {
            out.push_back(pn::pair(there->items()[0], value));
        }
    }
    return out;
}

// Whether `text`, after text that ended in a space (or none: `space` true), goes on as the
// resolution takes text as written: white space only as single spaces after other characters, no
// control characters, line or paragraph separators or lone surrogates. `space` becomes whether
// it ends in a space.
bool writtenAfter(std::string_view text, bool& space) {
    if (text.find("\xE2\x80\xA8") != text.npos || text.find("\xE2\x80\xA9") != text.npos) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) return false;
        // WTF-8 writes a lone surrogate as ED A0..BF xx.
        if (byte == 0xED && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0xA0) return false;
        if (text[i] == ' ' && space) return false;
        space = text[i] == ' ';
    }
    return true;
}

// The runs of a paragraph of bare texts, none of them empty, whose texts joined the resolution
// takes as written (`writtenAfter`), not ending in a space. Else null.
const List* writtenRuns(const Value& block) {
    const List* runs = paragraphRuns(block, false);
    if (!runs || runs->empty()) return nullptr;
    bool space = true;
    for (const Value& run : *runs) {
        const std::string_view text = pn::bareText(run)->asText();
        if (text.empty() || !writtenAfter(text, space)) return nullptr;
    }
    return space ? nullptr : runs;
}

// An entry's `id` member, after its first three, split off: the entry without it and the
// member. None when the entry holds no such member there.
std::optional<std::pair<Value, Value>> idSplit(const Value& entry) {
    const List* pairs = pn::bareItems(entry, "map");
    if (!pairs || pairs->size() < 4 || !isPair((*pairs)[3]) || !keyIs((*pairs)[3], "id")) return std::nullopt;
    List rest = *pairs;
    rest.erase(rest.begin() + 3);
    return std::pair{pn::map(std::move(rest)), (*pairs)[3]};
}

// What `block`, a paragraph of bare texts at `at`, resolves to alone, read from the rows of
// `before`, the paragraph that stood there, which resolved alone to its plain entry and to
// `rows`: the format rows read no text, so every paragraph without members of its own reads
// the row `before` read, for itself and for each of its texts; its entry is its plain entry
// where its texts are taken as written. Under identifiers (the same on both, as the caller
// found), the paragraph inside is read so, and its entry takes the `id` member the old entry
// holds beside its plain entry. None where either is not such a paragraph.
std::optional<Alone> plainAlone(const Value& blockBefore, const Value& entryBefore, const List& rows, const Value& annotated,
                                std::size_t at) {
    Value before;
    Value block;
    const auto layersBefore = identifierLayers(blockBefore, before);
    const auto layers = layersBefore ? identifierLayers(annotated, block) : std::nullopt;
    if (!layers || layers->size() != layersBefore->size()) return std::nullopt;
    const bool identified = !layers->empty();
    const List* runsBefore = writtenRuns(before);
    const List* runs = runsBefore ? writtenRuns(block) : nullptr;
    if (!runs || rows.size() != runsBefore->size() + 1) return std::nullopt;
    const std::string address = addressOf(at);
    const auto split = identified && !isStandIn(entryBefore) ? idSplit(entryBefore) : std::nullopt;
    if (identified ? !split || !isPlainEntry(split->first, before, address)
                   : !(isStandIn(entryBefore) ? standInBlock(entryBefore).identity() == before.identity() &&
                                                    standInAddress(entryBefore) == address
                                              : isPlainEntry(entryBefore, before, address))) {
        return std::nullopt;
    }
    // The rows before: the paragraph's, then its texts' in their order, all the same row.
    const Value& row = rows[0].items()[1];
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const Value* key = isPair(rows[k]) ? pn::bareText(rows[k].items()[0]) : nullptr;
        const std::string expected = k == 0 ? address : address + ".content[" + std::to_string(k - 1) + "]";
        if (!key || key->asText() != expected || !same(rows[k].items()[1], row)) return std::nullopt;
    }
    std::optional<Value> entry = plainEntry(block, address);
    if (!entry) return std::nullopt;
    if (split) {
        const List* made = pn::bareItems(*entry, "map");
        if (!made || made->size() < 3) return std::nullopt;
        List members = *made;
        members.insert(members.begin() + 3, split->second);
        entry = pn::map(std::move(members));
    }
    Alone out;
    out.entries.push_back(std::move(*entry));
    if (runs->size() == runsBefore->size()) {
        out.rows = rows;
        return out;
    }
    out.rows.reserve(runs->size() + 1);
    out.rows.push_back(rows[0]);
    for (std::size_t k = 0; k < runs->size(); ++k) {
        out.rows.push_back(pn::pair(pn::text(address + ".content[" + std::to_string(k) + "]"), row));
    }
    return out;
}

// Whether the last answer resolved exactly these blocks at `index` alone, into `was`.
bool knownAlone(const std::optional<ResolvedAlone>& told, const Observables& was, const List& blocks,
                std::size_t index, std::size_t count) {
    if (!told || told->index != index || told->blocks.size() != count ||
        told->contentTree.identity() != was.contentTree.identity() ||
        told->formatTable.identity() != was.formatTable.identity()) {
        return false;
    }
    for (std::size_t k = 0; k < count; ++k) {
        if (!told->blocks[k].identity() || told->blocks[k].identity() != blocks[index + k].identity()) return false;
    }
    return true;
}

// Entries moved on the pool in parts of this many; fewer than `kMovedAlone` in all are moved
// here, and so are their rows.
constexpr std::size_t kMovedPart = 512;
constexpr std::size_t kMovedAlone = 256;

// Parts of the answer being made on the pool; each is waited for before it goes, so no part
// outlives the values it reads.
template <typename T>
struct MovedParts {
    std::vector<QFuture<T>> parts;
    MovedParts() = default;
    MovedParts(const MovedParts&) = delete;
    MovedParts& operator=(const MovedParts&) = delete;
    ~MovedParts() {
        for (QFuture<T>& part : parts) part.waitForFinished();
    }
};

// On the pool ahead of the values it is letting go of, or here when it is little.
template <typename F>
auto spawned(F work, bool here) -> QFuture<decltype(work())> {
    if (here) return QtFuture::makeReadyFuture(work());
    return QtConcurrent::task(std::move(work)).withPriority(1).spawn();
}

// One paragraph became two or two became one: [p, p + a) of the old blocks are [p, p + b) of
// the new, and the blocks after them move by b - a. Every block is a paragraph of bare texts,
// so each resolves alone to what it gives in the document, at its address: the later ones'
// entries and rows are the old ones moved to their new addresses.
std::optional<Observables> shiftedAlong(const List& old, const List& pairs, std::size_t contentAt, const List& blocksBefore,
                                        const List& blocks, const Observables& was, const std::optional<ResolvedAlone>& told,
                                        std::optional<ResolvedAlone>& memo, bool standIns) {
    if (!was.notes.empty()) return std::nullopt;
    const std::size_t n = blocksBefore.size();
    const std::size_t m = blocks.size();
    const auto sameBlock = [](const Value& a, const Value& b) {
        return same(a, b);
    };
    std::size_t p = 0;
    while (p < n && p < m && sameBlock(blocksBefore[p], blocks[p])) ++p;
    std::size_t s = 0;
    while (s + p < n && s + p < m && sameBlock(blocksBefore[n - 1 - s], blocks[m - 1 - s])) ++s;
    // A paragraph put in or taken out whole is read as its neighbour split or joined.
    if (p + s == std::min(n, m)) {
        if (p > 0) {
            --p;
        } else if (s > 0) {
            --s;
        }
    }
    const std::size_t a = n - p - s;
    const std::size_t b = m - p - s;
    if (!((a == 2 && b == 1) || (a == 1 && b == 2))) return std::nullopt;
    const Value& listBefore = old[contentAt].items()[1];
    const bool bareBefore = told && listBefore.identity() && told->bareBlocks.identity() == listBefore.identity();
    for (std::size_t k = 0; k < m; ++k) {
        if ((!bareBefore || (k >= p && k < p + b)) && !bareBlock(blocks[k])) return std::nullopt;
    }
    const List* tree = pn::bareItems(was.contentTree, "seq");
    const List* table = pn::bareItems(was.formatTable, "map");
    if (!tree || !table || tree->size() != n) return std::nullopt;
    const auto range = rowsOf(*table, p, p + a);
    if (!range) return std::nullopt;
    const auto [first, last] = *range;
    if (first == last) return std::nullopt;

    // The old paragraphs alone must give what the whole resolution gave them.
    if (!knownAlone(told, was, blocksBefore, p, a)) {
        const List changedBefore(blocksBefore.begin() + static_cast<std::ptrdiff_t>(p),
                                 blocksBefore.begin() + static_cast<std::ptrdiff_t>(p + a));
        const auto was_ = resolvedAlone(old, contentAt, changedBefore, p);
        if (!was_ || was_->rows.size() != last - first || !sameRows(*table, first, was_->rows)) return std::nullopt;
        for (std::size_t k = 0; k < a; ++k) {
            if (!same(was_->entries[k], entryOf((*tree)[p + k]))) return std::nullopt;
        }
    }
    // The entries after the changed ones move to their new addresses on the pool, in parts,
    // while this thread resolves the new paragraphs and moves the rows.
    const auto moveEntries = [tree, a, b](std::size_t from, std::size_t to) {
        List out;
        out.reserve(to - from);
        for (std::size_t k = from; k < to; ++k) {
            // The entry at its new place before, the template of its moved addresses.
            const std::size_t place = k + b - a;
            const Value* like = place < tree->size() ? &(*tree)[place] : nullptr;
            const Value& entry = (*tree)[k];
            if (isStandIn(entry)) {
                // Its block at its new address (the block it was made for, which gives its entry);
                // the stand-in there before when it held that very block.
                const Value& block = standInBlock(entry);
                const bool alike = like && isStandIn(*like) && standInBlock(*like).identity() == block.identity();
                out.push_back(alike ? *like : standIn(block, addressOf(place)));
                continue;
            }
            out.push_back(readdressed(entry, addressOf(k), addressOf(place), like && !isStandIn(*like) ? like : nullptr));
        }
        return out;
    };
    const bool here = n - (p + a) < kMovedAlone;
    MovedParts<List> moving;
    for (std::size_t from = p + a; from < n; from += kMovedPart) {
        const std::size_t to = std::min(n, from + kMovedPart);
        moving.parts.push_back(spawned([moveEntries, from, to] { return moveEntries(from, to); }, here));
    }
    // The rows other than the changed ones': those before them stay, those after move with their
    // blocks; rows of no block keep their place. None when a row lies under a changed block
    // outside its range.
    MovedParts<std::optional<List>> movingRows;
    movingRows.parts.push_back(spawned(
        [table, first = first, last = last, p, a, b, n]() -> std::optional<List> {
            return movedRows(*table, first, last, p, a, b, n);
        },
        here));
    const List changed(blocks.begin() + static_cast<std::ptrdiff_t>(p), blocks.begin() + static_cast<std::ptrdiff_t>(p + b));
    auto next = resolvedAlone(pairs, contentAt, changed, p);
    if (!next) return std::nullopt;

    List items;
    items.reserve(m);
    items.insert(items.end(), tree->begin(), tree->begin() + static_cast<std::ptrdiff_t>(p));
    for (std::size_t k = 0; k < b; ++k) {
        Value& entry = next->entries[k];
        items.push_back(standIns ? held(entry, changed[k], addressOf(p + k)) : std::move(entry));
    }
    // The new paragraphs' rows stand where the old ones' stood.
    std::optional<List> others = movingRows.parts.front().takeResult();
    movingRows.parts.clear();
    if (!others) return std::nullopt;
    List rows;
    rows.reserve(others->size() + next->rows.size());
    rows.insert(rows.end(), std::make_move_iterator(others->begin()),
                std::make_move_iterator(others->begin() + static_cast<std::ptrdiff_t>(first)));
    rows.insert(rows.end(), next->rows.begin(), next->rows.end());
    rows.insert(rows.end(), std::make_move_iterator(others->begin() + static_cast<std::ptrdiff_t>(first)),
                std::make_move_iterator(others->end()));

    for (QFuture<List>& part : moving.parts) {
        for (Value& entry : part.takeResult()) items.push_back(std::move(entry));
    }
    moving.parts.clear();

    Observables out = was;
    out.contentTree = pn::seq(std::move(items));
    out.formatTable = pn::map(std::move(rows));
    memo = ResolvedAlone{List(changed), p, out.contentTree, out.formatTable, pairs[contentAt].items()[1], a, was.contentTree,
                         was.formatTable, first, first + next->rows.size(), 0, {}};
    return out;
}


// ---- one paragraph of lines ------------------------------------------------------------------
//
// A paragraph of bare texts and line breaks (what a plain-text note becomes) resolves line by
// line: a text run's entry reads its neighbours up to the nearest break only (adjacent texts
// join), so the lines from the break before the change to the break after it, resolved alone in
// a paragraph of their own, give the entries and rows of those runs; the other lines' entries
// and rows are the last resolution's, moved by the runs that came or went. The old lines alone
// must give exactly what the whole resolution gave them, or there is no answer.

// The run index an address reads, when it is "<block>.content[<run>]".
std::optional<std::size_t> runIndexOf(std::string_view at, std::string_view block) {
    static constexpr std::string_view middle = ".content[";
    if (at.size() < block.size() + middle.size() + 2 || at.substr(0, block.size()) != block ||
        at.substr(block.size(), middle.size()) != middle || at.back() != ']') {
        return std::nullopt;
    }
    const std::string_view digits = at.substr(block.size() + middle.size(), at.size() - block.size() - middle.size() - 1);
    if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
    std::size_t index = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        index = index * 10 + static_cast<std::size_t>(c - '0');
    }
    return index;
}

std::string runAddress(std::string_view block, std::size_t run) {
    std::string out(block);
    out += ".content[";
    out += std::to_string(run);
    out += ']';
    return out;
}

// An entry's "at" text, else null.
const Value* atOf(const Value& entry) {
    const List* pairs = pn::bareItems(entry, "map");
    if (!pairs) return nullptr;
    for (const Value& pair : *pairs) {
        if (isPair(pair) && keyIs(pair, "at")) return pn::bareText(pair.items()[1]);
    }
    return nullptr;
}

// A paragraph entry's members but its content, and its content's items, else none.
struct ParagraphEntry {
    List members;
    std::size_t contentAt = 0;
    const List* runs = nullptr;
};

std::optional<ParagraphEntry> paragraphEntryOf(const Value& entry) {
    const List* pairs = pn::bareItems(entry, "map");
    if (!pairs) return std::nullopt;
    ParagraphEntry out;
    out.members = *pairs;
    for (std::size_t k = 0; k < pairs->size(); ++k) {
        if (!isPair((*pairs)[k])) return std::nullopt;
        if (keyIs((*pairs)[k], "content")) {
            if (out.runs) return std::nullopt;
            out.runs = pn::bareItems((*pairs)[k].items()[1], "seq");
            if (!out.runs) return std::nullopt;
            out.contentAt = k;
        }
    }
    if (!out.runs) return std::nullopt;
    return out;
}

// The first of items [from, to) (run entries, or rows keyed by address, in their runs' order)
// whose run index is `run` or later; none when one looked at reads no run of the block.
template <typename AddressOf>
std::optional<std::size_t> firstRunAt(const List& items, std::size_t from, std::size_t to, std::string_view block,
                                      std::size_t run, AddressOf address) {
    while (from < to) {
        const std::size_t mid = from + (to - from) / 2;
        const Value* at = address(items[mid]);
        const auto k = at ? runIndexOf(at->asText(), block) : std::nullopt;
        if (!k) return std::nullopt;
        if (*k < run) {
            from = mid + 1;
        } else {
            to = mid;
        }
    }
    return from;
}

const Value* rowKey(const Value& row) { return isPair(row) ? pn::bareText(row.items()[0]) : nullptr; }

// `block` with these runs as its paragraph's content, under the same annotation layers.
Value withRuns(const Value& block, const List& runs) {
    if (Node::kind(block) == "tagged") {
        const List& parts = *pn::bareItems(block.items()[2], "seq");
        return pn::tagged(block.items()[1], pn::seq(List{parts[0], withRuns(parts[1], runs)}));
    }
    List pairs = *pn::bareItems(block, "map");
    for (Value& pair : pairs) {
        if (keyIs(pair, "content")) pair = pn::pair(pair.items()[0], pn::seq(runs));
    }
    return pn::map(std::move(pairs));
}

// Runs [from, to] of a paragraph resolved alone at block `index`: the paragraph's entry (its
// runs' entries at their addresses in the whole paragraph) and rows (the paragraph's row first).
struct LinesAlone {
    ParagraphEntry entry;
    List rows;
};

std::optional<LinesAlone> linesAlone(const List& pairs, std::size_t contentAt, const Value& block, const List& runs,
                                     std::size_t index, std::size_t from, std::size_t to) {
    const List window(runs.begin() + static_cast<std::ptrdiff_t>(from), runs.begin() + static_cast<std::ptrdiff_t>(to + 1));
    auto alone = resolvedAlone(pairs, contentAt, withRuns(block, window), index);
    if (!alone) return std::nullopt;
    auto entry = paragraphEntryOf(alone->entries[0]);
    const std::string address = addressOf(index);
    if (!entry || alone->rows.empty() || !rowKey(alone->rows[0]) || rowKey(alone->rows[0])->asText() != address) {
        return std::nullopt;
    }
    LinesAlone out;
    List moved;
    moved.reserve(entry->runs->size());
    for (const Value& run : *entry->runs) {
        const Value* at = atOf(run);
        const auto k = at ? runIndexOf(at->asText(), address) : std::nullopt;
        if (!k || *k > to - from) return std::nullopt;
        moved.push_back(from == 0 ? run : readdressed(run, runAddress(address, *k), runAddress(address, *k + from)));
    }
    out.rows.reserve(alone->rows.size());
    out.rows.push_back(alone->rows[0]);
    for (std::size_t r = 1; r < alone->rows.size(); ++r) {
        const Value& row = alone->rows[r];
        const Value* key = rowKey(row);
        const auto k = key ? runIndexOf(key->asText(), address) : std::nullopt;
        if (!k || *k > to - from) return std::nullopt;
        out.rows.push_back(from == 0 ? row : pn::pair(pn::text(runAddress(address, *k + from)), row.items()[1]));
    }
    entry->members[entry->contentAt] = pn::pair(entry->members[entry->contentAt].items()[0], pn::seq(std::move(moved)));
    entry->runs = pn::bareItems(entry->members[entry->contentAt].items()[1], "seq");
    out.entry = std::move(*entry);
    return out;
}

// `item` (an entry or a row) of run `run` moved to run `run + by`.
Value runMoved(const Value& item, std::string_view block, std::size_t run, std::ptrdiff_t by, bool row) {
    const std::size_t to = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(run) + by);
    if (row) return pn::pair(pn::text(runAddress(block, to)), item.items()[1]);
    return readdressed(item, runAddress(block, run), runAddress(block, to));
}

// The joined texts of runs [from, to], all bare texts, when the resolution takes them as
// written in a line of their own (`writtenAfter`): not empty, not ending in a space.
std::optional<std::string> writtenLine(const List& runs, std::size_t from, std::size_t to) {
    std::string joined;
    bool space = true;
    for (std::size_t k = from; k <= to; ++k) {
        const Value* text = pn::bareText(runs[k]);
        if (!text || !writtenAfter(text->asText(), space)) return std::nullopt;
        joined += text->asText();
    }
    if (space) return std::nullopt;
    return joined;
}

// The run entries of a paragraph of lines after a key changed texts within one line, when
// both the old and the new line are taken as written: the old entries with that line's one
// text entry holding the new text. `[p, end)` are the changed runs (as many before as after),
// `[from, last]` the line with the break before and after it where there are ones. None
// otherwise.
std::optional<List> writtenLineAlong(const List& runsBefore, const List& runs, std::size_t p, std::size_t end,
                                     std::size_t from, std::size_t last, const ParagraphEntry& whole,
                                     const std::string& address) {
    if (runs.size() != runsBefore.size() || p >= end) return std::nullopt;
    const std::size_t start = isBreak(runsBefore[from]) ? from + 1 : from;
    const std::size_t stop = isBreak(runsBefore[last]) ? last - 1 : last;
    if (start > p || last < start || stop + 1 < end) return std::nullopt;
    const auto before = writtenLine(runsBefore, start, stop);
    const auto now = before ? writtenLine(runs, start, stop) : std::nullopt;
    if (!now) return std::nullopt;
    // The line's one entry, `{ run "text", at …, text … }` at its first text, holding the old text.
    const auto e = firstRunAt(*whole.runs, 0, whole.runs->size(), address, start, atOf);
    if (!e || *e >= whole.runs->size()) return std::nullopt;
    const Value& entry = (*whole.runs)[*e];
    const List* pairs = pn::bareItems(entry, "map");
    if (!pairs || pairs->size() != 3 || !isPair((*pairs)[0]) || !keyIs((*pairs)[0], "run") ||
        !pn::bareText((*pairs)[0].items()[1]) || pn::bareText((*pairs)[0].items()[1])->asText() != "text" ||
        !isPair((*pairs)[1]) || !keyIs((*pairs)[1], "at") || !isPair((*pairs)[2]) || !keyIs((*pairs)[2], "text")) {
        return std::nullopt;
    }
    const Value* at = pn::bareText((*pairs)[1].items()[1]);
    const Value* text = pn::bareText((*pairs)[2].items()[1]);
    if (!at || at->asText() != runAddress(address, start) || !text || text->asText() != *before) return std::nullopt;
    if (*e + 1 < whole.runs->size()) {
        const Value* next = atOf((*whole.runs)[*e + 1]);
        const auto k = next ? runIndexOf(next->asText(), address) : std::nullopt;
        if (!k || *k <= stop) return std::nullopt;
    }
    List items = *whole.runs;
    items[*e] = pn::map(List{(*pairs)[0], (*pairs)[1], pn::pair((*pairs)[2].items()[0], pn::text(*now))});
    return items;
}

// Block `i` changed from one paragraph of bare texts and line breaks to another, under the same
// identifier annotations.
std::optional<Observables> linesAlong(const List& old, const List& pairs, std::size_t contentAt, const Value& blockBefore,
                                      const Value& block, std::size_t i, const Observables& was,
                                      const std::optional<ResolvedAlone>& told, std::optional<ResolvedAlone>& memo,
                                      bool standIns) {
    if (!was.notes.empty()) return std::nullopt;
    Value bareBefore;
    Value bare;
    const auto layersBefore = identifierLayers(blockBefore, bareBefore);
    const auto layers = identifierLayers(block, bare);
    if (!layersBefore || !layers || layersBefore->size() != layers->size()) return std::nullopt;
    for (std::size_t k = 0; k < layers->size(); ++k) {
        if (!same((*layersBefore)[k], (*layers)[k])) return std::nullopt;
    }
    // A block the last answer made of its paragraphs alone was found to be such a paragraph then;
    // its runs are not looked at again, nor are the new block's that equal them.
    const bool madeLast = told && blockBefore.identity() && told->contentTree.identity() == was.contentTree.identity() &&
                          told->index <= i && i - told->index < told->blocks.size() &&
                          told->blocks[i - told->index].identity() == blockBefore.identity();
    const List* runsBefore = paragraphRuns(bareBefore, true, !madeLast);
    const List* runs = paragraphRuns(bare, true, false);
    if (!runsBefore || !runs || runsBefore->empty() || runs->empty()) return std::nullopt;
    const std::size_t n = runsBefore->size();
    const std::size_t m = runs->size();
    std::size_t p = 0;
    while (p < n && p < m && same((*runsBefore)[p], (*runs)[p])) ++p;
    std::size_t s = 0;
    while (s + p < n && s + p < m && same((*runsBefore)[n - 1 - s], (*runs)[m - 1 - s])) ++s;
    if (!bareRuns(*runs, p, m - s, true)) return std::nullopt;
    // The lines around the change: from the break before it (or the first run) to the break
    // after it (or the last run), the breaks themselves included, in both paragraphs.
    // The break before is one of the runs both hold before the change, the break after one of
    // those they hold after it.
    std::size_t from = p == 0 ? 0 : p - 1;
    while (from > 0 && !isBreak((*runsBefore)[from])) --from;
    std::size_t lastBefore = n - s;
    while (lastBefore < n && !isBreak((*runsBefore)[lastBefore])) ++lastBefore;
    if (lastBefore == n) lastBefore = n - 1;
    const std::ptrdiff_t by = static_cast<std::ptrdiff_t>(m) - static_cast<std::ptrdiff_t>(n);
    const std::size_t lastRun = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(lastBefore) + by);
    if (static_cast<std::ptrdiff_t>(lastBefore) + by < static_cast<std::ptrdiff_t>(from) || lastRun >= m) return std::nullopt;

    const List* tree = pn::bareItems(was.contentTree, "seq");
    const List* table = pn::bareItems(was.formatTable, "map");
    if (!tree || !table || i >= tree->size()) return std::nullopt;
    const Value oldEntry = entryOf((*tree)[i]);
    const auto whole = paragraphEntryOf(oldEntry);
    if (!whole) return std::nullopt;
    const std::string address = addressOf(i);
    // The paragraph's rows: its own first, then its runs' in order.
    // Where the last answer put them when it made this table, else found.
    const bool placed = told && told->index == i && told->formatTable.identity() == was.formatTable.identity() &&
                        told->rowsFrom < told->rowsTo && told->rowsTo <= table->size();
    const auto range = placed ? std::optional(std::pair{told->rowsFrom, told->rowsTo}) : rowsOf(*table, i, i + 1);
    if (!range || range->first == range->second) return std::nullopt;
    const std::size_t first = range->first;
    const std::size_t last = range->second;
    if (!rowKey((*table)[first]) || rowKey((*table)[first])->asText() != address) return std::nullopt;
    // The old lines' entries [ea, eb) and rows [ra, rb) (counted from the paragraph's first run row),
    // found in their run order.
    const auto entryA = firstRunAt(*whole->runs, 0, whole->runs->size(), address, from, atOf);
    const auto entryB = firstRunAt(*whole->runs, 0, whole->runs->size(), address, lastBefore + 1, atOf);
    const auto rowA = firstRunAt(*table, first + 1, last, address, from, rowKey);
    const auto rowB = firstRunAt(*table, first + 1, last, address, lastBefore + 1, rowKey);
    if (!entryA || !entryB || !rowA || !rowB || *entryB < *entryA || *rowB < *rowA) return std::nullopt;
    const std::size_t ea = *entryA;
    const std::size_t eb = *entryB;
    const std::size_t ra = *rowA - (first + 1);
    const std::size_t rb = *rowB - (first + 1);
    const std::size_t runRows = last - (first + 1);

    // A key within one line whose texts are taken as written, before and after, changes only
    // that line's one text entry: read from the old entry, not resolved.
    std::optional<List> typed = by == 0 ? writtenLineAlong(*runsBefore, *runs, p, n - s, from, lastBefore, *whole, address)
                                        : std::nullopt;
    // The old lines alone give what the whole resolution gave them: known when the last answer
    // resolved these very runs alone at this place, else resolved again.
    const bool known = told && told->index == i && told->linesFrom == from && told->lineRuns.size() == lastBefore - from + 1 &&
                       told->contentTree.identity() == was.contentTree.identity() &&
                       told->formatTable.identity() == was.formatTable.identity() && [&] {
                           for (std::size_t k = 0; k < told->lineRuns.size(); ++k) {
                               const Value& run = (*runsBefore)[from + k];
                               if (!run.identity() || run.identity() != told->lineRuns[k].identity()) return false;
                           }
                           return true;
                       }();
    if (!typed && !known) {
        const auto before = linesAlone(old, contentAt, blockBefore, *runsBefore, i, from, lastBefore);
        if (!before || before->entry.members.size() != whole->members.size() || before->entry.runs->size() != eb - ea ||
            before->rows.size() != rb - ra + 1 || !same(before->rows[0], (*table)[first])) {
            return std::nullopt;
        }
        for (std::size_t k = 0; k < whole->members.size(); ++k) {
            if (k != whole->contentAt && !same(before->entry.members[k], whole->members[k])) return std::nullopt;
        }
        if (before->entry.contentAt != whole->contentAt) return std::nullopt;
        for (std::size_t k = 0; k < eb - ea; ++k) {
            if (!same((*before->entry.runs)[k], (*whole->runs)[ea + k])) return std::nullopt;
        }
        for (std::size_t k = 0; k + 1 < before->rows.size(); ++k) {
            if (!same(before->rows[k + 1], (*table)[first + 1 + ra + k])) return std::nullopt;
        }
    }
    std::optional<LinesAlone> next;
    if (!typed) {
        next = linesAlone(pairs, contentAt, block, *runs, i, from, lastRun);
        if (!next) return std::nullopt;
    }

    // The entry: the new lines' in the place of the old ones', the later lines' moved.
    List items;
    if (typed) items = std::move(*typed);
    else items.reserve(whole->runs->size() - (eb - ea) + next->entry.runs->size());
    if (!typed) items.insert(items.end(), whole->runs->begin(), whole->runs->begin() + static_cast<std::ptrdiff_t>(ea));
    for (std::size_t k = 0; next && k < next->entry.runs->size(); ++k) {
        const Value& made = (*next->entry.runs)[k];
        // What reads the same keeps the last resolution's value.
        const std::size_t o = ea + k;
        items.push_back(by == 0 && o < eb && same(made, (*whole->runs)[o]) ? (*whole->runs)[o] : made);
    }
    for (std::size_t k = eb; !typed && k < whole->runs->size(); ++k) {
        const Value& item = (*whole->runs)[k];
        if (by == 0) {
            items.push_back(item);
            continue;
        }
        const Value* at = atOf(item);
        const auto run = at ? runIndexOf(at->asText(), address) : std::nullopt;
        if (!run) return std::nullopt;
        items.push_back(runMoved(item, address, *run, by, false));
    }
    List members = typed ? whole->members : next->entry.members;
    const std::size_t content = typed ? whole->contentAt : next->entry.contentAt;
    members[content] = pn::pair(members[content].items()[0], pn::seq(std::move(items)));
    const Value entry = pn::map(std::move(members));

    Observables out = was;
    List treeItems = *tree;
    treeItems[i] = standIns ? held(entry, block, address) : entry;
    out.contentTree = pn::seq(std::move(treeItems));
    // The rows: kept whole when the new lines' rows are the old ones'.
    const bool sameRows = typed || (by == 0 && next->rows.size() == rb - ra + 1 && [&] {
        for (std::size_t k = 0; k < next->rows.size(); ++k) {
            if (!same(next->rows[k], k == 0 ? (*table)[first] : (*table)[first + ra + k])) return false;
        }
        return true;
    }());
    std::size_t rowsTo = last;
    if (!sameRows) {
        List rows;
        rows.reserve(table->size() - (rb - ra) + next->rows.size());
        rows.insert(rows.end(), table->begin(), table->begin() + static_cast<std::ptrdiff_t>(first));
        rows.push_back(next->rows[0]);
        rows.insert(rows.end(), table->begin() + static_cast<std::ptrdiff_t>(first + 1),
                    table->begin() + static_cast<std::ptrdiff_t>(first + 1 + ra));
        rows.insert(rows.end(), next->rows.begin() + 1, next->rows.end());
        for (std::size_t k = rb; k < runRows; ++k) {
            const Value& row = (*table)[first + 1 + k];
            if (by == 0) {
                rows.push_back(row);
                continue;
            }
            const Value* key = rowKey(row);
            const auto run = key ? runIndexOf(key->asText(), address) : std::nullopt;
            if (!run) return std::nullopt;
            rows.push_back(runMoved(row, address, *run, by, true));
        }
        rowsTo = rows.size();
        rows.insert(rows.end(), table->begin() + static_cast<std::ptrdiff_t>(last), table->end());
        out.formatTable = pn::map(std::move(rows));
    }
    memo = ResolvedAlone{List{block}, i, out.contentTree, out.formatTable, Value(), 1, was.contentTree, was.formatTable,
                         first, rowsTo, from,
                         List(runs->begin() + static_cast<std::ptrdiff_t>(from), runs->begin() + static_cast<std::ptrdiff_t>(lastRun + 1))};
    return out;
}
}  // namespace

std::size_t alonesResolved() { return tAlonesResolved; }

std::optional<Observables> resolvedAlong(const Value& before, const Observables& was, const Value& now) {
    std::optional<ResolvedAlone> none;
    return resolvedAlong(before, was, now, none);
}

std::optional<Observables> resolvedAlong(const Value& before, const Observables& was, const Value& now,
                                         std::optional<ResolvedAlone>& memo, bool standIns) {
    std::optional<ResolvedAlone> told;
    told.swap(memo);
    if (!was.undecided.empty()) return std::nullopt;
    const List* old = pn::bareItems(before, "map");
    const List* pairs = pn::bareItems(now, "map");
    if (!old || !pairs || old->size() != pairs->size()) return std::nullopt;
    std::optional<std::size_t> contentAt;
    for (std::size_t k = 0; k < pairs->size(); ++k) {
        const Value& a = (*old)[k];
        const Value& b = (*pairs)[k];
        if (!isPair(a) || !isPair(b) || !same(a.items()[0], b.items()[0])) return std::nullopt;
        if (keyIs(b, "content") && !contentAt) {
            contentAt = k;
        } else if (!same(a.items()[1], b.items()[1])) {
            return std::nullopt;
        }
    }
    if (!contentAt) return std::nullopt;
    const List* blocksBefore = pn::bareItems((*old)[*contentAt].items()[1], "seq");
    const List* blocks = pn::bareItems((*pairs)[*contentAt].items()[1], "seq");
    if (!blocksBefore || !blocks) return std::nullopt;
    if (blocksBefore->size() != blocks->size()) {
        return shiftedAlong(*old, *pairs, *contentAt, *blocksBefore, *blocks, was, told, memo, standIns);
    }
    std::optional<std::size_t> changed;
    for (std::size_t i = 0; i < blocks->size(); ++i) {
        const Value& a = (*blocksBefore)[i];
        const Value& b = (*blocks)[i];
        if (a.identity() && a.identity() == b.identity()) continue;
        if (changed || same(a, b)) {
            if (changed && !same(a, b)) return std::nullopt;
            continue;
        }
        changed = i;
    }
    if (!changed) {
        memo.swap(told);
        return was;
    }
    const std::size_t i = *changed;
    if (!textsOnly((*blocksBefore)[i], (*blocks)[i])) {
        return linesAlong(*old, *pairs, *contentAt, (*blocksBefore)[i], (*blocks)[i], i, was, told, memo, standIns);
    }

    // The old paragraph alone must give what the whole resolution gave it.
    const List* tree = pn::bareItems(was.contentTree, "seq");
    const List* table = pn::bareItems(was.formatTable, "map");
    if (!tree || !table || tree->size() != blocks->size()) return std::nullopt;
    // The rows of the paragraph the last answer resolved alone stand where it put them: the rows
    // of no other block among them, none of its own elsewhere.
    const bool placed = told && told->index == i && told->blocks.size() == 1 &&
                        told->formatTable.identity() == was.formatTable.identity() && told->rowsFrom < told->rowsTo &&
                        told->rowsTo <= table->size();
    const auto range = placed ? std::optional(std::pair{told->rowsFrom, told->rowsTo}) : rowsOf(*table, i, i + 1);
    if (!range) return std::nullopt;
    const auto [first, last] = *range;
    if (!knownAlone(told, was, *blocksBefore, i, 1)) {
        const auto was_ = resolvedAlone(*old, *contentAt, (*blocksBefore)[i], i);
        if (!was_ || !same(was_->entries[0], entryOf((*tree)[i])) || was_->rows.size() != last - first ||
            !sameRows(*table, first, was_->rows)) {
            return std::nullopt;
        }
    }
    const List oldRows(table->begin() + static_cast<std::ptrdiff_t>(first), table->begin() + static_cast<std::ptrdiff_t>(last));
    auto next = plainAlone((*blocksBefore)[i], (*tree)[i], oldRows, (*blocks)[i], i);
    if (!next) next = resolvedAlone(*pairs, *contentAt, (*blocks)[i], i);
    if (!next) return std::nullopt;

    Observables out = was;
    // What resolves the same keeps the last resolution's values, so the view finds them the same by identity.
    // An entry kept whole that the new block can stand in for is held as its stand-in.
    const Value* kept = same(next->entries[0], entryOf((*tree)[i])) ? &(*tree)[i] : nullptr;
    const Value lean = standIns && !(kept && isStandIn(*kept)) ? held(next->entries[0], (*blocks)[i], addressOf(i)) : Value();
    if (!kept || isStandIn(lean)) {
        List items = *tree;
        items[i] = standIns ? lean : std::move(next->entries[0]);
        out.contentTree = pn::seq(std::move(items));
    }
    if (next->rows.size() != last - first || !sameRows(*table, first, next->rows)) {
        List rows(table->begin(), table->begin() + static_cast<std::ptrdiff_t>(first));
        rows.insert(rows.end(), next->rows.begin(), next->rows.end());
        rows.insert(rows.end(), table->begin() + static_cast<std::ptrdiff_t>(last), table->end());
        out.formatTable = pn::map(std::move(rows));
    }
    // The list holds such paragraphs only when the old one did and this one is one.
    const Value& listBefore = (*old)[*contentAt].items()[1];
    const bool bare = told && listBefore.identity() && told->bareBlocks.identity() == listBefore.identity();
    const bool rowsKept = out.formatTable.identity() == was.formatTable.identity();
    memo = ResolvedAlone{List{(*blocks)[i]}, i, out.contentTree, out.formatTable,
                         bare ? (*pairs)[*contentAt].items()[1] : Value(), 1, was.contentTree, was.formatTable,
                         first, rowsKept ? last : first + next->rows.size(), 0, {}};
    return out;
}

}  // namespace present::detail
