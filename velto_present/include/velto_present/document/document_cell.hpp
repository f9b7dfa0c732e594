#pragma once

// The read-only view of a resolved document: its blocks, notes and undecided facts in one
// column, fitted to the width offered and faded out where the height offered cuts it.

#include <functional>
#include <memory>

#include "velto_present/document/blocks.hpp"

namespace present {

class DocumentCell {
public:
    DocumentCell(Observables observables, FollowCallback follow, PicturesCallback pictures = nullptr);
    DocumentCell(const DocumentCell&) = delete;
    DocumentCell& operator=(const DocumentCell&) = delete;
    ~DocumentCell();

    /// The resolved document; empty while the parts of a build drawn as laid out hold it.
    const Observables& observables() const { return _observables; }
    /// Resolves the cell's document again.
    using Resolver = std::function<Observables()>;
    /// Drawn as laid out, a build keeps of the resolved document only what its layouts have drawn
    /// (and what the format reads across all rows), and resolves it again when a larger area needs
    /// more. For a long document shown in a short area.
    void letGoOfWhatIsNotDrawn(Resolver resolver);
    /// When the blocks are drawn: all at once, or as the fit's layout reaches them (an area that
    /// shows the document's start then draws only the blocks down to its foot).
    enum class Drawing { whole, asLaidOut };
    /// Draws the document anew in the ambient scheme and base style; the taps of the previous
    /// build are disposed first. The cell outlives the fit it gives.
    std::unique_ptr<DocumentFit> build(const ColourScheme& scheme, const TextStyle& base, BuildContext context = {},
                                       Drawing drawing = Drawing::whole);
    /// The tap recognizers of the last build.
    const Recognizers& recognizers() const { return _recognizers; }

private:
    void release();

    Observables _observables;
    FollowCallback _follow;
    PicturesCallback _pictures;
    Recognizers _recognizers;
    Resolver _resolver;
    // The last build's parts took the resolved document.
    bool _taken = false;
    // The look and format of the last build, which its boxes read while they live.
    std::unique_ptr<ResolvedLook> _look;
    std::unique_ptr<Format> _format;
};

}  // namespace present
