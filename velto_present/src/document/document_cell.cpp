#include "velto_present/document/document_cell.hpp"

#include <algorithm>
#include <optional>

#include "document/lazy_column.hpp"
#include "document/tree.hpp"
#include "velto_present/document/boxes.hpp"

namespace present {

namespace {

// The cell's parts in order: each top-level block after its gap, then the notes and the undecided
// facts, made one at a time as the column's layout asks for them.
class CellParts {
public:
    CellParts(std::unique_ptr<BlockDraw> draw, std::vector<Value> top, const Observables& observables)
        : _draw(std::move(draw)), _top(std::move(top)), _observables(&observables) {}

    std::unique_ptr<Box> operator()() {
        // A block drawn as nothing takes no part.
        while (_block < _top.size())
            if (auto part = nextBlock()) return part;
        // The notes and facts follow a gap only when something stands before them.
        const bool any = !_top.empty() || !_observables->notes.empty();
        if (!_notesMade) {
            _notesMade = true;
            if (!_observables->notes.empty()) return _draw->endnotes(_observables->notes, !_top.empty());
        }
        if (!_undecidedMade) {
            _undecidedMade = true;
            if (!_observables->undecided.empty()) return _draw->undecided(_observables->undecided, any);
        }
        return nullptr;
    }

private:
    // The gap before a block comes first, as its own part; then the block.
    std::unique_ptr<Box> nextBlock() {
        const Value& node = _top[_block];
        const auto path = tree::textAt(node, "at");
        if (_block > 0 && _previous && !_gapMade) {
            _gapMade = true;
            const Format& format = _draw->format();
            const double h = std::max({_draw->look().theme().gap * _draw->em(), format.lengthAt(_previous, "space-after"),
                                       format.lengthAt(path, "space-before")});
            return std::make_unique<SpacerBox>(h);
        }
        _gapMade = false;
        _previous = path;
        ++_block;
        return _draw->block(node);
    }

    std::unique_ptr<BlockDraw> _draw;
    std::vector<Value> _top;
    const Observables* _observables;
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

std::unique_ptr<DocumentFit> DocumentCell::build(const ColourScheme& scheme, const TextStyle& base, BuildContext context,
                                                 Drawing drawing) {
    release();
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
    auto parts = std::make_shared<CellParts>(std::move(draw), top, _observables);
    if (drawing == Drawing::asLaidOut)
        return std::make_unique<DocumentFit>(fade, std::make_unique<detail::LazyColumnBox>([parts] { return (*parts)(); }));
    std::vector<BoxPtr> children;
    while (auto part = (*parts)()) children.push_back(std::move(part));
    return std::make_unique<DocumentFit>(fade, std::make_unique<ColumnBox>(std::move(children)));
}

}  // namespace present
