// The text progress bar's painting (read back as pixels) and its operations.
#include "controls/widgets/text_progress_bar.h"
#include "qt_app.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QtTest/QTest>

namespace {

const QColor kBar(0, 0, 160);
const QColor kBack(255, 255, 255);
// No test gives the bar this colour, so a pixel that still has it was not painted.
const QColor kUntouched(255, 0, 255);

// Makes the application before the bar's widget.
struct WithApp {
    WithApp() { testsupport::qtApp(); }
};

// Bases are built in the order listed, so WithApp has to stand first: a QWidget cannot be made
// without a QApplication.
struct Bar : WithApp, TextProgressBar {
    explicit Bar(int width = 200, int height = 20, Qt::Orientation o = Qt::Horizontal) : TextProgressBar(nullptr, o)
    {
        resize(width, height);
        setBarColour(kBar);
        setBackColour(kBack);
    }
    // What the bar paints, over an image that starts out in kUntouched.
    QImage painted()
    {
        QImage image(size(), QImage::Format_RGB32);
        image.fill(kUntouched);
        // The empty flags matter: by default render() also draws the window background, which
        // could cover kUntouched where the bar itself paints nothing.
        render(&image, QPoint(), QRegion(), {});
        return image;
    }
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // render() arrives here too, so painted() also raises the count.
        ++paints;
        TextProgressBar::paintEvent(event);
    }
};

QImage withText(int low, int high, int position, const QString& text)
{
    Bar bar;
    bar.setRange32(low, high);
    bar.setPos(position);
    bar.setText(text);
    return bar.painted();
}

int countColour(const QImage& image, const QRect& area, const QColor& colour)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += image.pixelColor(x, y) == colour;
    return n;
}

} // namespace

TEST(TextProgressBar, PercentTextIsTruncatedPositionOverRange)
{
    // The position counts from the low end: in the last row (100 - 50) / (150 - 50) makes 50 %.
    struct Case { int low, high, position; const char* shown; const char* notShown; } cases[] = {
        {0, 100, 37, "37%", "38%"},
        {0, 1000, 999, "99%", "100%"}, // 99.9 % is not rounded up
        {0, 100, 29, "29%", "28%"},    // 0.29 * 100 is a hair under 29 in doubles
        {50, 150, 100, "50%", "49%"},
    };
    for (const Case& c : cases) {
        // With an empty text the bar writes its own percentage. Comparing this image with one
        // whose text was set by hand tells what was written without reading glyphs, and the
        // notShown image proves that neighbouring numbers do look different.
        QImage own = withText(c.low, c.high, c.position, "");
        EXPECT_EQ(own, withText(c.low, c.high, c.position, c.shown)) << c.shown;
        EXPECT_NE(own, withText(c.low, c.high, c.position, c.notShown)) << c.shown;
    }
}

TEST(TextProgressBar, FillsLeftPartAndDrawsTextInverseAcrossTheEdge)
{
    Bar bar;
    bar.setPos(37);
    QImage image = bar.painted();
    EXPECT_EQ(image.pixelColor(0, 0), kBar);
    EXPECT_EQ(image.pixelColor(73, 0), kBar); // trunc(0.37 * 200) = 74 columns
    EXPECT_EQ(image.pixelColor(74, 0), kBack);
    EXPECT_EQ(image.pixelColor(199, 19), kBack);
    EXPECT_EQ(countColour(image, image.rect(), kUntouched), 0);

    // At 50 % the edge runs through the centred text: white glyphs on the
    // bar to its left, bar-coloured glyphs on white to its right.
    bar.setPos(50);
    image = bar.painted();
    // The edge is at column 100. The 20 columns on either side of it must hold glyph pixels in the
    // other part's colour, while columns 0 to 69 and 130 to 199 lie outside the text and must hold
    // none.
    EXPECT_GT(countColour(image, QRect(80, 0, 20, 20), kBack), 0);
    EXPECT_GT(countColour(image, QRect(100, 0, 20, 20), kBar), 0);
    EXPECT_EQ(countColour(image, QRect(0, 0, 70, 20), kBack), 0);
    EXPECT_EQ(countColour(image, QRect(130, 0, 70, 20), kBar), 0);

    // A text colour of its own is used on both parts.
    bar.setTextColour(QColor(255, 0, 0));
    image = bar.painted();
    EXPECT_GT(countColour(image, QRect(80, 0, 20, 20), QColor(255, 0, 0)), 0);
    EXPECT_GT(countColour(image, QRect(100, 0, 20, 20), QColor(255, 0, 0)), 0);
}

