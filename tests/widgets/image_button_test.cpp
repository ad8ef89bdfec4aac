/*
 * Checks an ImageButton largely by what it paints: a panel sets buttons with plain-coloured
 * pictures on a white window, and single pixels of a grab tell which picture, or the background,
 * is showing. Hovering is driven by hand-made move events where the held mouse buttons matter, and
 * by QTest's pointer moves otherwise. The caption tests take their expected places from
 * QFontMetrics, so they follow the font in use. The rest covers clicks, focus, the dialog's
 * default button, tooltips and refused arguments.
 */
#include "controls/widgets/image_button.h"
#include "qt_app.h"

#include <QDialog>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// These four differ from one another, so one pixel is enough to tell which state was drawn.
const QColor kBackground(255, 255, 255);
const QColor kHoveredColour(250, 120, 120);
const QColor kNormalColour(200, 0, 0);
const QColor kHeldColour(100, 0, 0);

// A 20 x 20 picture of one colour with a black (transparent) top-left square.
QImage picture(const QColor& colour)
{
    // This format has no alpha channel; transparency can only come from the button treating black
    // as see-through.
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(colour);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            image.setPixelColor(x, y, Qt::black);
    return image;
}

// A white parent with picture buttons side by side, 40 x 40 each.
struct Panel {
    explicit Panel(int count = 1)
    {
        window.setAutoFillBackground(true);
        QPalette pal = window.palette();
        pal.setColor(QPalette::Window, kBackground);
        window.setPalette(pal);
        window.resize(40 * count + 20, 60);
        for (int i = 0; i < count; ++i) {
            // The window owns the buttons, so the plain pointers kept here stay valid as long as
            // the panel does.
            auto* b = new ImageButton(QString(), &window);
            // A 20 x 20 picture in a 40 x 40 button leaves three places to probe: (2, 2) in the
            // black square, (10, 10) in the colour and (30, 30) beyond the picture.
            b->setGeometry(10 + 40 * i, 10, 40, 40);
            b->setImages(picture(kHoveredColour), picture(kNormalColour), picture(kHeldColour));
            buttons.push_back(b);
        }
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QColor pixel(int button, QPoint at)
    {
        // The window is grabbed, not the button, so that places the button leaves unpainted show
        // the window's background. The point counts from the button's own corner.
        ImageButton* b = buttons[button];
        return window.grab(b->geometry()).toImage().pixelColor(at);
    }

    QApplication& app = testsupport::qtApp();
    QWidget window;
    std::vector<ImageButton*> buttons;
};

// Watches as an event filter and returns false, so the button still handles what is counted.
struct DoubleClickCounter : QObject {
    bool eventFilter(QObject*, QEvent* e) override
    {
        count += e->type() == QEvent::MouseButtonDblClick;
        return false;
    }
    int count = 0;
};

// Sends the move straight to the button, because QTest::mouseMove has no parameter for the mouse
// buttons held meanwhile.
void moveOver(ImageButton* b, QPoint at, Qt::MouseButtons held)
{
    QMouseEvent e(QEvent::MouseMove, at, b->mapToGlobal(at), Qt::NoButton, held, Qt::NoModifier);
    QApplication::sendEvent(b, &e);
}

} // namespace

TEST(ImageButton, ShowsThePictureOfItsStateOverTheBackground)
{
    // Being held down wins over hovering: with both set, the held picture is expected. A new panel
    // for each case keeps one case's hover out of the next.
    struct Case {
        bool hovering;
        bool down;
        QColor expected;
    } cases[] = {
        {false, false, kNormalColour},
        {true, false, kHoveredColour},
        {false, true, kHeldColour},
        {true, true, kHeldColour},
    };
    for (const Case& c : cases) {
        Panel panel;
        ImageButton* b = panel.buttons[0];
        if (c.hovering)
            moveOver(b, {10, 10}, Qt::NoButton);
        b->setDown(c.down);
        EXPECT_EQ(panel.pixel(0, {10, 10}), c.expected) << c.hovering << c.down;
        EXPECT_EQ(panel.pixel(0, {2, 2}), kBackground) << "the transparent colour shows the background";
        EXPECT_EQ(panel.pixel(0, {30, 30}), kBackground) << "nothing is drawn beyond the picture";
    }
}

TEST(ImageButton, ADragFromElsewhereDoesNotLightIt)
{
    Panel panel;
    ImageButton* b = panel.buttons[0];
    moveOver(b, {10, 10}, Qt::LeftButton);
    EXPECT_FALSE(b->isHovering());
    EXPECT_EQ(panel.pixel(0, {10, 10}), kNormalColour);
    moveOver(b, {11, 10}, Qt::NoButton); // released over the button, then moved
    EXPECT_TRUE(b->isHovering());
    EXPECT_EQ(panel.pixel(0, {10, 10}), kHoveredColour);
}

