/*
 * Turns a position within a range into a filled length and paints bar, background and text from
 * it. The setters store state; setPos(), which deltaPos() and stepIt() go through, compares the
 * new fill with lastFill_ and repaints at once on a difference, while colour and text setters
 * queue an update. Painting works the fill out afresh from position and range, so it does not
 * depend on lastFill_.
 */
#include "controls/widgets/text_progress_bar.h"

#include <QPainter>

#include <algorithm>
#include <utility>

namespace {

constexpr int kTextFlags = Qt::AlignCenter | Qt::TextSingleLine;

// (value - low) * scale / (high - low), truncated toward zero, in integers:
// the double quotient times 100 gives 28 for 29 of 100.
long long proportion(long long value, long long low, long long high, long long scale)
{
    // The 64-bit operands keep the product from overflowing an int. Position 150 in 0..300 over
    // 200 pixels gives 150 * 200 / 300 = 100; an empty range gives 0 instead of dividing by zero.
    return high == low ? 0 : (value - low) * scale / (high - low);
}

int clampToInt(long long value)
{
    // The limits of plus and minus 2^30 fit an int, so the cast cannot change the value.
    return static_cast<int>(std::clamp<long long>(value, -(1LL << 30), 1LL << 30));
}

} // namespace

TextProgressBar::TextProgressBar(QWidget* parent, Qt::Orientation orientation)
    : QWidget(parent), orientation_(orientation)
{
    // Every pixel is painted each time: nothing to erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

int TextProgressBar::setRange(uint16_t low, uint16_t high)
{
    return setRange32(low, high);
}

int TextProgressBar::setRange32(int low, int high)
{
    rangeMin_ = low;
    rangeMax_ = high;
    return 0;
}

int TextProgressBar::setPos(int position)
{
    int previous = position_;
    position_ = position;
    // With a width of 200 and a range of 0..1000, moving from 500 to 502 leaves the fill at 100
    // and paints nothing; 505 gives 101 and repaints.
    int fill = filled(extent());
    if (fill != lastFill_) {
        lastFill_ = fill;
        repaint();
    }
    return previous;
}

int TextProgressBar::deltaPos(int delta)
{
    return setPos(position_ + delta);
}

int TextProgressBar::stepIt()
{
    return setPos(position_ + step_);
}

int TextProgressBar::setStep(int step)
{
    return std::exchange(step_, step);
}

int TextProgressBar::getRange(bool low, Range* range) const
{
    if (range)
        *range = {rangeMin_, rangeMax_};
    return low ? rangeMin_ : rangeMax_;
}

QColor TextProgressBar::replace(QColor& field, const QColor& colour)
{
    QColor previous = std::exchange(field, colour);
    update();
    return previous;
}

QColor TextProgressBar::setBarColour(const QColor& colour)
{
    return replace(barColour_, colour);
}

QColor TextProgressBar::setBackColour(const QColor& colour)
{
    return replace(backColour_, colour);
}

QColor TextProgressBar::setTextColour(const QColor& colour)
{
    return replace(textColour_, colour);
}

void TextProgressBar::showText(bool show)
{
    if (show != showText_) {
        showText_ = show;
        update();
    }
}

void TextProgressBar::setText(const QString& text)
{
    if (text != text_) {
        text_ = text;
        update();
    }
}

QString TextProgressBar::text(int maxLength) const
{
    return maxLength < 0 ? text_ : text_.left(maxLength);
}

int TextProgressBar::extent() const
{
    return orientation_ == Qt::Vertical ? height() : width();
}

int TextProgressBar::filled(int length) const
{
    return clampToInt(proportion(position_, rangeMin_, rangeMax_, length));
}

int TextProgressBar::percent() const
{
    return clampToInt(proportion(position_, rangeMin_, rangeMax_, 100));
}

QColor TextProgressBar::barColour() const
{
    return barColour_.isValid() ? barColour_ : palette().color(QPalette::Highlight);
}

QColor TextProgressBar::backColour() const
{
    return backColour_.isValid() ? backColour_ : palette().color(QPalette::Base);
}

void TextProgressBar::resizeEvent(QResizeEvent* event)
{
    // The remembered fill was measured against the old size, so it is dropped and the next
    // setPos() compares with -1.
    lastFill_ = -1;
    QWidget::resizeEvent(event);
}

// Qt composes the widget in its back buffer and shows it in one copy, so
// the two passes over the text never flicker.
void TextProgressBar::paintEvent(QPaintEvent*)
{
    if (rangeMin_ >= rangeMax_)
        return;
    QColor bar = barColour();
    QColor back = backColour();
    QRect client = rect();
    QRect done, rest;
    if (orientation_ == Qt::Vertical) {
        // The position may lie outside the range, so the fill is clamped here. At height 200 and
        // fill 50, the done part starts at y 150 and the rest covers the 150 pixels above.
        int h = std::clamp(filled(client.height()), 0, client.height());
        done = QRect(0, client.height() - h, client.width(), h);
        rest = QRect(0, 0, client.width(), client.height() - h);
    } else {
        int w = std::clamp(filled(client.width()), 0, client.width());
        done = QRect(0, 0, w, client.height());
        rest = QRect(w, 0, client.width() - w, client.height());
    }

    QPainter painter(this);
    painter.fillRect(done, bar);
    painter.fillRect(rest, back);
    if (!showText_ || orientation_ == Qt::Vertical)
        return;
    QString shown = text_.isEmpty() ? QStringLiteral("%1%").arg(percent()) : text_;
    painter.setFont(font());
    // Both passes lay the text out in the whole client area, so the glyphs line up where the two
    // clips meet.
    painter.setClipRect(done);
    painter.setPen(textColour_.isValid() ? textColour_ : back);
    painter.drawText(client, kTextFlags, shown);
    painter.setClipRect(rest);
    painter.setPen(textColour_.isValid() ? textColour_ : bar);
    painter.drawText(client, kTextFlags, shown);
}
