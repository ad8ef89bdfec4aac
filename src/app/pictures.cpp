/*
 * Draws the button, tip and icon pictures in code with QPainter, so no image files are loaded. A
 * button picture is a drawing function that threeShades runs three times, each on a new black
 * image, with a lighter, plain and darker base colour. Bodies and rims follow that colour; the
 * white marks and the shadow stay the same. configurePictureButtons makes the three sets and hands
 * them to the buttons, while the tip heading and the application icon are drawn on their own, on
 * white and on transparent.
 */
#include "app/pictures.h"

#include "controls/widgets/image_button.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <functional>
#include <numbers>

namespace {

// Brightness of the three pictures of a button: hovered, normal, held down.
constexpr int kHoveredLighter = 135;
// QColor takes percentages: lighter(135) raises the brightness by 35%, darker(140) divides it by
// 1.4, so the blue's 206 drops to about 147.
constexpr int kHeldDarker = 140;
const QColor kButtonBlue(36, 104, 206);

using Drawing = std::function<void(QPainter&, const QColor& base)>;

QImage drawOnBlack(QSize size, const QColor& base, const Drawing& draw)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p, base);
    return image;
}

ButtonPictures threeShades(QSize size, const Drawing& draw)
{
    return {drawOnBlack(size, kButtonBlue.lighter(kHoveredLighter), draw), drawOnBlack(size, kButtonBlue, draw),
            drawOnBlack(size, kButtonBlue.darker(kHeldDarker), draw)};
}

// A shadow under a picture, mid grey with a hard edge: pixels blending
// into the black around it would show as a dark rim.
void drawShadow(QPainter& p, const QRectF& r)
{
    // save() and restore() bring the caller's antialiasing back, which the body drawn after the
    // shadow needs.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(150, 152, 160));
    p.drawEllipse(r);
    p.restore();
}

// A shaded blue body: light from the top left, darker rim.
QBrush shadedBrush(const QRectF& r, const QColor& base)
{
    // The centre of the light is set off from the middle: for the ball's 30 x 30 body at (1, 0.5)
    // it falls at (11.5, 9.5) with a radius of 22.5.
    QRadialGradient g(r.left() + r.width() * 0.35, r.top() + r.height() * 0.3, r.width() * 0.75);
    g.setColorAt(0, base.lighter(160));
    g.setColorAt(0.55, base);
    g.setColorAt(1, base.darker(170));
    return g;
}

void drawBall(QPainter& p, const QColor& base)
{
    drawShadow(p, QRectF(6, 31, 20, 4.5));
    QRectF ball(1, 0.5, 30, 30);
    p.setPen(QPen(base.darker(220), 1));
    p.setBrush(shadedBrush(ball, base));
    p.drawEllipse(ball);
}

void drawInfoMark(QPainter& p, const QColor& base)
{
    drawBall(p, base);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(13.5, 5.5, 5, 5));
    p.drawRoundedRect(QRectF(13.5, 12.5, 5, 13.5), 1.5, 1.5);
}

