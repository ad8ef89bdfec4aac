/*
 * Computes each control's place from the rectangle recorded by add() plus the window's growth, not
 * from where the control stands now, so repeated resizing does not add up.
 */
#include "app/anchored_layout.h"

#include <QWidget>

#include <algorithm>

void AnchoredLayout::add(QWidget* control, int anchors)
{
    placed_.push_back({control, control->geometry(), anchors});
}

void AnchoredLayout::apply() const
{
    const int dx = std::max(0, window_.width() - window_.minimumWidth());
    const int dy = std::max(0, window_.height() - window_.minimumHeight());
    for (const Placed& p : placed_) {
        QRect r = p.base;
        // GrowWidth wins over Right: with 30 pixels of growth the control widens by 30 and its
        // left edge stays.
        if (p.anchors & GrowWidth)
            r.setWidth(r.width() + dx);
        else if (p.anchors & Right)
            r.moveLeft(r.left() + dx);
        if (p.anchors & GrowHeight)
            r.setHeight(r.height() + dy);
        else if (p.anchors & Bottom)
            r.moveTop(r.top() + dy);
        p.control->setGeometry(r);
    }
}
