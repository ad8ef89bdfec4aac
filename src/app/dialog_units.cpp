/*
 * Turns layout units into pixels from two measurements of a font, its average character width and
 * its height. The constructor takes them once, and the conversions all go through mapUnits.
 * prepareDialog gives a window its font before measuring, so the units match the font its controls
 * inherit.
 */
#include "app/dialog_units.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QString>
#include <QWidget>

namespace {

// units * base / divisor, rounded half away from zero as the platform's
// dialog mapping does.
int mapUnits(int units, int base, int divisor)
{
    long long product = static_cast<long long>(units) * base;
    // Adding half the divisor first does the rounding: 10 units at base 5 over 4 are 12.5,
    // computed as 52 / 4 = 13, and -10 units give -13.
    long long half = divisor / 2;
    return static_cast<int>(product >= 0 ? (product + half) / divisor : (product - half) / divisor);
}

} // namespace

QFont dialogFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    font.setPointSize(8);
    return font;
}

DialogUnits::DialogUnits(const QFont& font)
{
    QFontMetrics metrics(font);
    baseX_ = metrics.averageCharWidth();
    baseY_ = metrics.height();
}

int DialogUnits::x(int units) const
{
    return mapUnits(units, baseX_, 4);
}

int DialogUnits::y(int units) const
{
    return mapUnits(units, baseY_, 8);
}

QRect DialogUnits::rect(int x, int y, int width, int height) const
{
    return QRect(this->x(x), this->y(y), this->x(width), this->y(height));
}

QSize DialogUnits::size(int width, int height) const
{
    return QSize(x(width), y(height));
}

void DialogUnits::setGeometry(QWidget& widget, const QRect& pixels)
{
    widget.setGeometry(pixels);
}

QComboBox* DialogUnits::placeCombo(QComboBox* combo, int x, int y, int width, int listHeight) const
{
    int boxHeight = combo->sizeHint().height();
    combo->setGeometry(this->x(x), this->y(y), this->x(width), boxHeight);
    int itemHeight = QFontMetrics(combo->font()).height();
    // With a base height of 13, a list height of 55 units is 89 pixels; a box of 20 leaves 69,
    // room for 5 items of 13. A rest too small, or negative, still shows one item.
    int rest = this->y(listHeight) - boxHeight;
    combo->setMaxVisibleItems(rest > itemHeight ? rest / itemHeight : 1);
    return combo;
}

DialogUnits prepareDialog(QWidget& window, const QString& caption, int width, int height, const QFont& font)
{
    window.setFont(font);
    window.setWindowTitle(caption);
    DialogUnits units(window.font());
    window.setFixedSize(units.size(width, height));
    return units;
}

QString controlName(int id)
{
    return QString::number(id);
}
