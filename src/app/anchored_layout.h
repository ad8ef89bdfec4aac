// Keeps a window's controls where its template put them while the window
// grows past its template size (its minimum size): each control keeps its
// distance to the window edges it is anchored to, and one anchored to two
// opposite edges stretches with the window. Controls without a right (or
// bottom) anchor keep their left (or top) distance.
// User-interface thread only.
#pragma once

#include <QRect>

#include <vector>

class QWidget;

class AnchoredLayout {
public:
    enum Anchor { Right = 1, Bottom = 2, GrowWidth = 4, GrowHeight = 8 };

    explicit AnchoredLayout(const QWidget& window) : window_(window) {}

    // `control` as it lies now, at the window's minimum size.
    void add(QWidget* control, int anchors);
    // Places every control for the window's present size.
    void apply() const;

private:
    struct Placed {
        QWidget* control;
        QRect base;
        int anchors;
    };
    const QWidget& window_;
    std::vector<Placed> placed_;
};
