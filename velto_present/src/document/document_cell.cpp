#include "velto_present/document/document_cell.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>

#include "programs/runtime/slab.hpp"

#include "document/lazy_column.hpp"
#include "document/tree.hpp"
#include "velto_present/document/boxes.hpp"

namespace present {

namespace {

// The cell's parts in order: each top-level block after its gap, then the notes and the undecided
// facts, made one at a time as the column's layout asks for them. With a resolver, what is not
// drawn yet is let go of once a layout is done, and resolved again when a layout needs more.
class CellParts {
public:
    CellParts(std::unique_ptr<BlockDraw> draw, Format& format, const Observables& observables)
        : _draw(std::move(draw)), _format(&format), _data(&observables) {
        take();
    }
    CellParts(std::unique_ptr<BlockDraw> draw, Format& format, Observables observables, DocumentCell::Resolver resolver)
        : _draw(std::move(draw)), _format(&format), _own(std::move(observables)), _resolver(std::move(resolver)) {
        _data = &*_own;
        take();
    }

    std::unique_ptr<Box> operator()() {
        if (!_data && !resolveAgain()) return nullptr;
        // A block drawn as nothing takes no part.
        while (_block < _top.size())
            if (auto part = nextBlock()) return part;
        // The notes and facts follow a gap only when something stands before them.
        const bool any = !_top.empty() || !_data->notes.empty();
        if (!_notesMade) {
            _notesMade = true;
            if (!_data->notes.empty()) return _draw->endnotes(_data->notes, !_top.empty());
        }
        if (!_undecidedMade) {
            _undecidedMade = true;
            if (!_data->undecided.empty()) return _draw->undecided(_data->undecided, any);
        }
        return nullptr;
    }

    /// Lets go of the blocks not drawn yet and their format rows; nothing without a resolver.
    void letGo() {
        if (!_resolver || !_own) return;
        const std::size_t drawn = _block;
        _format->keepRows([drawn](const std::string& at) {
            const auto index = topIndexOf(at);
            return !index || *index < drawn;
        });
        _top.clear();
        _own.reset();
        _data = nullptr;
        // The resolution's pages go back to the system, not to a reserve kept for the next one.
        programs::detail::releaseSlabReserve();
    }

private:
    // The index of the top-level block a row's path lies at or under ("content[4].content[0]": 4).
    static std::optional<std::size_t> topIndexOf(const std::string& at) {
        constexpr std::string_view kTop = "content[";
        if (at.compare(0, kTop.size(), kTop) != 0) return std::nullopt;
        std::size_t index = 0;
        std::size_t i = kTop.size();
        for (; i < at.size() && at[i] >= '0' && at[i] <= '9'; ++i) index = index * 10 + static_cast<std::size_t>(at[i] - '0');
        if (i == kTop.size() || i >= at.size() || at[i] != ']') return std::nullopt;
        return index;
    }

    void take() { _top = tree::items(_data->contentTree); }

    bool resolveAgain() {
        try {
            _own = _resolver();
        } catch (const std::exception& error) {
            // The same document resolved before: only a failure of the machine ends up here.
            std::fprintf(stderr, "Oskel: the note could not be resolved again: %s\n", error.what());
            return false;
        }
        _data = &*_own;
        _format->restoreRows(_data->formatTable);
        take();
        return true;
    }

    // The gap before a block comes first, as its own part; then the block.
    std::unique_ptr<Box> nextBlock() {
        const Value& node = _top[_block];
        const auto path = tree::textAt(node, "at");
        if (_block > 0 && _previous && !_gapMade) {
            _gapMade = true;
            const double h = std::max({_draw->look().theme().gap * _draw->em(), _format->lengthAt(_previous, "space-after"),
                                       _format->lengthAt(path, "space-before")});
            return std::make_unique<SpacerBox>(h);
        }
        _gapMade = false;
        _previous = path;
        ++_block;
        return _draw->block(node);
    }

    std::unique_ptr<BlockDraw> _draw;
    Format* _format;
    std::optional<Observables> _own;
    const Observables* _data = nullptr;
    DocumentCell::Resolver _resolver;
    std::vector<Value> _top;
    std::size_t _block = 0;
    std::optional<std::string> _previous;
    bool _gapMade = false;
    bool _notesMade = false;
    bool _undecidedMade = false;
};

}  // namespace

DocumentCell::DocumentCell(Observables observables, FollowCallback follow, PicturesCallback pictures)
    : _observables(std::move(observables)), _follow(std::move(follow)), _pictures(std::move(pictures)) {}

DocumentCell::~DocumentCell() { release(); }

void DocumentCell::release() {
    for (auto& recognizer : _recognizers) recognizer->dispose();
    _recognizers = Recognizers();
}

void DocumentCell::letGoOfWhatIsNotDrawn(Resolver resolver) { _resolver = std::move(resolver); }

std::unique_ptr<DocumentFit> DocumentCell::build(const ColourScheme& scheme, const TextStyle& base, BuildContext context,
                                                 Drawing drawing) {
    release();
    // A build after one whose parts took the resolved document resolves it again.
    if (_taken) {
        _observables = _resolver();
        _taken = false;
    }
    _look = std::make_unique<ResolvedLook>(scheme, base);
    _format = std::make_unique<Format>(_observables.formatTable, *_look);
    const auto top = tree::items(_observables.contentTree);
    BlockDraw::Setup setup;
    setup.context = std::move(context);
    setup.look = _look.get();
    setup.format = _format.get();
    setup.follow = _follow;
    setup.pictures = _pictures;
    setup.recognizers = &_recognizers;
    setup.marks = BlockDraw::marksOf(top);
    auto draw = std::make_unique<BlockDraw>(std::move(setup));
    const double fade = 2 * draw->em();
    if (drawing == Drawing::asLaidOut && _resolver) {
        // The resolved document moves into the parts, which let go of what they do not draw.
        Observables data = std::move(_observables);
        _observables = Observables::empty();
        _taken = true;
        auto parts = std::make_shared<CellParts>(std::move(draw), *_format, std::move(data), _resolver);
        auto column = std::make_unique<detail::LazyColumnBox>([parts] { return (*parts)(); });
        column->afterLayout([parts] { parts->letGo(); });
        return std::make_unique<DocumentFit>(fade, std::move(column));
    }
    auto parts = std::make_shared<CellParts>(std::move(draw), *_format, _observables);
    if (drawing == Drawing::asLaidOut)
        return std::make_unique<DocumentFit>(fade, std::make_unique<detail::LazyColumnBox>([parts] { return (*parts)(); }));
    std::vector<BoxPtr> children;
    while (auto part = (*parts)()) children.push_back(std::move(part));
    return std::make_unique<DocumentFit>(fade, std::make_unique<ColumnBox>(std::move(children)));
}

}  // namespace present