TEST(TextProgressBar, HiddenTextAndVerticalBarShowOnlyTheTwoParts)
{
    Bar hidden;
    hidden.setPos(50);
    hidden.showText(false);
    QImage image = hidden.painted();
    // 100 columns by 20 rows are 2000 pixels, so a single glyph pixel would break the count.
    EXPECT_EQ(countColour(image, QRect(0, 0, 100, 20), kBar), 2000);
    EXPECT_EQ(countColour(image, QRect(100, 0, 100, 20), kBack), 2000);

    // The text is not switched off here, yet the two full counts leave no room for it: a vertical
    // bar draws none. It fills from the bottom, rows 70 to 99.
    Bar vertical(20, 100, Qt::Vertical);
    vertical.setPos(30);
    image = vertical.painted();
    EXPECT_EQ(countColour(image, QRect(0, 70, 20, 30), kBar), 600); // bottom trunc(100 * 0.3) rows
    EXPECT_EQ(countColour(image, QRect(0, 0, 20, 70), kBack), 1400);
}

TEST(TextProgressBar, EmptyRangePaintsNothing)
{
    // A high end of 50 makes the range zero wide and 10 turns it round. In both cases not even the
    // back colour is painted.
    for (int high : {50, 10}) {
        Bar bar;
        bar.setRange32(50, high);
        bar.setPos(50);
        QImage image = bar.painted();
        EXPECT_EQ(countColour(image, image.rect(), kUntouched), 200 * 20) << high;
    }
}

TEST(TextProgressBar, PositionOutsideTheRangeIsKeptAndFillsNothingOrAll)
{
    Bar bar;
    bar.setPos(-20);
    EXPECT_EQ(bar.getPos(), -20);
    EXPECT_EQ(countColour(bar.painted(), QRect(0, 0, 200, 2), kBar), 0); // the text "-20%" lies lower
    bar.setPos(250);
    EXPECT_EQ(bar.getPos(), 250);
    // Two rows of 200 columns make 400: the fill is full and the position keeps its 250.
    EXPECT_EQ(countColour(bar.painted(), QRect(0, 0, 200, 2), kBar), 400);
}

TEST(TextProgressBar, OperationsReturnWhatTheyReplaced)
{
    Bar bar;
    EXPECT_EQ(bar.setRange(10, 300), 0);
    TextProgressBar::Range range;
    EXPECT_EQ(bar.getRange(true, &range), 10);
    EXPECT_EQ(bar.getRange(false), 300);
    EXPECT_EQ(range.low, 10);
    EXPECT_EQ(range.high, 300);
    // The 0 returned shows that setRange() left the position alone, though the range now starts at
    // 10. From here it runs 40, then 45 by deltaPos(5), then 52 by a step of 7, each call
    // returning the value before.
    EXPECT_EQ(bar.setPos(40), 0);
    EXPECT_EQ(bar.deltaPos(5), 40);
    EXPECT_EQ(bar.setStep(7), 1);
    EXPECT_EQ(bar.stepIt(), 45);
    EXPECT_EQ(bar.getPos(), 52);
    EXPECT_EQ(bar.setBarColour(QColor()), kBar);
    EXPECT_EQ(bar.setTextColour(QColor(1, 2, 3)), QColor());
    bar.setText("abcdef");
    // The argument limits the number of characters returned; without it the whole text comes back.
    EXPECT_EQ(bar.text(3), "abc");
    EXPECT_EQ(bar.text(), "abcdef");
}

TEST(TextProgressBar, RepaintsOnlyWhenTheFillOrTheTextChanges)
{
    // 400 columns over 1000 positions are 0.4 of a column each, truncated: positions 1 and 2 fill
    // 0 columns, and 3 fills 1 (from 1.2).
    Bar bar(400, 20);
    bar.setRange32(0, 1000);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    // Lets the paints caused by showing the window finish, so that base counts only those.
    QCoreApplication::processEvents();
    int base = bar.paints;
    bar.setPos(1); // first change: 0 columns, but nothing was measured yet
    EXPECT_EQ(bar.paints, base + 1);
    bar.setPos(2); // still 0 columns
    EXPECT_EQ(bar.paints, base + 1);
    bar.setPos(3); // 1 column, painted at once
    EXPECT_EQ(bar.paints, base + 2);
    // Position 3 of 500 would fill 2 columns, yet a new range causes no paint by itself.
    bar.setRange32(0, 500);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.paints, base + 2);

    bar.setText("x");
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.paints, base + 3);
    // The same text again, and showing a text that is already shown, change nothing and cause no
    // paint.
    bar.setText("x");
    bar.showText(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.paints, base + 3);
}
