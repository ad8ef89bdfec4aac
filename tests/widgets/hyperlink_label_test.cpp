/*
 * Drives a HyperlinkLabel with mouse events and checks its text, colours, fitted geometry and the
 * message shown when opening fails. A fake opener takes the place of the desktop and of starting a
 * program: it records what it is asked and answers as the test has set it. Clicks go through a
 * helper that closes the modal error box, which would otherwise hold up the click. Colours are
 * judged from the pixels of a grabbed image.
 */
#include "controls/widgets/hyperlink_label.h"
#include "qt_app.h"

#include <QMessageBox>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// What the label handed to its openers.
struct FakeOpener {
    // With both defaults the desktop refuses and the fallback start succeeds, so a click tries
    // both and the label ends up visited.
    bool desktopOpens = false;
    int startResult = 0;
    std::vector<QUrl> desktopAsked;
    std::vector<std::vector<std::string>> started;

    HyperlinkLabel::Opener opener()
    {
        // Both lambdas capture this, so the FakeOpener must neither move nor go before the label's
        // last click.
        return {[this](const QUrl& u) {
                    desktopAsked.push_back(u);
                    return desktopOpens;
                },
                [this](const std::vector<std::string>& argv) {
                    started.push_back(argv);
                    return startResult;
                }};
    }
};

// Clicks the label; returns the text of the message box the click showed
// (closed at once), empty when there was none.
QString clickAndReadMessage(HyperlinkLabel& label)
{
    QString shown;
    // The message box runs its own event loop inside mouseClick. The timer is therefore queued
    // before the click and fires within that loop, where the box is the active modal widget.
    QTimer::singleShot(0, [&shown] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->accept();
        }
    });
    QTest::mouseClick(&label, Qt::LeftButton, Qt::NoModifier, {2, 2});
    return shown;
}

// One pixel of exactly this colour is enough, so some part of the text or its underline has to be
// painted unblended.
bool shows(HyperlinkLabel& label, const QColor& colour)
{
    QImage shot = label.grab().toImage();
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixelColor(x, y) == colour)
                return true;
    return false;
}

struct Shown {
    Shown() : label(QStringLiteral("Technical Support"), QStringLiteral("http://example.org/support"), &window)
    {
        window.resize(300, 80);
        label.move(10, 10);
        label.setOpener(fake.opener());
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Members are built in this order: the application before any widget, and the window before
    // the label it parents. Destruction runs backwards, so the label leaves its parent before the
    // window would delete it.
    QApplication& app = testsupport::qtApp();
    QWidget window;
    HyperlinkLabel label;
    FakeOpener fake;
};

} // namespace

TEST(HyperlinkLabel, TextAndAddressStandInForEachOther)
{
    testsupport::qtApp();
    HyperlinkLabel noText(QString(), QStringLiteral("http://example.org/"));
    EXPECT_EQ(noText.text(), QStringLiteral("http://example.org/"));
    HyperlinkLabel noAddress(QStringLiteral("http://example.org/home"));
    EXPECT_EQ(noAddress.url(), QStringLiteral("http://example.org/home"));
    EXPECT_EQ(noAddress.toolTip(), QStringLiteral("http://example.org/home"));
    EXPECT_TRUE(noAddress.font().underline());
    EXPECT_EQ(noAddress.cursor().shape(), Qt::PointingHandCursor);
    noAddress.setUrl(QStringLiteral("http://example.org/other"));
    EXPECT_EQ(noAddress.toolTip(), QStringLiteral("http://example.org/other"));
}

TEST(HyperlinkLabel, ColourFollowsVisitsAndHover)
{
    Shown s;
    EXPECT_TRUE(shows(s.label, HyperlinkLabel::kUnvisitedColour));

    s.fake.desktopOpens = true;
    EXPECT_EQ(clickAndReadMessage(s.label), QString());
    ASSERT_EQ(s.fake.desktopAsked.size(), 1u);
    EXPECT_EQ(s.fake.desktopAsked[0], QUrl(QStringLiteral("http://example.org/support")));
    // The pointer goes off the label first, so that no hover colour can hide the visited one.
    QTest::mouseMove(&s.window, {5, 70});
    EXPECT_TRUE(shows(s.label, HyperlinkLabel::kVisitedColour));

    QTest::mouseMove(&s.label, {3, 3});
    EXPECT_TRUE(s.label.isHovering());
    EXPECT_TRUE(shows(s.label, s.label.palette().color(QPalette::Highlight)));
    QTest::mouseMove(&s.label, {3, 40}); // the label holds the mouse, so it sees it go
    EXPECT_FALSE(s.label.isHovering());
    EXPECT_TRUE(shows(s.label, HyperlinkLabel::kVisitedColour));

    // A failed open takes the visited state back, even though the earlier click had succeeded.
    s.fake.desktopOpens = false;
    s.fake.startResult = ENOENT;
    EXPECT_FALSE(clickAndReadMessage(s.label).isEmpty());
    EXPECT_FALSE(s.label.isVisited());
    EXPECT_TRUE(shows(s.label, HyperlinkLabel::kUnvisitedColour));
}