TEST(ImageButton, MovingQuicklyToTheNextButtonMovesTheLight)
{
    Panel panel(2);
    ImageButton* first = panel.buttons[0];
    ImageButton* second = panel.buttons[1];
    QTest::mouseMove(first, {10, 10});
    ASSERT_TRUE(first->isHovering());
    // The pointer jumps from one button to the other without touching the window between them, so
    // the first has to lose its light as the second gains it.
    QTest::mouseMove(second, {10, 10});
    EXPECT_TRUE(second->isHovering());
    EXPECT_FALSE(first->isHovering());
    EXPECT_EQ(panel.pixel(0, {10, 10}), kNormalColour);
    EXPECT_EQ(panel.pixel(1, {10, 10}), kHoveredColour);
    // (5, 55) is in the window's margin: the buttons start at x 10 and end above y 50.
    QTest::mouseMove(&panel.window, {5, 55});
    EXPECT_FALSE(second->isHovering());
}

TEST(ImageButton, ADoubleClickIsTwoClicks)
{
    Panel panel;
    ImageButton* b = panel.buttons[0];
    QSignalSpy clicks(b, &QAbstractButton::clicked);
    DoubleClickCounter doubleClicks;
    b->installEventFilter(&doubleClicks);
    // What a double-click delivers: press, release, double-click, release.
    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, {10, 10});
    QTest::mouseDClick(b, Qt::LeftButton, Qt::NoModifier, {10, 10});
    QTest::mouseRelease(b, Qt::LeftButton, Qt::NoModifier, {10, 10});
    // This makes sure that a real double-click event arrived; two ordinary presses would give two
    // clicks as well and prove nothing.
    ASSERT_EQ(doubleClicks.count, 1);
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_TRUE(b->hasFocus());
}

TEST(ImageButton, AsTheDialogsDefaultButtonEnterClicksIt)
{
    testsupport::qtApp();
    QDialog dialog;
    auto* other = new QPushButton(QStringLiteral("Other"), &dialog);
    auto* b = new ImageButton(QStringLiteral("Start"), &dialog);
    other->move(0, 60);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QSignalSpy clicks(b, &QAbstractButton::clicked);
    b->setFocus();
    EXPECT_TRUE(b->isDefault());
    // The key goes to the dialog, not to the button, so the click can only come about through the
    // dialog's default button.
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_EQ(clicks.count(), 1);
    // The default follows the focus: another push button taking the focus takes the default away.
    other->setFocus();
    EXPECT_FALSE(b->isDefault());
}

TEST(ImageButton, AlignOutsideZeroToThreeIsRefused)
{
    testsupport::qtApp();
    ImageButton b(QStringLiteral("Start"));
    for (int value : {0, 1, 2, 3}) {
        EXPECT_EQ(b.setAlign(value), 0);
        EXPECT_EQ(b.align(), value);
    }
    // A refused value gives 4, against 0 for an accepted one, and changes nothing: align() still
    // has the 3 that the loop above set last.
    for (int value : {4, -1}) {
        EXPECT_EQ(b.setAlign(value), 4);
        EXPECT_EQ(b.align(), 3);
    }
}

TEST(ImageButton, AnEmptyPictureDiscardsAllPictures)
{
    Panel panel;
    ImageButton* b = panel.buttons[0];
    // One null picture among the three is enough: the call returns 1, and even the pictures the
    // panel had set before are gone.
    EXPECT_EQ(b->setImages(picture(kHoveredColour), QImage(), picture(kHeldColour)), 1);
    EXPECT_EQ(panel.pixel(0, {10, 10}), kBackground);
}

// The caption is raised 10 pixels and clipped to its centred place: a
// caption 10 pixels high or less shows nothing at all.
TEST(ImageButton, CaptionIsRaisedTenPixelsAndClipped)
{
    // The height a pixel size gives depends on the font, so this counts the sizes that came out
    // low enough to hide the caption. The check at the end fails if that branch was not reached.
    int hidden = 0;
    for (int pixelSize : {7, 8, 20, 40}) {
        Panel panel;
        ImageButton* b = panel.buttons[0];
        QImage clear(1, 1, QImage::Format_RGB32);
        clear.fill(Qt::black); // all transparent: only the caption shows
        b->setImages(clear, clear, clear);
        b->clearFocus(); // no focus frame over the caption
        panel.window.resize(180, 60);
        b->setGeometry(10, 0, 160, 60);
        // Descenders and the tall bar make the ink reach close to both ends of the font's height.
        b->setText(QStringLiteral("gjpqy|"));
        b->setAlign(ImageButton::CaptionOver);
        QFont f = b->font();
        f.setPixelSize(pixelSize);
        b->setFont(f);
        int height = QFontMetrics(f).height();
        // Example for a font height of 24 in the 60-pixel button: the centred place is rows 18 to
        // 41. Raised by 10, the caption would cover rows 8 to 31, and clipping to its place leaves
        // rows 18 to 31.
        int captionTop = (60 - height) / 2;
        QImage shot = panel.window.grab(b->geometry()).toImage();
        int highestInk = -1;
        int lowestInk = -1;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixelColor(x, y) != kBackground) {
                    // Rows are visited from the top, so the first one with ink stays the highest
                    // and the last one found is the lowest.
                    highestInk = highestInk < 0 ? y : highestInk;
                    lowestInk = y;
                }
        if (height <= ImageButton::kCaptionLift) {
            ++hidden;
            EXPECT_EQ(lowestInk, -1) << pixelSize;
            EXPECT_TRUE(b->captionDrawRect().isEmpty());
        } else {
            EXPECT_GE(highestInk, captionTop) << pixelSize;
            EXPECT_LT(lowestInk, captionTop + height - ImageButton::kCaptionLift) << pixelSize;
        }
    }
    EXPECT_GT(hidden, 0) << "no font of the table was 10 pixels high or less";
}

