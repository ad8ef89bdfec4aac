/*
 * Paints a push button from three masked pictures and tracks the hover that helps to choose
 * between them. Mouse moves start the hover; leaving, losing the focus or a blocking modal window
 * ends it through endHover. For the caption, captionRect gives the area the layout leaves free,
 * captionDrawRect centres and shortens it, and paintEvent clips the text to the result.
 */
#include "controls/widgets/image_button.h"

#include <QBitmap>
#include <QMouseEvent>
#include <QPainter>

ImageButton::ImageButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent)
{
    // Without tracking, moves would arrive only while a button is held, and a resting mouse would
    // not light the button.
    setMouseTracking(true);
    // A rest over the button of an inactive window lights it and shows its tip too.
    setAttribute(Qt::WA_AlwaysShowToolTips);
}

int ImageButton::setImages(const Picture& hovered, const Picture& normal, const Picture& heldDown)
{
    const Picture* given[] = {&hovered, &normal, &heldDown};
    // The pictures are built aside and replace the old ones once all three are usable, so a mixed
    // set is never shown.
    std::array<QPixmap, 3> made;
    for (size_t i = 0; i < made.size(); ++i) {
        if (given[i]->image.isNull()) {
            pictures_ = {};
            update();
            return 1;
        }
        made[i] = QPixmap::fromImage(given[i]->image);
        made[i].setMask(made[i].createMaskFromColor(given[i]->transparent, Qt::MaskInColor));
    }
    pictures_ = std::move(made);
    // The size hint is the normal picture's size, so a layout has to ask for it again.
    updateGeometry();
    update();
    return 0;
}

int ImageButton::setAlign(int value, bool repaint)
{
    if (value < CaptionRight || value > CaptionOver)
        return 4;
    align_ = value;
    if (repaint)
        update();
    return 0;
}

void ImageButton::setTooltipText(const QString& text, bool activate)
{
    tooltipText_ = text;
    // An empty tooltip is how Qt is told to show none.
    setToolTip(activate ? text : QString());
}

// With a button of 100 by 30 and a picture of 20 by 20, the caption area starts at x 23 and is 77
// wide beside the picture, is 10 high from y 20 below it, and is 74 wide from x 3 before it.
QRect ImageButton::captionRect() const
{
    QRect r = rect();
    QSize picture = pictures_[Normal].size();
    switch (align_) {
    case CaptionRight:
        r.setLeft(r.left() + picture.width() + kImageOrigin.x());
        break;
    case CaptionBelow:
        r.setTop(r.top() + picture.height());
        break;
    case CaptionLeft:
        r = QRect(kImageOrigin.x(), r.top(), width() - picture.width() - 2 * kImageOrigin.x(), r.height());
        break;
    default:
        break;
    }
    return r;
}

QRect ImageButton::captionDrawRect() const
{
    if (text().isEmpty())
        return {};
    // A layout that leaves the caption no room (beside a picture as wide as
    // the button) hides it rather than letting it spill over the picture.
    QRect area = captionRect();
    if (area.isEmpty())
        return {};
    QFontMetrics fm(font());
    int w = fm.size(Qt::TextShowMnemonic, text()).width();
    int h = fm.height();
    // In an area of 100 by 40, a caption 50 wide and 16 high gets x 25, y 12 and a height of 6.
    QRect r(area.left() + (area.width() - w) / 2, area.top() + (area.height() - h) / 2, w, h - kCaptionLift);
    return r.isValid() ? r.intersected(area) : QRect();
}

void ImageButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Being held down wins over the hover.
    int index = isDown() ? HeldDown : hovering_ ? Hovered : Normal;
    if (!pictures_[index].isNull())
        p.drawPixmap(0, 0, pictures_[index]);
    if (hasFocus())
        drawFocusFrame(p);
    QRect caption = captionDrawRect();
    if (caption.isEmpty())
        return;
    // The text is aligned to the bottom of a rectangle lower than itself, so it sticks out at the
    // top; the clip cuts that part off.
    p.setClipRect(caption);
    p.setPen(palette().color(QPalette::ButtonText));
    p.drawText(caption, Qt::AlignHCenter | Qt::AlignBottom | Qt::TextSingleLine | Qt::TextShowMnemonic, text());
}

void ImageButton::drawFocusFrame(QPainter& p) const
{
    QPen dots(palette().color(QPalette::WindowText), 1);
    dots.setCosmetic(true);
    dots.setDashPattern({1, 1});
    p.save();
    p.setPen(dots);
    p.setBrush(Qt::NoBrush);
    // A one-pixel outline covers one pixel more than the rectangle's size, so it is made smaller
    // to keep the right and bottom edges inside.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.restore();
}

void ImageButton::focusInEvent(QFocusEvent* e)
{
    QPushButton::focusInEvent(e);
    update();
}

void ImageButton::mouseMoveEvent(QMouseEvent* e)
{
    // A drag that started elsewhere does not light the button.
    bool dragging = e->buttons() & Qt::LeftButton;
    // A press made on the lit button still lets the hover end when the drag leaves; coming back
    // with the button held does not light it again.
    if (!dragging || hovering_) {
        if (rect().contains(e->position().toPoint())) {
            if (!hovering_) {
                hovering_ = true;
                update();
            }
        } else {
            endHover();
        }
    }
    QPushButton::mouseMoveEvent(e);
}

void ImageButton::leaveEvent(QEvent* e)
{
    endHover();
    QPushButton::leaveEvent(e);
}

void ImageButton::focusOutEvent(QFocusEvent* e)
{
    endHover();
    QPushButton::focusOutEvent(e);
    // Needed even when there was no hover to end, to wipe the focus frame.
    update();
}

bool ImageButton::event(QEvent* e)
{
    // A modal window opening over ours cancels the hover, as the mouse now belongs to it.
    if (e->type() == QEvent::WindowBlocked)
        endHover();
    return QPushButton::event(e);
}

void ImageButton::endHover()
{
    if (!hovering_)
        return;
    hovering_ = false;
    update();
}

QSize ImageButton::sizeHint() const
{
    return pictures_[Normal].isNull() ? QPushButton::sizeHint() : pictures_[Normal].size();
}

QSize ImageButton::minimumSizeHint() const
{
    return sizeHint();
}
