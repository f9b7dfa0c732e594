#pragma once

// A column whose parts are made as its layout reaches them: a long document laid out for a short
// area makes and lays out only the parts down to the area's foot.

#include <functional>
#include <memory>

#include "velto_present/document/box.hpp"

namespace present::detail {

class LazyColumnBox : public Box {
public:
    /// The next part in order; none once every part is made.
    using Next = std::function<std::unique_ptr<Box>()>;

    explicit LazyColumnBox(Next next) : _next(std::move(next)) {}

    /// The laid-out column is to be taller than `needed` (every part is made when it is unbounded,
    /// the default); when that takes more parts, they are made until it is taller than `further`.
    /// A larger height than before lays the column out again.
    void makeDownTo(double needed, double further);
    /// Whether every part is made.
    bool complete() const { return !_next; }
    /// Called after each layout that left parts unmade.
    void afterLayout(std::function<void()> done) { _afterLayout = std::move(done); }

protected:
    double computeMinIntrinsicWidth(double height) const override;
    double computeMaxIntrinsicWidth(double height) const override;
    double computeMinIntrinsicHeight(double width) const override;
    double computeMaxIntrinsicHeight(double width) const override;
    Size computeDryLayout(const BoxConstraints& constraints) const override;
    Size performLayout(const BoxConstraints& constraints) override;

private:
    /// Makes the remaining parts: what the whole column measures needs them all.
    void makeAll() const;
    bool makeOne();
    double widthFor(const BoxConstraints& constraints) const;

    Next _next;
    std::function<void()> _afterLayout;
    double _needed = kUnbounded;
    double _further = kUnbounded;
};

}  // namespace present::detail
