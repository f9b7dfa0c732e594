/*
 * Answers every measure from constructor arguments: the intrinsic sizes ignore the extent they are
 * asked for, and the dry layout is the largest width by the height, constrained to the offer. The
 * whole area counts as hit, so the given tap target, null by default, is returned for any point.
 */
#pragma once

// A leaf box with given intrinsic widths and height, for layout tests without text.

#include "velto_present/document/box.hpp"

namespace present::testing {

class FixedBox : public Box {
public:
    FixedBox(double minWidth, double maxWidth, double height, TapTarget tap = nullptr)
        : _min(minWidth), _max(maxWidth), _height(height), _tap(std::move(tap)) {}

protected:
    double computeMinIntrinsicWidth(double) const override { return _min; }
    double computeMaxIntrinsicWidth(double) const override { return _max; }
    double computeMinIntrinsicHeight(double) const override { return _height; }
    double computeMaxIntrinsicHeight(double) const override { return _height; }
    Size computeDryLayout(const BoxConstraints& c) const override { return c.constrain({_max, _height}); }
    bool hitTestSelf(Offset) const override { return true; }
    TapTarget tapTargetAt(Offset) const override { return _tap; }

private:
    double _min;
    double _max;
    double _height;
    TapTarget _tap;
};

}  // namespace present::testing
