// Dialog-unit geometry. The program's windows are laid out in the units of
// their font, as dialog templates are: one horizontal unit is a quarter of
// the font's average character width, one vertical unit an eighth of its
// height, so a layout keeps its proportions whatever the font's pixel size.
//
// dialogFont() is the font every dialog uses (Arial 8; fontconfig serves
// Liberation Sans for it). prepareDialog() gives a window that font (or the
// one its template names), its caption and its fixed client size and returns
// the units to place its controls with; withId() names a control after its
// template id.
// User-interface thread only.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

class QComboBox;
class QString;
class QWidget;

QFont dialogFont();

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);

    // Horizontal and vertical units to pixels, rounded half away from zero.
    int x(int units) const;
    int y(int units) const;
    QRect rect(int x, int y, int width, int height) const;
    QSize size(int width, int height) const;

    // Moves `widget` onto the rectangle given in units; returns it.
    template <class Widget>
    Widget* place(Widget* widget, int x, int y, int width, int height) const
    {
        setGeometry(*widget, rect(x, y, width, height));
        return widget;
    }
    // A combo box's template height is that of its open list: the box keeps
    // its own height and shows as many items as fit in the rest.
    QComboBox* placeCombo(QComboBox* combo, int x, int y, int width, int listHeight) const;

    int baseWidth() const { return baseX_; }
    int baseHeight() const { return baseY_; }

private:
    static void setGeometry(QWidget& widget, const QRect& pixels);

    int baseX_;
    int baseY_;
};

// Gives `window` `font`, `caption` and a fixed client area of `width` x
// `height` units of that font.
DialogUnits prepareDialog(QWidget& window, const QString& caption, int width, int height,
                          const QFont& font = dialogFont());

// Controls carry their template id as object name ("1021"), so a window's
// owner and its tests find them by the ids of its table.
QString controlName(int id);
template <class Widget>
Widget* withId(Widget* widget, int id)
{
    widget->setObjectName(controlName(id));
    return widget;
}
