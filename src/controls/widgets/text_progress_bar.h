// TextProgressBar: a progress bar that paints itself, with a centred text
// over the bar (its own text, or the percentage "%d%%" while that is empty)
// drawn twice under clipping, so that it reads in the background colour
// over the filled part and in the bar colour over the rest.
//
// The operations are those of the platform's progress bar: ranges, position,
// steps, colours, and the text; the position is stored unchanged, never
// clamped. A position change repaints at once, and only when the filled
// extent changes by at least one pixel; a new text or colour repaints later.
// A vertical bar fills from the bottom and shows no text. An empty range
// (low >= high) paints nothing. User-interface thread only: other threads
// reach it through queued calls.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>

class TextProgressBar : public QWidget {
public:
    struct Range {
        int low = 0;
        int high = 0;
    };

    explicit TextProgressBar(QWidget* parent = nullptr, Qt::Orientation orientation = Qt::Horizontal);

    // Both set the range without repainting and return 0.
    int setRange(uint16_t low, uint16_t high);
    int setRange32(int low, int high);
    // Each returns the previous position.
    int setPos(int position);
    int deltaPos(int delta);
    int stepIt();
    // Returns the previous step.
    int setStep(int step);
    // Fills `range` when given; returns the low end when `low`, else the high end.
    int getRange(bool low, Range* range = nullptr) const;
    int getPos() const { return position_; }

    // An invalid colour stands for the default: the palette's highlight for
    // the bar, its base for the background, and for the text the other
    // part's colour. Each returns the previous colour.
    QColor setBarColour(const QColor& colour);
    QColor setBackColour(const QColor& colour);
    QColor setTextColour(const QColor& colour);

    void showText(bool show);
    // The text shown instead of the percentage; empty shows the percentage.
    void setText(const QString& text);
    // At most `maxLength` characters of the text (all when negative).
    QString text(int maxLength = -1) const;

    Qt::Orientation orientation() const { return orientation_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int extent() const;
    // Pixels of `length` that the position fills (may lie outside 0..length).
    int filled(int length) const;
    int percent() const;
    QColor barColour() const;
    QColor backColour() const;
    QColor replace(QColor& field, const QColor& colour);

    Qt::Orientation orientation_;
    int position_ = 0;
    int step_ = 1;
    int rangeMax_ = 100;
    int rangeMin_ = 0;
    QString text_;
    bool showText_ = true;
    int lastFill_ = -1;
    QColor barColour_;
    QColor backColour_;
    QColor textColour_;
};