TEST(HyperlinkLabel, FailedOpenShowsTheReason)
{
    struct Case {
        int err;
        const char* reason;
    } cases[] = {
        {ENOENT, "The specified file was not found."},
        {EACCES, "The operating system denied\naccess to the specified file."},
        {ENOMEM, "There was not enough memory to complete the operation."},
        {EIO, "Unknown Error (105) occurred."},
    };
    // Each case gets a new label. The desktop refuses by default, so the error of the fallback
    // start decides the text.
    for (const Case& c : cases) {
        Shown s;
        s.fake.startResult = c.err;
        EXPECT_EQ(clickAndReadMessage(s.label), QStringLiteral("Unable to open hyperlink:\n\n") + c.reason);
    }
    // Called directly, the function shows an unknown code as it stands, 1 as 1, whereas the failed
    // start with EIO appeared as 105 above.
    EXPECT_EQ(hyperlinkErrorText(31), QStringLiteral("Unable to open hyperlink:\n\nThere is no application "
                                                     "associated\nwith the given filename extension."));
    EXPECT_EQ(hyperlinkErrorText(1), QStringLiteral("Unable to open hyperlink:\n\nUnknown Error (1) occurred."));
}

TEST(HyperlinkLabel, FallbackHandsTheAddressOverAsOneArgument)
{
    Shown s;
    // A shell would split this address at the space and the semicolon and run the part in $().
    // Comparing with a list of exactly two arguments shows that it arrives whole and unchanged.
    const QString address = QStringLiteral("http://example.org/a b;touch /tmp/velmora-pwned \"x\" $(id)");
    s.label.setUrl(address);
    EXPECT_EQ(clickAndReadMessage(s.label), QString());
    ASSERT_EQ(s.fake.started.size(), 1u);
    EXPECT_EQ(s.fake.started[0], (std::vector<std::string>{kDesktopOpener, address.toStdString()}));
    EXPECT_TRUE(s.label.isVisited());
}

TEST(HyperlinkLabel, FitsItselfToItsText)
{
    testsupport::qtApp();
    struct Case {
        Qt::Alignment align;
        int expectedLeft; // given the fitted width w
        bool fromRight;
        bool centred;
    } cases[] = {
        {Qt::AlignLeft | Qt::AlignTop, 10, false, false},
        {Qt::AlignRight | Qt::AlignTop, 0, true, false},
        {Qt::AlignHCenter | Qt::AlignVCenter, 0, false, true},
    };
    for (const Case& c : cases) {
        HyperlinkLabel label(QStringLiteral("Check Update"), QStringLiteral("http://example.org/"));
        label.setAlignment(c.align);
        label.setGeometry(10, 20, 200, 40);
        label.fitToText();
        QFontMetrics fm(label.font());
        int w = fm.horizontalAdvance(label.text());
        int h = fm.height();
        QRect r = label.geometry();
        EXPECT_EQ(r.size(), QSize(w, h));
        // The box before fitting spans x 10 to 210 and y 20 to 60, and the fitted label keeps to
        // the aligned side of it. For a text 80 wide and 16 high, right alignment gives a left of
        // 210 - 80 = 130; centring both ways gives a left of 10 + 60 = 70 and a top of 20 + 12 =
        // 32.
        int left = c.fromRight ? 210 - w : c.centred ? 10 + (200 - w) / 2 : c.expectedLeft;
        int top = c.align & Qt::AlignVCenter ? 20 + (40 - h) / 2 : 20;
        EXPECT_EQ(r.topLeft(), QPoint(left, top)) << int(c.align);
    }
}