TEST(ImageButton, CaptionBesideThePictureStartsAfterIt)
{
    testsupport::qtApp();
    ImageButton b(QStringLiteral("About"));
    b.setImages(picture(kHoveredColour), picture(kNormalColour), picture(kHeldColour));
    QFont f = b.font();
    f.setPixelSize(30);
    b.setFont(f);
    b.resize(200, 100);
    int textWidth = QFontMetrics(f).horizontalAdvance(b.text());
    // The button is 200 wide, its pictures 20, with gaps of 3. To the right of the picture the
    // area starts at 20 + 3 = 23 and is 177 wide. To the left there is a gap on either side of the
    // caption, which leaves 200 - 20 - 6 = 174. A caption 80 wide on the right thus starts at 23 +
    // 97 / 2 = 71 in whole pixels.
    struct Case {
        int align;
        int captionLeft; // of the area the caption is centred in
        int areaWidth;
    } cases[] = {
        {ImageButton::CaptionRight, 23, 177},
        {ImageButton::CaptionBelow, 0, 200},
        {ImageButton::CaptionLeft, 3, 174},
        {ImageButton::CaptionOver, 0, 200},
    };
    for (const Case& c : cases) {
        b.setAlign(c.align);
        EXPECT_EQ(b.captionDrawRect().left(), c.captionLeft + (c.areaWidth - textWidth) / 2) << c.align;
    }
}

TEST(ImageButton, ACaptionWithoutRoomBesideThePictureIsNotDrawn)
{
    Panel panel;
    ImageButton* b = panel.buttons[0];
    b->resize(20, 40); // as wide as its pictures
    b->setText(QStringLiteral("About"));
    QFont f = b->font();
    f.setPixelSize(30);
    b->setFont(f);
    EXPECT_TRUE(b->captionDrawRect().isEmpty());
    // The picture is still drawn; (10, 30) lies below it, where a caption might have left ink.
    EXPECT_EQ(panel.pixel(0, {10, 10}), kNormalColour);
    EXPECT_EQ(panel.pixel(0, {10, 30}), kBackground);
}

TEST(ImageButton, TooltipShowsOnlyWhenActive)
{
    testsupport::qtApp();
    ImageButton b;
    // An inactive text is kept and can be read back, but it does not reach Qt's toolTip(), which
    // is what hovering shows.
    b.setTooltipText(QStringLiteral("Starting work"), false);
    EXPECT_EQ(b.tooltipText(), QStringLiteral("Starting work"));
    EXPECT_TRUE(b.toolTip().isEmpty());
    b.setTooltipText(QStringLiteral("Starting work"));
    EXPECT_EQ(b.toolTip(), QStringLiteral("Starting work"));
}

// The keyboard's place shows: a dotted frame along the edges while focused.
TEST(ImageButton, DrawsAFocusFrameOnlyWhileItHasTheFocus)
{
    Panel panel(2);
    auto darkOnEdge = [&] {
        QImage shot = panel.window.grab(panel.buttons[0]->geometry()).toImage();
        int dark = 0;
        // Rows 22 to 39 of the left edge lie below the 20-pixel picture, so only the frame can
        // darken them. Dotting every other one of these 18 rows gives about 9 dark pixels.
        for (int y = 22; y < 40; ++y)
            dark += shot.pixelColor(0, y).lightness() < 128;
        return dark;
    };
    // Focus takes effect only in an active window, so this has to come before the first
    // setFocus().
    panel.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel.window));
    panel.buttons[1]->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(darkOnEdge(), 0);
    panel.buttons[0]->setFocus(Qt::TabFocusReason);
    EXPECT_GE(darkOnEdge(), 8); // every other pixel
    panel.buttons[1]->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(darkOnEdge(), 0);
}
