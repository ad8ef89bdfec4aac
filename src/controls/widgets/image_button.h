// ImageButton: a push button shown as one of three pictures (hovered, normal,
// held down) over whatever its parent shows there, lit while the mouse rests
// on it, with a tooltip. A click is the ordinary clicked() signal and a
// double-click counts as two clicks; in a dialog it takes part in the
// default-button handling like any push button. Nothing but the picture, the
// caption and, while the button has the keyboard focus, a dotted focus frame
// along its edges is drawn: no face or border. The caption (the button's
// text, whose "&" marks its mnemonic as on any button) is placed by one of
// four layouts (setAlign), raised 10 pixels and clipped to its centred
// place, so it loses its top 10 pixels and a caption 10 pixels high or less
// is not shown.
// User-interface thread only.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QPushButton>

#include <array>

class QPainter;

class ImageButton : public QPushButton {
    Q_OBJECT
public:
    // One picture and its transparent colour: its pixels of that colour let
    // the background through.
    struct Picture {
        Picture(QImage image = {}, QColor transparent = Qt::black)
            : image(std::move(image)), transparent(transparent) {}
        QImage image;
        QColor transparent;
    };

    enum PictureIndex { Hovered = 0, Normal = 1, HeldDown = 2 };

    // Layouts of setAlign: the caption beside the picture (0), below it (1),
    // before it (2), or over the whole button (3).
    enum Align { CaptionRight = 0, CaptionBelow = 1, CaptionLeft = 2, CaptionOver = 3 };

    // Margin of the picture from the button's edge used by the layouts.
    static constexpr QPoint kImageOrigin{3, 3};
    // How far the caption's drawing rectangle is raised from its bottom.
    static constexpr int kCaptionLift = 10;

    explicit ImageButton(const QString& caption = {}, QWidget* parent = nullptr);

    // Returns 0 and repaints; 1 when a picture is empty (all pictures are
    // then discarded).
    int setImages(const Picture& hovered, const Picture& normal, const Picture& heldDown);
    // Returns 0; 4 for a value outside 0..3, which changes nothing.
    int setAlign(int value, bool repaint = true);
    int align() const { return align_; }
    // Sets the tooltip's text; an inactive tooltip keeps the text but does not show.
    void setTooltipText(const QString& text, bool activate = true);
    QString tooltipText() const { return tooltipText_; }

    bool isHovering() const { return hovering_; }
    // The rectangle the caption is drawn into, empty when it shows nothing.
    QRect captionDrawRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    QRect captionRect() const;
    void drawFocusFrame(QPainter& p) const;
    void endHover();

    std::array<QPixmap, 3> pictures_; // by PictureIndex, masked
    bool hovering_ = false;
    int align_ = CaptionRight;
    QString tooltipText_;
};
