/*
 * Tests the About dialog and the tip-of-the-day dialog through their visible widgets and what they
 * leave in the profile store. The fixture points the store at a temporary folder and names a tips
 * file that each test writes, replaces or leaves out. Several tests build one dialog after
 * another, since the place in the tips file and the start-up choice pass between them through the
 * store alone. Where a call blocks in a modal dialog, a timer queued beforehand looks at that
 * dialog and closes it.
 */
#include "app/about_dialog.h"
#include "app/tip_dialog.h"
#include "controls/widgets/hyperlink_label.h"
#include "dialog_test_support.h"
#include "platform/app_profile.h"
#include "platform/program_dir.h"
#include "profiles/settings.h"
#include "qt_app.h"
#include "test_support.h"

#include <QCheckBox>
#include <QFontInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using testsupport::control;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Comment lines start with a semicolon, a space or a tab, and there is an empty line too, so
// exactly three tips remain. One comment stands between tips to show that skipping also works past
// the top.
constexpr const char* kTips =
    "; tips for the test\n"
    "\n"
    "  indented: a comment too\n"
    "\tso is this\n"
    "First tip.\n"
    ";between\n"
    "Second tip.\n"
    "Third tip.\n";

// Each test has its own configuration folder (the profile store) and tips file.
class AboutTip : public ::testing::Test {
protected:
    AboutTip()
    {
        // Widgets need the application object, so it has to exist before any dialog is built.
        testsupport::qtApp();
        setenv("VELMORA_CONFIG_DIR", config.path().c_str(), 1);
        tipsPath = files.file("tips.txt");
    }
    // Keeps later tests from being pointed at a folder that belonged to this one.
    ~AboutTip() override { unsetenv("VELMORA_CONFIG_DIR"); }

    // The dialog is built and destroyed without being shown, and that is enough to move the stored
    // place, so every call has a side effect on the next.
    std::string shownTip(const std::string& path)
    {
        TipDialog tip(nullptr, path);
        return tip.tipText();
    }

    static QPushButton* button(QWidget& w, const QString& text)
    {
        // The text has to match in full, including the ampersand of the shortcut, as in "&Close".
        // Null comes back when no button matches.
        for (QPushButton* b : w.findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }

    TempDir config;
    TempDir files;
    std::string tipsPath;
};

QStringList labelTexts(QWidget& w)
{
    QStringList texts;
    for (QLabel* l : w.findChildren<QLabel*>())
        texts << l->text();
    return texts;
}

} // namespace

TEST_F(AboutTip, AboutShowsTheVersionFromTheSettings)
{
    struct Case {
        const char* settings;
        const char* version;
    } cases[] = {
        {nullptr, "Version: 1.0.0"},
        {"[Settings]\nProfileIndex=1\n", "Version: 1.0.0"},
        {"[version]\nvelmora=2.4.1 beta\n", "Version: 2.4.1 beta"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ProgramSettings settings;
        settings.path = dir.file("settings.ini");
        // A null entry writes no file, so the first case covers a missing settings file and the
        // second a file without a version section; both expect the same default.
        if (c.settings)
            writeFile(settings.path, c.settings);
        AboutDialog about(settings);
        EXPECT_EQ(about.windowTitle(), QStringLiteral("About Velmora Converter"));
        QStringList texts = labelTexts(about);
        EXPECT_TRUE(texts.contains(QString::fromUtf8(c.version))) << texts.join('|').toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("Velmora Converter")));
    }
}

// The three links lead to sections the shipped help page has.
TEST_F(AboutTip, AboutLinksPointIntoTheHelpPage)
{
    AboutDialog about(ProgramSettings{});
    // The page is read from the source tree, while the links are expected to name the program
    // folder.
    std::string help = testsupport::readFile(std::string(VELMORA_SOURCE_DIR) + "/resources/help.html");
    struct Case {
        HyperlinkLabel* link;
        const char* text;
    } cases[] = {
        {about.homepageLink(), "Velmora Converter Homepage"},
        {about.supportLink(), "Technical Support"},
        {about.updateLink(), "Check Update"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.link->text(), QString::fromUtf8(c.text));
        QUrl url(c.link->url());
        EXPECT_EQ(url.toLocalFile().toStdString(), GetProgramDir() + "help.html");
        EXPECT_EQ(c.link->toolTip(), c.link->url());
        // A link without a fragment opens the page at its top, so there is no section to look for.
        if (!url.fragment().isEmpty()) {
            EXPECT_NE(help.find("id=\"" + url.fragment().toStdString() + "\""), std::string::npos) << c.text;
        }
    }
}

