/*
 * Paints the small row pictures and check boxes with vector calls and keeps the finished pixmaps
 * until the program ends. Each picture is a function that takes a painter; draw() runs it once on
 * a transparent canvas and converts the result. The two public functions hold those results in
 * local statics, so a first call pays for the drawing and later calls return references to the
 * same pixmaps.
 */
#include "controls/widgets/title_tree_list_images.h"

#include "controls/tree_list_model.h"

#include <QPainter>
#include <QPainterPath>

#include <array>
#include <functional>
#include <initializer_list>

namespace {

using Picture = std::function<void(QPainter&)>;

QPixmap draw(const Picture& picture)
{
    QImage image(kTreeImageSize, kTreeImageSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so the fill has to come before any painting.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    picture(p);
    // The painter must release the image before the conversion; its destructor would run only
    // after the return value is built.
    p.end();
    return QPixmap::fromImage(image);
}

// The outline through `corners`, back to the first.
QPainterPath closedPath(std::initializer_list<QPointF> corners)
{
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(corners)));
    // addPolygon leaves the outline open. Without this the pen would skip the last edge, such as
    // the document's left side from (3.5, 14.5) up to (3.5, 1.5).
    path.closeSubpath();
    return path;
}

const QColor kOutline(70, 70, 70);
const QColor kFolder(236, 196, 82);
const QColor kFolderDark(200, 150, 40);

void closedFolder(QPainter& p)
{
    p.setPen(QPen(kFolderDark, 1));
    p.setBrush(kFolderDark);
    // Coordinates end in .5 because a pen 1 wide is centred on its line: at x = 1.5 it covers 1 to
    // 2, exactly one pixel column, and stays sharp under antialiasing.
    p.drawRoundedRect(QRectF(1.5, 2.5, 6, 3), 1, 1);
    p.setBrush(kFolder);
    // Drawn after the tab, whose lower part (down to y = 5.5) it covers from y = 4.5.
    p.drawRect(QRectF(1.5, 4.5, 13, 9));
}

void openFolder(QPainter& p)
{
    p.setPen(QPen(kFolderDark, 1));
    p.setBrush(kFolderDark);
    p.drawRoundedRect(QRectF(1.5, 2.5, 6, 3), 1, 1);
    p.drawRect(QRectF(1.5, 4.5, 12, 9));
    p.setBrush(kFolder);
    // The front flap leans right, its top edge shifted against its bottom edge, so the dark back
    // panel shows behind it.
    p.drawPath(closedPath({{4.5, 7.5}, {15.0, 7.5}, {12.5, 13.5}, {1.5, 13.5}}));
}

void document(QPainter& p)
{
    p.setPen(QPen(kOutline, 1));
    p.setBrush(Qt::white);
    p.drawPath(closedPath({{3.5, 1.5}, {9.5, 1.5}, {12.5, 4.5}, {12.5, 14.5}, {3.5, 14.5}}));
    p.drawLine(QPointF(9.5, 1.5), QPointF(9.5, 4.5));
    p.drawLine(QPointF(9.5, 4.5), QPointF(12.5, 4.5));
    p.setPen(QPen(QColor(120, 140, 200), 1));
    // Text lines at y = 7.5, 9.5, 11.5 and 13.5, the last still above the page's bottom edge at
    // 14.5.
    for (double y = 7.5; y < 14; y += 2)
        p.drawLine(QPointF(5, y), QPointF(11, y));
}

void wasteBin(QPainter& p)
{
    p.setPen(QPen(kOutline, 1));
    p.setBrush(QColor(170, 180, 190));
    p.drawPath(closedPath({{3.5, 4.5}, {12.5, 4.5}, {11.5, 14.5}, {4.5, 14.5}}));
    p.drawRect(QRectF(2.5, 2.5, 11, 2));
    p.drawRect(QRectF(6.5, 1.0, 3, 1.5));
    for (double x = 6; x <= 10; x += 2)
        p.drawLine(QPointF(x, 6.5), QPointF(x, 12.5));
}

void globeWithMonitor(QPainter& p)
{
    p.setPen(QPen(kOutline, 1));
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(QRectF(0.5, 5.5, 10, 7));
    p.setBrush(QColor(40, 60, 120));
    p.drawRect(QRectF(1.5, 6.5, 8, 5));
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(QRectF(3.5, 13.5, 4, 1.5));
    p.setBrush(QColor(70, 150, 230));
    // The globe comes last, to overlap the monitor's upper right corner.
    p.drawEllipse(QRectF(7.5, 0.5, 8, 8));
    p.setPen(QPen(QColor(40, 140, 60), 1.2));
    p.drawLine(QPointF(9, 3), QPointF(12, 5));
    p.drawLine(QPointF(12, 2), QPointF(14, 5));
}

void filmReel(QPainter& p)
{
    p.setPen(QPen(kOutline, 1));
    p.setBrush(QColor(150, 150, 160));
    p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    p.setBrush(QColor(40, 40, 48));
    // The holes lie about 4.4 from the centre (8, 8); with radius 1.8 they reach 6.2, inside the
    // reel's radius of 7.5.
    const std::array<QPointF, 5> holes = {QPointF(8, 3.6), QPointF(12.2, 6.6), QPointF(10.6, 11.6),
                                          QPointF(5.4, 11.6), QPointF(3.8, 6.6)};
    p.setPen(Qt::NoPen);
    for (const QPointF& h : holes)
        p.drawEllipse(h, 1.8, 1.8);
    p.drawEllipse(QPointF(8, 8), 1, 1);
}

void filmStrip(QPainter& p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 40, 48));
    p.drawRect(QRectF(2, 0, 12, 16));
    p.setBrush(Qt::white);
    // Holes start at y = 1, 4, 7, 10 and 13, the last ending at 14.5 within the 16-pixel strip.
    for (int y = 1; y < 16; y += 3) {
        p.drawRect(QRectF(3, y, 1.5, 1.5));
        p.drawRect(QRectF(11.5, y, 1.5, 1.5));
    }
    p.setBrush(QColor(110, 170, 230));
    p.drawRect(QRectF(5.5, 1.5, 5, 5.5));
    p.drawRect(QRectF(5.5, 9, 5, 5.5));
}

void checkBox(QPainter& p, bool checked)
{
    // The box uses whole coordinates, which antialiasing would smear over two pixels per edge; the
    // slanted tick turns smoothing on again.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(QColor(28, 28, 28), 1));
    p.setBrush(Qt::white);
    p.drawRect(2, 2, 12, 12);
    if (!checked)
        return;
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath tick;
    tick.moveTo(4.5, 8);
    tick.lineTo(7, 10.5);
    tick.lineTo(11.5, 5);
    p.drawPath(tick);
}

} // namespace

const QPixmap& treeImage(int index)
{
    // The order here is what gives an index its meaning, so a new picture goes in at its index and
    // the array size grows with it.
    static const std::array<QPixmap, 7> images = {
        draw(openFolder), draw(closedFolder), draw(document),  draw(wasteBin),
        draw(globeWithMonitor), draw(filmReel), draw(filmStrip),
    };
    if (index < 0 || index >= static_cast<int>(images.size()))
        index = kImageDocument;
    return images[static_cast<size_t>(index)];
}

const QPixmap& checkBoxImage(bool checked)
{
    // Both states are drawn on the first call, whichever is asked for.
    static const QPixmap unchecked = draw([](QPainter& p) { checkBox(p, false); });
    static const QPixmap ticked = draw([](QPainter& p) { checkBox(p, true); });
    return checked ? ticked : unchecked;
}