void drawQuestionMark(QPainter& p, const QColor& base)
{
    drawBall(p, base);
    QPen pen(Qt::white, 3.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    // Without this the open hook would be filled with the ball's brush, as drawPath closes open
    // shapes when filling.
    p.setBrush(Qt::NoBrush);
    QPainterPath hook;
    hook.moveTo(11, 11.5);
    hook.cubicTo(11, 5.5, 21.5, 5.5, 21.5, 11);
    hook.cubicTo(21.5, 15, 16, 15, 16, 19.5);
    p.drawPath(hook);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The hook's round cap ends at 19.5 + 1.8 = 21.3, so the dot at 22 stays just clear of it.
    p.drawEllipse(QRectF(13.8, 22, 4.4, 4.4));
}

QPainterPath cogOutline(QPointF centre, double outer, double inner, int teeth)
{
    QPainterPath path;
    // With 10 teeth a step is 36 degrees: the edge reaches the outer radius at 4.3, leaves it at
    // 15.1 and is back at the inner radius at 19.4.
    const double step = 2 * std::numbers::pi / teeth;
    for (int i = 0; i < teeth; ++i) {
        double a = i * step;
        // Each tooth: rise, flat top, fall, flat root.
        const double corners[][2] = {{a, inner}, {a + step * 0.12, outer}, {a + step * 0.42, outer},
                                     {a + step * 0.54, inner}};
        for (const auto& [angle, radius] : corners) {
            QPointF pt(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
            // A lineTo on an empty path would begin at (0, 0) and add a stray spike to the cog.
            if (path.elementCount() == 0)
                path.moveTo(pt);
            else
                path.lineTo(pt);
        }
    }
    // Each tooth's flat root is the line to the next tooth's first corner; closing the path draws
    // the last one.
    path.closeSubpath();
    return path;
}

void drawCog(QPainter& p, const QColor& base)
{
    drawShadow(p, QRectF(12, 64, 40, 8));
    const QPointF centre(32, 31.5);
    // Radius 30 around (32, 31.5) fills exactly the 60 x 60 body the shading is computed for, and
    // ends above the shadow at y 64.
    QPainterPath cog = cogOutline(centre, 30, 23.5, 10);
    QPainterPath hole;
    hole.addEllipse(centre, 8.5, 8.5);
    QRectF body(2, 1.5, 60, 60);
    p.setPen(QPen(base.darker(220), 1.2));
    p.setBrush(shadedBrush(body, base));
    // The hole is cut out of the path, so the black background shows through it and the rim pen
    // outlines it too.
    p.drawPath(cog.subtracted(hole));
    // An inner ring gives the wheel its depth.
    p.setPen(QPen(base.lighter(150), 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, 16, 16);
}

} // namespace

ButtonPictures aboutButtonPictures()
{
    return threeShades({32, 36}, drawInfoMark);
}

ButtonPictures helpButtonPictures()
{
    return threeShades({32, 36}, drawQuestionMark);
}

ButtonPictures startButtonPictures()
{
    return threeShades({64, 73}, drawCog);
}

QImage tipHeadingPicture()
{
    QImage image(40, 48, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Glow, glass, base.
    QRadialGradient glow(20, 17, 18);
    glow.setColorAt(0, QColor(255, 246, 170));
    glow.setColorAt(1, Qt::white);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(QPointF(20, 17), 18, 16);
    QPainterPath glass;
    glass.addEllipse(QPointF(20, 16), 11, 11);
    glass.addRect(QRectF(14.5, 22, 11, 11));
    QRadialGradient fill(17, 12, 13);
    fill.setColorAt(0, QColor(255, 255, 225));
    fill.setColorAt(1, QColor(250, 205, 40));
    p.setPen(QPen(QColor(190, 140, 0), 1.2));
    p.setBrush(fill);
    // Circle and neck overlap from y 22 to 27; simplified() merges them, otherwise the odd-even
    // fill would leave that part empty and the pen would draw lines across the glass.
    p.drawPath(glass.simplified());
    p.setPen(QPen(QColor(200, 120, 0), 1));
    p.drawPolyline(QPolygonF({{17, 27}, {18.5, 19}, {20, 23}, {21.5, 19}, {23, 27}}));
    p.setPen(QPen(QColor(90, 95, 110), 1));
    p.setBrush(QColor(150, 155, 170));
    // Three ribs at y 33, 36.2 and 39.4, close under the neck; the last ends at 42.4, where the
    // contact drawn next overlaps it.
    for (int i = 0; i < 3; ++i)
        p.drawRoundedRect(QRectF(14.5, 33 + i * 3.2, 11, 3), 1.2, 1.2);
    p.setBrush(QColor(90, 95, 110));
    p.drawEllipse(QRectF(17.5, 42, 5, 3));
    return image;
}

QIcon applicationIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 64}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // Coordinates below are on a 32-unit grid, scaled by 0.5 for size 16 and by 2 for 64; pen
        // widths scale along, so each size is drawn afresh rather than resampled.
        p.scale(size / 32.0, size / 32.0);
        QRadialGradient disc(12, 11, 20);
        disc.setColorAt(0, QColor(245, 248, 255));
        disc.setColorAt(0.6, QColor(170, 190, 225));
        disc.setColorAt(1, QColor(120, 140, 190));
        p.setPen(QPen(QColor(70, 85, 130), 1));
        p.setBrush(disc);
        p.drawEllipse(QRectF(1, 1, 30, 30));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(16, 16), 4, 4);
        p.setPen(Qt::NoPen);
        p.setBrush(kButtonBlue);
        p.drawPolygon(QPolygonF({{19, 16}, {30, 22}, {19, 28}}));
        // Painting has to be finished before the image is converted to a pixmap.
        p.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

void configurePictureButtons(ImageButton& about, ImageButton& help, ImageButton& start)
{
    struct Setup {
        ImageButton& button;
        ButtonPictures pictures;
        int align;
        const char* tip;
    } setups[] = {
        {about, aboutButtonPictures(), ImageButton::CaptionRight, "About"},
        {help, helpButtonPictures(), ImageButton::CaptionRight, "Help"},
        {start, startButtonPictures(), ImageButton::CaptionOver, "Starting work"},
    };
    // The main window's 8-point font: the caption rule then hides the
    // captions, and the pictures speak for themselves.
    QFont captionFont;
    // Liberation Sans stands in where Arial is not installed.
    captionFont.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    captionFont.setPointSize(8);
    for (Setup& s : setups) {
        s.button.setFont(captionFont);
        s.button.setImages(s.pictures.hovered, s.pictures.normal, s.pictures.heldDown);
        s.button.setAlign(s.align);
        s.button.setTooltipText(QString::fromUtf8(s.tip));
    }
}