TEST_F(AboutTip, AboutControlsSitWhereTheirDialogUnitsPutThem)
{
    AboutDialog about(ProgramSettings{});
    // WenQuanYi Micro Hei 9 (for SimSun 9): 8 pixels average width, 14 high.
    EXPECT_EQ(QFontInfo(about.font()).family(), QStringLiteral("WenQuanYi Micro Hei"));
    // Horizontal units are a quarter of the average width and vertical ones an eighth of the
    // height: 240 x 8 / 4 = 480, and 165 x 14 / 8 = 288.75, rounded to 289.
    EXPECT_EQ(about.size(), QSize(480, 289)); // 240 x 165 units
    EXPECT_EQ(control<QWidget>(about, 1)->geometry(), QRect(352, 26, 100, 23));
    EXPECT_EQ(control<QWidget>(about, 1144)->geometry(), QRect(104, 56, 154, 14));
    // A link keeps its left edge and shrinks to its text.
    HyperlinkLabel* homepage = control<HyperlinkLabel>(about, 1097);
    EXPECT_EQ(homepage, about.homepageLink());
    EXPECT_EQ(homepage->geometry(), QRect(QPoint(108, 103), homepage->sizeHint()));
}

TEST_F(AboutTip, TipControlsSitWhereTheirDialogUnitsPutThem)
{
    TipDialog tip(nullptr, tipsPath);
    // Liberation Sans 8 (for MS Sans Serif 8): 6 pixels average width, 12 high.
    EXPECT_EQ(QFontInfo(tip.font()).family(), QStringLiteral("Liberation Sans"));
    // Here 231 x 6 / 4 = 346.5 rounds to 347, and 164 x 12 / 8 = 246.
    EXPECT_EQ(tip.size(), QSize(347, 246)); // 231 x 164 units
    EXPECT_EQ(control<QWidget>(tip, 1000)->geometry(), QRect(30, 26, 285, 167));
    EXPECT_EQ(control<QWidget>(tip, 1004)->geometry(), QRect(42, 81, 266, 104));
    EXPECT_EQ(control<QWidget>(tip, 1)->geometry(), QRect(255, 215, 75, 21));
    // The tip lies over the heading area, not under it.
    EXPECT_EQ(tip.childAt(100, 120), control<QWidget>(tip, 1004));
}

TEST_F(AboutTip, TipsSkipCommentsAndWrapAround)
{
    writeFile(tipsPath, kTips);
    TipDialog tip(nullptr, tipsPath);
    // The fourth entry repeats the first, which shows the wrap at the end of the file. The line
    // end is part of tipText but not of the label checked below.
    const char* expected[] = {"First tip.\n", "Second tip.\n", "Third tip.\n", "First tip.\n"};
    EXPECT_EQ(tip.tipText(), expected[0]);
    for (size_t i = 1; i < std::size(expected); ++i) {
        button(tip, QStringLiteral("&Next Tip"))->click();
        EXPECT_EQ(tip.tipText(), expected[i]);
    }
    QStringList texts = labelTexts(tip);
    EXPECT_TRUE(texts.contains(QStringLiteral("First tip."))) << "shown without its line end";
    EXPECT_TRUE(texts.contains(QStringLiteral("Did you know...")));
}

TEST_F(AboutTip, EachShowingContinuesWhereTheLastStopped)
{
    writeFile(tipsPath, kTips);
    const char* expected[] = {"First tip.\n", "Second tip.\n", "Third tip.\n", "First tip.\n"};
    // Each round uses a new dialog, so the order can only come from the stored place.
    for (const char* e : expected)
        EXPECT_EQ(shownTip(tipsPath), e);
}

TEST_F(AboutTip, AReplacedTipsFileStartsFromItsTop)
{
    writeFile(tipsPath, kTips);
    EXPECT_EQ(shownTip(tipsPath), "First tip.\n");
    // Shows that a place past the first tip was stored; without it, the last check would pass even
    // if nothing were remembered.
    EXPECT_EQ(shownTip(tipsPath), "Second tip.\n");
    // The stored place belongs to the file by its creation time, kept to the second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // Removed instead of overwritten, so that the new file gets a creation time of its own. The
    // pause is longer than a second, so the two times differ after rounding to seconds.
    std::filesystem::remove(tipsPath);
    writeFile(tipsPath, kTips);
    EXPECT_EQ(shownTip(tipsPath), "First tip.\n");
}

