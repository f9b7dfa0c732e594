#include "velto_present/document/document_cell.hpp"

#include "document/tree.hpp"
#include "velto_present/document/boxes.hpp"

namespace present {

DocumentCell::DocumentCell(Observables observables, FollowCallback follow, PicturesCallback pictures)
    : _observables(std::move(observables)), _follow(std::move(follow)), _pictures(std::move(pictures)) {}

DocumentCell::~DocumentCell() { release(); }

void DocumentCell::release() {
    for (auto& recognizer : _recognizers) recognizer->dispose();
    _recognizers = Recognizers();
}

std::unique_ptr<DocumentFit> DocumentCell::build(const ColourScheme& scheme, const TextStyle& base, BuildContext context) {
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
    BlockDraw draw(std::move(setup));
    std::vector<BoxPtr> children = draw.blocks(top);
    if (!_observables.notes.empty()) children.push_back(draw.endnotes(_observables.notes, !children.empty()));
    if (!_observables.undecided.empty()) children.push_back(draw.undecided(_observables.undecided, !children.empty()));
    return std::make_unique<DocumentFit>(2 * draw.em(), std::make_unique<ColumnBox>(std::move(children)));
}

}  // namespace present