TEST_F(AboutTip, OnlyCloseStoresTheStartUpChoice)
{
    writeFile(tipsPath, kTips);
    enum class Ending { CloseChecked, CloseUnchecked, Escape };
    struct Case {
        Ending ending;
        // The stored value is the reverse of the box: unchecked stores 1, checked stores 0.
        int stored; // -1: not stored
    } cases[] = {{Ending::CloseUnchecked, 1}, {Ending::CloseChecked, 0}, {Ending::Escape, -1}};
    for (const Case& c : cases) {
        // Each case begins without a profile, so the box starts checked and a value found later
        // comes from this case.
        std::filesystem::remove(appProfilePath());
        TipDialog tip(nullptr, tipsPath);
        EXPECT_TRUE(tip.showAtStartup());
        tip.show();
        auto* box = tip.findChild<QCheckBox*>();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text(), QStringLiteral("&Show Tips on StartUp"));
        EXPECT_TRUE(box->isChecked());
        // The Escape case unchecks the box as well, so finding nothing stored shows that the
        // change was dropped.
        box->setChecked(c.ending == Ending::CloseChecked);
        if (c.ending == Ending::Escape)
            QTest::keyClick(&tip, Qt::Key_Escape);
        else
            button(tip, QStringLiteral("&Close"))->click();
        EXPECT_FALSE(tip.isVisible());
        // The default of -1 is a value the dialog does not store, which tells "absent" from 0 and
        // 1.
        EXPECT_EQ(appProfileInt("Tip", "StartUp", -1), c.stored) << int(c.ending);
    }
    TipDialog next(nullptr, tipsPath);
    EXPECT_TRUE(next.showAtStartup()) << "Escape left the last Close's choice";
}

// Start-up: the tip is shown unless switched off or started embedded; with
// the tips switched off the place still moves on by one tip.
TEST_F(AboutTip, StartUpShowsTheTipUnlessSwitchedOff)
{
    writeFile(tipsPath, kTips);
    struct Case {
        int startUp;
        QStringList arguments;
        bool shown;
        // Tells whether the place moved. It moves when the tip is shown or switched off, but not
        // for an embedded start, which leaves the first tip for the next dialog. The last case has
        // no slash or dash, so it is not taken as a switch.
        const char* nextTip; // shown by the next dialog
    } cases[] = {
        {0, {}, true, "Second tip.\n"},
        {1, {}, false, "Second tip.\n"},
        {0, {QStringLiteral("/EMBEDDING")}, false, "First tip.\n"},
        {0, {QStringLiteral("file.vob"), QStringLiteral("-automation")}, false, "First tip.\n"},
        {0, {QStringLiteral("Embedding")}, true, "Second tip.\n"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(appProfilePath());
        writeAppProfileInt("Tip", "StartUp", c.startUp);
        bool shown = false;
        // Queued before the call because a modal dialog blocks it; the timer then fires inside the
        // dialog's own event loop and closes it.
        QTimer::singleShot(0, [&shown] {
            if (auto* tip = qobject_cast<TipDialog*>(QApplication::activeModalWidget())) {
                shown = true;
                tip->reject();
            }
        });
        showTipOfTheDayAtStartup(c.arguments, tipsPath);
        // If no dialog opened, the timer is still waiting. It has to fire now, while `shown`
        // exists, and not during the next case.
        QApplication::processEvents();
        EXPECT_EQ(shown, c.shown) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(shownTip(tipsPath), c.nextTip) << c.arguments.join(' ').toStdString();
    }
}

TEST_F(AboutTip, WithoutATipToShowNextTipIsDisabled)
{
    struct Case {
        const char* content; // nullptr: no file
        const char* text;
    } cases[] = {
        {nullptr, "Tips file does not exist in the prescribed directory"},
        {"; only comments\n\n  and blanks\n", "Trouble reading the tips file"},
        {"", "Trouble reading the tips file"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(appProfilePath());
        std::filesystem::remove(tipsPath);
        if (c.content)
            writeFile(tipsPath, c.content);
        {
            // The inner block destroys the dialog before the profile is read, so anything it
            // stored on closing would be seen.
            TipDialog tip(nullptr, tipsPath);
            EXPECT_EQ(tip.tipText(), c.text);
            EXPECT_FALSE(button(tip, QStringLiteral("&Next Tip"))->isEnabled());
            EXPECT_TRUE(labelTexts(tip).contains(QString::fromUtf8(c.text)));
        }
        EXPECT_EQ(appProfileInt("Tip", "FilePos", -1), -1) << "no place is stored";
    }
}

TEST_F(AboutTip, APlaceThatCannotBeSoughtIsReportedAndTheDialogStillOpens)
{
    writeFile(tipsPath, kTips);
    shownTip(tipsPath); // stores the file's time stamp
    // A negative position cannot be sought. It is written after the first showing, so the file's
    // stored time stamp still matches and the bad place is really used.
    writeAppProfileInt("Tip", "FilePos", -5);
    QString message;
    // The message box appears while the TipDialog is being constructed, so the timer that reads
    // and accepts it must be queued before that.
    QTimer::singleShot(0, [&message] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            message = box->text();
            box->accept();
        }
    });
    TipDialog tip(nullptr, tipsPath);
    EXPECT_EQ(message, QStringLiteral("Trouble reading the tips file"));
    // After the failed seek, reading goes on from the top of the file, so the next tip is the
    // first one.
    button(tip, QStringLiteral("&Next Tip"))->click();
    EXPECT_EQ(tip.tipText(), "First tip.\n");
}
