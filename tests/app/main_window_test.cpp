// The main window over a session, with a profiles file and settings.ini in
// the test's program folder: what it shows after its initialisation, the
// keys that must not end it, the commands it hands to the session, a whole
// conversion of a generated disc with the message boxes answered, Pause and
// Stop through the Progress dialog, and a dropped disc.
#include "session/session.h"

#include "app/main_window.h"
#include "app/message_box.h"
#include "controls/widgets/title_tree_list.h"
#include "dialog_test_support.h"
#include "endless_engine.h"
#include "formats/dvd/dvd_input.h"
#include "platform/desktop.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QtTest/QTest>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using testsupport::control;

namespace {

// The order matters, since tests choose profiles by index: 0 is mp4, 1 is mp3, 2 is mp4 again with
// its type in capitals. The preview test also counts on the 160x120 size of the first.
const char* kProfiles = R"xml(<?xml version="1.0"?>
<VELMORA>
  <ZUNE>
    <profile name="Small MPEG-4" type="mp4" ext=".mp4" vcodec="mpeg4" vbitrate="256" size="160x120"
             framerate="29.97" aspect="4:3" keepaspect="1" acodec="aac" abitrate="64"
             achannel="2 (Stereo)" samplerate="44100" volume="256"/>
    <profile name="Small MP3" type="mp3" ext=".mp3" acodec="mp3" abitrate="64" achannel="2 (Stereo)"
             samplerate="44100" volume="256" info_flag="0"/>
    <profile name="Other MP4" type="MP4" ext=".mp4" vcodec="mpeg4" vbitrate="256" size="160x120"
             framerate="29.97" aspect="4:3" keepaspect="1" acodec="aac" abitrate="64"
             achannel="2 (Stereo)" samplerate="44100" volume="256"/>
  </ZUNE>
</VELMORA>
)xml";

std::string discFolder(const char* name)
{
    return std::string(VELMORA_BINARY_DIR) + "/discs/" + name + "/VIDEO_TS";
}

using testsupport::EndlessEngine;
using testsupport::FakeDesktop;

// Takes the desktop's requests to open a file instead of a browser.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    // The handler is found by the slot's name, which is why the class needs Q_OBJECT and the moc
    // include further down. It is registered for the whole process, so the destructor must take it
    // back before the object goes.
    OpenedUrls() { QDesktopServices::setUrlHandler("file", this, "open"); }
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler("file"); }
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

// Each test makes its Session and MainWindow as locals of its body, so they are destroyed before
// TearDown runs and before the notices and desktop they work with. Keep them out of the fixture's
// members, or that order changes.
class MainWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The application object has to exist before any widget is made.
        testsupport::qtApp();
        dvd_input_register();
    }
    void SetUp() override
    {
        testsupport::writeFile(programDir + "profiles.xml", kProfiles);
        // A window writes this file when it closes, so a leftover one would hand the last test's
        // profile, folder and geometry to the next.
        fs::remove(settingsFile);
        setNoticeSink(&notices);
    }
    void TearDown() override
    {
        // The sink points at a member of this fixture, so it must be cleared before the fixture is
        // destroyed.
        setNoticeSink(nullptr);
        fs::remove(programDir + "profiles.xml");
        fs::remove(settingsFile);
    }

    template <class Widget>
    Widget* in(MainWindow& window, int id)
    {
        return control<Widget>(window, id);
    }
    // Every row's output name, hidden chapter rows included.
    std::vector<std::string> outputNames(Session& session)
    {
        std::vector<std::string> names;
        // nextRoot hands back a title and moves the cursor on, so the loop ends after the last
        // one. Each title's name is followed by those of its chapters; sub-item 1 of a node is the
        // text that cell(2) gives for its row.
        RootCursor cursor = session.titleRows.firstRootCursor();
        while (!cursor.empty()) {
            TreeNode* root = session.titleRows.nextRoot(cursor);
            names.push_back(root->record.subItems.at(1));
            session.titleRows.forEachDescendant(root, [&](TreeNode& c) { names.push_back(c.record.subItems.at(1)); });
        }
        return names;
    }

    std::string programDir = testsupport::testProgramDir();
    std::string settingsFile = programDir + "settings.ini";
    MessageBoxNotices notices;
    FakeDesktop desktop;
    testsupport::TempDir out;
};

TEST_F(MainWindowTest, InitialisesFromTheSettingsFileOpensHelpAndSavesOnlyWhenClosed)
{
    // Index 7 is deliberately past the three profiles. PSPNumber has no control checked here; it
    // stands for a setting that must come through loading and saving unchanged.
    testsupport::writeFile(settingsFile, "[Settings]\nProfileIndex=7\nOutputZune=/videos/zune\nPSPNumber=31\n");
    Session session;
    MainWindow window(session, desktop);
    window.show();
    EXPECT_EQ(window.windowTitle(), "Quorin Velmora Converter");
    EXPECT_EQ(window.size(), QSize(630, 365)); // 420 x 243 units of Liberation Sans 8
    // A stored index past the table selects its last profile.
    EXPECT_EQ(in<QComboBox>(window, 1009)->count(), 3);
    EXPECT_EQ(in<QComboBox>(window, 1009)->currentText(), "Other MP4");
    EXPECT_EQ(in<QLineEdit>(window, 1011)->text(), "/videos/zune");
    // The text is compared only for buttons, so the empty one for the list, 101, is not a claim
    // about it.
    struct Placed {
        int id;
        const char* text;
        QRect pixels;
    };
    for (const Placed& c : std::initializer_list<Placed>{{101, "", QRect(15, 15, 546, 219)},
                                                         {1004, "Open  &DVD", QRect(39, 243, 98, 18)},
                                                         {1015, "Open  &Folder", QRect(171, 243, 98, 18)},
                                                         {1010, "&Configure", QRect(435, 299, 72, 18)},
                                                         {1012, "&Browse", QRect(435, 326, 72, 18)},
                                                         {1013, "&Start", QRect(542, 278, 63, 71)},
                                                         {1047, "Shut down computer &when done",
                                                          QRect(18, 347, 240, 15)}}) {
        SCOPED_TRACE(c.id);
        QWidget* widget = in<QWidget>(window, c.id);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), c.pixels);
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            EXPECT_EQ(button->text(), c.text);
        }
    }

    // The About item of the window's own menu.
    QStringList menuItems;
    // The menu runs its own event loop inside sendEvent, so the timer has to be set first and must
    // close the menu, or the test would hang there. If no menu comes up, menuItems stays empty and
    // the comparison fails.
    QTimer::singleShot(50, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions())
            menuItems << action->text();
        menu->close();
    });
    // The point lies to the right of the list, whose 546 pixels start at x = 15 and so end before
    // 561. It is the window's own menu that is asked for, not the list's.
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(600, 200), window.mapToGlobal(QPoint(600, 200)));
    QApplication::sendEvent(&window, &menuEvent);
    EXPECT_EQ(menuItems, QStringList{QString::fromUtf8("关于 Velmora(&A)...")});

    // Help: the help page beside the program, through the desktop.
    OpenedUrls opened;
    testsupport::click(window, 1001);
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(programDir + "help.html"))});

    // Text typed without starting a job is not kept: the saved file must still hold /videos/zune.
    in<QLineEdit>(window, 1011)->setText("/typed/but/never/used");
    window.close();
    EXPECT_FALSE(window.isVisible());
    std::string saved = testsupport::readFile(settingsFile);
    // The stored 7 was brought down to 2, the last of three profiles, and it is the corrected
    // index that is written back.
    for (const char* line : {"ProfileIndex=2\n", "OutputZune=/videos/zune\n", "PSPNumber=31\n"})
        EXPECT_NE(saved.find(line), std::string::npos) << saved;
}

// In a plain QDialog, Escape closes the dialog and Enter presses its default button. Three keys go
// to three targets: the output field, the window itself and the profile box.
TEST_F(MainWindowTest, EnterAndEscapeNeverEndTheWindow)
{
    Session session;
    MainWindow window(session, desktop);
    window.show();
    QWidget* output = in<QWidget>(window, 1011);
    output->setFocus();
    for (QWidget* target : {output, static_cast<QWidget*>(&window), in<QWidget>(window, 1009)})
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
            QTest::keyClick(target, key);
    // Gives a close that was only queued by a key press the time to happen before the window is
    // checked.
    testsupport::settle(20);
    EXPECT_TRUE(window.isVisible());
    // The settings file serves as a witness here: closing writes it, so its absence shows that no
    // key set off a close.
    EXPECT_FALSE(fs::exists(settingsFile));
    window.close();
    EXPECT_TRUE(fs::exists(settingsFile));
}

TEST_F(MainWindowTest, StartWithoutADiscAsksForOneAndStartsNothing)
{
    Session session;
    MainWindow window(session, desktop);
    window.show();
    testsupport::MessageAnswerer answers;
    // The click returns only after the box it opens is closed, so the answerer must already be
    // running; its timer fires inside the box's event loop. That is also why seen can be read on
    // the next line without waiting.
    testsupport::click(window, 1013);
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].text, "Please open dvd disc or dvd folder first!");
    EXPECT_EQ(answers.seen[0].caption, "Quorin Velmora Converter");
    // Refused before the job begins: not even the screen saver was touched.
    EXPECT_EQ(desktop.calls, "");
}

TEST_F(MainWindowTest, AProfileOfAnotherTypeRenamesEveryOutputAndConfigureOpensItsDialog)
{
    Session session;
    MainWindow window(session, desktop);
    window.openDisc(discFolder("ntsc_multi"));
    ASSERT_EQ(session.titleRows.rootCount(), 3u);
    EXPECT_EQ(in<QComboBox>(window, 1007)->currentText(), "English AC-3 2ch");
    EXPECT_EQ(in<QComboBox>(window, 1006)->currentText(), "None");
    // An edit of the output cell keeps the extension once.
    window.titleList()->commitEdit(0, TitleTreeList::kOutputColumn, QString("Film.mp4"));
    EXPECT_EQ(session.titleRows.row(0).cell(2), "Film.mp4");

    // Qt emits activated only for a user's choice, so the test emits it itself. That alone does
    // not change the box's current index; the window has to act on the index the signal carries.
    emit in<QComboBox>(window, 1009)->activated(1);
    std::vector<std::string> names = outputNames(session);
    // Three titles and their 3, 2 and 3 chapters make eleven names, so chapter rows that are not
    // on view are renamed as well.
    ASSERT_EQ(names.size(), 3u + 3 + 2 + 3);
    EXPECT_EQ(names[0], "Film.mp3");
    for (const std::string& name : names)
        EXPECT_TRUE(name.ends_with(".mp3")) << name;

    // Configure opens the dialog of the current profile's type; Cancel.
    auto configureCaption = [&] {
        QString caption;
        // Configure opens a modal dialog and the click does not return until it closes. The zero
        // timer therefore runs in the dialog's loop, reads the title and rejects it; with no
        // dialog the caption stays empty.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            caption = dialog->windowTitle();
            dialog->reject();
        });
        testsupport::click(window, 1010);
        return caption;
    };
    window.show();
    EXPECT_EQ(configureCaption(), "Audio Profiles");
    emit in<QComboBox>(window, 1009)->activated(2); // "MP4": the type case aside, another type than mp3
    // Switching back replaces the extension instead of adding one: Film.mp3 becomes Film.mp4, not
    // Film.mp3.mp4.
    EXPECT_EQ(outputNames(session)[0], "Film.mp4");
    EXPECT_EQ(configureCaption(), "Profile Settings");
}

TEST_F(MainWindowTest, StartRefusesTwoRowsThatWriteOneFileAndNamesIt)
{
    Session session;
    MainWindow window(session, desktop);
    window.openDisc(discFolder("ntsc_multi"));
    // The name without an extension gets the profile's .mp4, so rows 0 and 2 both come to Same.mp4
    // although different texts were typed.
    window.titleList()->commitEdit(0, TitleTreeList::kOutputColumn, QString("Same"));
    window.titleList()->commitEdit(2, TitleTreeList::kOutputColumn, QString("Same.mp4"));
    std::string folder = (out.path() / "new").string();
    in<QLineEdit>(window, 1011)->setText(QString::fromStdString(folder));
    testsupport::MessageAnswerer answers;
    testsupport::click(window, 1013);
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].text.toStdString(),
              folder + "/Same.mp4 would be written by more than one checked row. Please give each row its own name!");
    // The folder did not exist before, so this shows that the clash is found before the output
    // folder is created.
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(desktop.calls, "");
}

TEST_F(MainWindowTest, ConvertsAGeneratedDiscAndSaysItFinished)
{
    Session session;
    MainWindow window(session, desktop);
    window.show();
    window.openDisc(discFolder("one_chapter"));
    in<QLineEdit>(window, 1011)->setText(QString::fromStdString(out.path().string()));
    in<QCheckBox>(window, 1047)->setChecked(true);
    // The shut-down waits for the countdown's answer.
    auto startAnsweringCountdown = [&](const char* button) {
        QString shown;
        // The countdown is known by its shutDownNow button. Each start needs a new OnModal, since
        // one acts only once, and it must exist before the click, which returns only when the
        // whole job and its windows are over.
        testsupport::OnModal countdown([](QWidget& w) { return w.findChild<QPushButton*>("shutDownNow") != nullptr; },
                                       [&](QWidget& w) {
                                           shown = w.findChild<QLabel*>("message")->text();
                                           w.findChild<QPushButton*>(button)->click();
                                       });
        testsupport::click(window, 1013);
        return shown;
    };
    testsupport::MessageAnswerer answers;
    EXPECT_EQ(startAnsweringCountdown("cancel"), "The computer will shut down in 60 seconds.");
    // The screen saver is turned off for the job and back on after it; the cancelled countdown
    // adds no shutdown.
    EXPECT_EQ(desktop.calls, "off on ");
    ASSERT_EQ(answers.seen.size(), 1u); // cancelled: the outcome shows
    EXPECT_EQ(answers.seen[0].text, "Finished encoding all files!");
    EXPECT_EQ(answers.seen[0].icon, QMessageBox::Information);
    std::string file = out.file(session.titleRows.row(0).cell(2));
    ASSERT_TRUE(fs::exists(file)) << file;
    // A floor well above an empty or barely begun file, without tying the test to an exact encoded
    // size.
    EXPECT_GT(fs::file_size(file), 10000u);

    EXPECT_TRUE(desktop.notified.empty()); // it ended before the user's eyes

    // Enter again on Start asks before anything is written over.
    desktop.calls.clear();
    auto modified = fs::last_write_time(file);
    answers.setAnswer(QMessageBox::No);
    in<QWidget>(window, 1013)->setFocus();
    // Enter must not end the window, but on the focused Start button it has to press it.
    QTest::keyClick(in<QWidget>(window, 1013), Qt::Key_Return);
    ASSERT_EQ(answers.seen.size(), 2u);
    EXPECT_EQ(answers.seen[1].text.toStdString(),
              "1 of the files to write already exist in " + out.path().string() + ". Replace them?");
    EXPECT_EQ(answers.seen[1].caption, "Question");
    // The question comes before the job: after No the screen saver was left alone and the file
    // keeps its time.
    EXPECT_EQ(desktop.calls, "");
    EXPECT_EQ(fs::last_write_time(file), modified);

    answers.setAnswer(QMessageBox::Yes);
    EXPECT_EQ(startAnsweringCountdown("shutDownNow"), "The computer will shut down in 60 seconds.");
    EXPECT_EQ(desktop.calls, "off on shutdown ");
    // The three are the finished message of the first run, the question answered No and the
    // question answered Yes. The second run adds no finished message.
    EXPECT_EQ(answers.seen.size(), 3u); // the question; no message holds a machine that powers off
    EXPECT_NE(fs::last_write_time(file), modified);
}

TEST_F(MainWindowTest, PauseHoldsTheJobAndStopAsksFirst)
{
    // The fake engine reports about every 2 ms and would need some 20 seconds to end by itself, so
    // its report counter shows whether the job is running or held, and the job ends here because
    // Stop asks it to.
    Session session{{EndlessEngine::run}};
    MainWindow window(session, desktop);
    window.show();
    window.openDisc(discFolder("one_chapter"));
    in<QLineEdit>(window, 1011)->setText(QString::fromStdString(out.path().string()));
    in<QCheckBox>(window, 1047)->setChecked(true);
    testsupport::MessageAnswerer answers(QMessageBox::No);
    bool heldWhilePaused = false, runningAfterNo = false;
    // Posted before Start is clicked, because that click returns only when the job is over. The
    // steps run inside the Progress dialog's event loop, and their results are kept in flags that
    // are checked afterwards.
    QTimer::singleShot(0, [&] {
        QWidget& dialog = *QApplication::activeModalWidget();
        testsupport::waitFor([&] { return EndlessEngine::reports > 0; });
        testsupport::click(dialog, 1017);
        // Lets a report already under way finish before the count is taken. In the 100 ms that
        // follow, a running engine would add dozens of reports, so an unchanged count means it is
        // held.
        testsupport::settle(50);
        int before = EndlessEngine::reports;
        testsupport::settle(100);
        heldWhilePaused = EndlessEngine::reports == before;
        // The same button resumes the job; without this the engine would stay held and the check
        // after No could not pass.
        testsupport::click(dialog, 1017);
        testsupport::click(dialog, 1018); // answered No
        before = EndlessEngine::reports;
        // The counter is never reset, so progress is measured from a fresh reading. Asking for
        // more than five new reports rules out a single late one.
        runningAfterNo = testsupport::waitFor([&] { return EndlessEngine::reports > before + 5; });
        // Applies to the second question. The closing message is answered too: a box without a Yes
        // button gets its first one.
        answers.setAnswer(QMessageBox::Yes);
        testsupport::click(dialog, 1018);
    });
    testsupport::click(window, 1013);
    EXPECT_TRUE(heldWhilePaused);
    EXPECT_TRUE(runningAfterNo);
    // The question answered No, the question answered Yes, and the message about the stopped job.
    ASSERT_EQ(answers.seen.size(), 3u);
    EXPECT_EQ(answers.seen[0].text, "Stop process?");
    EXPECT_TRUE(answers.seen[2].text.startsWith("You have stopped encoding the files.")) << answers.seen[2].text.toStdString();
    EXPECT_EQ(desktop.calls, "off on "); // a stopped job does not shut down
}

TEST_F(MainWindowTest, ADroppedFolderOpensAsOpenFolderDoes)
{
    std::string discs = std::string(VELMORA_BINARY_DIR) + "/discs/";
    // A disc's parent folder is led to its VIDEO_TS, while a VIDEO_TS path, slash included, and an
    // image file come back as they were given.
    EXPECT_EQ(droppedDiscPath(discs + "two_sets"), discs + "two_sets/VIDEO_TS");
    EXPECT_EQ(droppedDiscPath(discs + "two_sets/VIDEO_TS/"), discs + "two_sets/VIDEO_TS/");
    EXPECT_EQ(droppedDiscPath("/media/film.iso"), "/media/film.iso");

    Session session;
    MainWindow window(session, desktop);
    window.show();
    auto drop = [&](const std::string& path) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &enter);
        // In a real drag Qt delivers the drop only where the enter was accepted. Events sent by
        // hand skip that rule, so it is checked here.
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent event(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &event);
    };
    drop(discs + "two_sets");
    EXPECT_EQ(session.titleRows.rootCount(), 3u);
    EXPECT_EQ(session.disc.path, discs + "two_sets/VIDEO_TS/");

    testsupport::MessageAnswerer answers;
    // The temporary folder holds no disc. The message names it, and the three titles of the disc
    // opened before must stay, so a failed drop does not empty the list.
    drop(out.path().string());
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].text.toStdString(), out.path().string() + "/ is not a valid DVD video folder!");
    EXPECT_EQ(session.titleRows.rootCount(), 3u);
}

} // namespace

#include "main_window_test.moc"

namespace {

// The controls of the main window by id, the title list first.
const int kControlIds[] = {101, 1000, 1001, 1004, 1015, 1006, 1007, 1009, 1010, 1011, 1012, 1013, 1047};

// Runs `look` on the folder chooser the next command opens, then cancels it.
void onNextChooser(const std::function<void(QFileDialog&)>& look)
{
    // look is captured by copy because the timer fires after this function has returned. Call this
    // before the command: the chooser blocks it, and the timer waits in the event loop for the
    // chooser to appear. Variables that look refers to must outlive the command.
    QTimer::singleShot(0, [look] {
        ASSERT_TRUE(testsupport::waitFor([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); }));
        auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        look(*chooser);
        chooser->reject();
    });
}

} // namespace

TEST_F(MainWindowTest, GrowsFromItsTemplateSizeWithTheListAndKeepsTheRestAnchored)
{
    Session session;
    MainWindow window(session, desktop);
    window.show();
    EXPECT_TRUE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    std::map<int, QRect> small;
    for (int id : kControlIds)
        small[id] = in<QWidget>(window, id)->geometry();
    EXPECT_EQ(window.titleList()->columnWidth(2), 280);

    window.resize(300, 200); // never below the template size
    EXPECT_EQ(window.size(), QSize(630, 365));

    // Takes the window from 630x365 to 1000x700, so every check below is the small geometry plus
    // 370 across, 335 down, or both.
    const QPoint grow(370, 335);
    window.resize(QSize(630, 365) + QSize(grow.x(), grow.y()));
    auto at = [&](int id) { return in<QWidget>(window, id)->geometry(); };
    // The list keeps its top left corner and takes all the growth. Within it only the output
    // column widens, from 280 to 650; the first column stays at 160.
    EXPECT_EQ(at(101), small[101].adjusted(0, 0, grow.x(), grow.y()));
    EXPECT_EQ(window.titleList()->columnWidth(0), 160);
    EXPECT_EQ(window.titleList()->columnWidth(2), 280 + grow.x());
    // The groups differ in what they are anchored to: these two follow the right edge, the next
    // the bottom edge, then two fields that follow the bottom and widen, and last the buttons that
    // move with the bottom right corner.
    for (int id : {1000, 1001})
        EXPECT_EQ(at(id), small[id].translated(grow.x(), 0)) << id;
    for (int id : {1004, 1015, 1006, 1007, 1047})
        EXPECT_EQ(at(id), small[id].translated(0, grow.y())) << id;
    for (int id : {1009, 1011})
        EXPECT_EQ(at(id), small[id].translated(0, grow.y()).adjusted(0, 0, grow.x(), 0)) << id;
    for (int id : {1010, 1012, 1013})
        EXPECT_EQ(at(id), small[id].translated(grow)) << id;
    // Nothing overlaps, labels included, and everything stays inside.
    std::vector<QWidget*> shown;
    // Direct children only, since the inner parts of a list or combo box naturally lie over their
    // parent.
    for (QWidget* w : window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w->isVisible())
            shown.push_back(w);
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_TRUE(window.rect().contains(shown[i]->geometry())) << shown[i]->objectName().toStdString();
        for (size_t j = i + 1; j < shown.size(); ++j)
            EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                << shown[i]->objectName().toStdString() << " " << shown[j]->objectName().toStdString();
    }
}

TEST_F(MainWindowTest, KeepsItsPlaceSizeAndColumnsInTheSettingsOnlyWhenChanged)
{
    {
        // The block ends this session and window before the file is read and the next pair is
        // made.
        Session session;
        MainWindow window(session, desktop);
        window.show();
        window.close();
    }
    EXPECT_EQ(testsupport::readFile(settingsFile).find("[Window]"), std::string::npos); // nothing moved
    {
        Session session;
        MainWindow window(session, desktop);
        window.show();
        window.setGeometry(40, 30, 900, 500);
        window.titleList()->header()->resizeSection(0, 120);
        window.close();
    }
    std::string saved = testsupport::readFile(settingsFile);
    // The output column is stored as 280, its width at the template size, although it is wider on
    // the screen at 900 pixels. Storing the stretched width would make it grow again at each
    // start.
    for (const char* line : {"Geometry=40,30,900,500\n", "Columns=120,100,280\n"})
        EXPECT_NE(saved.find(line), std::string::npos) << saved;
    EXPECT_EQ(saved.find("Maximized"), std::string::npos) << saved;

    Session session;
    MainWindow window(session, desktop);
    window.show();
    EXPECT_EQ(window.geometry(), QRect(40, 30, 900, 500));
    EXPECT_EQ(window.titleList()->columnWidths(), (std::vector<int>{120, 100, 280}));
    // The extra 900 - 630 = 270 pixels go to the output column, which shows 550.
    EXPECT_EQ(window.titleList()->columnWidth(2), 280 + 900 - 630);
    window.close();
    // Opening and closing without a change must give the same file back, so that place and columns
    // do not drift from run to run.
    EXPECT_EQ(testsupport::readFile(settingsFile), saved);
}

TEST_F(MainWindowTest, EveryControlHasAnAccessibleNameAndEveryCaptionItsOwnMnemonic)
{
    Session session;
    MainWindow window(session, desktop);
    window.show();
    for (int id : kControlIds)
        EXPECT_FALSE(in<QWidget>(window, id)->accessibleName().isEmpty()) << id;
    std::set<QChar> letters;
    // Takes the letter after the ampersand in lower case, as Alt shortcuts ignore case. insert()
    // reports false for a letter that another caption already uses.
    auto mnemonic = [&](const QString& text) {
        int at = text.indexOf(QLatin1Char('&'));
        ASSERT_GE(at, 0) << text.toStdString();
        EXPECT_TRUE(letters.insert(text.at(at + 1).toLower()).second) << text.toStdString();
    };
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly))
        mnemonic(button->text());
    for (QLabel* label : window.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        mnemonic(label->text());
    // Twelve captions carry a letter: the four labels whose keys are pressed below and eight
    // buttons. A new caption needs a free letter and a new count here.
    EXPECT_EQ(letters.size(), 12u);

    // A label's letter takes the keyboard to its box.
    window.activateWindow();
    // Shortcuts only reach the active window, so the key presses must wait until the platform has
    // made it so.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const std::pair<Qt::Key, int> buddies[] = {
        {Qt::Key_U, 1006}, {Qt::Key_A, 1007}, {Qt::Key_P, 1009}, {Qt::Key_O, 1011}};
    for (auto [key, id] : buddies) {
        QTest::keyClick(&window, key, Qt::AltModifier);
        EXPECT_TRUE(in<QWidget>(window, id)->hasFocus()) << id;
    }
}

TEST_F(MainWindowTest, ChoosersStartAtTheOutputFolderAndBesideTheLastDisc)
{
    std::string discs = std::string(VELMORA_BINARY_DIR) + "/discs";
    {
        Session session;
        MainWindow window(session, desktop);
        window.show();
        in<QLineEdit>(window, 1011)->setText(QString::fromStdString(out.path().string()));
        QString browseAt;
        // The chooser must start at the folder now in the field, which has not been saved or used
        // for a job yet.
        onNextChooser([&](QFileDialog& chooser) { browseAt = chooser.directory().absolutePath(); });
        testsupport::click(window, 1012);
        EXPECT_EQ(browseAt.toStdString(), out.path().string());
        window.openDisc(discFolder("ntsc_multi"));
        // Closing writes the last disc to the settings, which is the only way the second session
        // can know of it.
        window.close();
    }
    Session session;
    MainWindow window(session, desktop);
    window.show();
    QString openAt;
    onNextChooser([&](QFileDialog& chooser) { openAt = chooser.directory().absolutePath(); });
    testsupport::click(window, 1015);
    EXPECT_EQ(openAt.toStdString(), discs); // the folder that holds ntsc_multi
}

// Check All with a chapter row selected, then a subtitle: the choice lands
// on the PGC the boxes show, and the row stays selected.
TEST_F(MainWindowTest, ATrackChoiceAfterCheckAllLandsOnThePgcShown)
{
    Session session;
    MainWindow window(session, desktop);
    window.show();
    window.openDisc(discFolder("pal_wide_subs"));
    TitleTreeList& list = *window.titleList();
    // With the first title expanded its chapters become rows of their own, so row 2 is a chapter
    // and not the third title.
    session.titleRows.expandNode(session.titleRows.nodeAtRow(0), 0);
    // x = 120 falls inside the first column, which is 160 pixels wide by default.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(120, list.rowRect(2).center().y()));
    ASSERT_EQ(session.titleRows.selectedRow(), 2);
    // Both commands go over every row, yet neither may move the selection, since the track boxes
    // show the tracks of the selected row's title.
    for (int command : {TitleTreeList::kCommandUncheckAll, TitleTreeList::kCommandCheckAll}) {
        emit list.menuCommand(command);
        EXPECT_EQ(session.titleRows.selectedRow(), 2) << command;
    }
    auto* subtitles = in<QComboBox>(window, 1006);
    subtitles->setCurrentIndex(2);
    // setCurrentIndex does not emit activated, so the user's choice is completed by hand.
    emit subtitles->activated(2);
    EXPECT_EQ(session.disc.titles.pgc(0, 0)->subtitleChoice, 2);
}

// F3 on a row shows its four pictures at the profile's size with their
// times; without a row it says what to select.
TEST_F(MainWindowTest, PreviewShowsTheRowsFourPictures)
{
    Session session;
    MainWindow window(session, desktop);
    window.show();
    window.openDisc(discFolder("ntsc_multi"));
    testsupport::MessageAnswerer answers;
    QTest::keyClick(window.titleList(), Qt::Key_F3);
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].text, "Please select a title or a chapter to preview.");

    session.titleRows.selectRow(1);
    QStringList times;
    std::vector<QSize> sizes;
    QString caption;
    // The preview is modal and holds the key press until it is closed, so the watcher is set up
    // first, gathers everything while the window lives and then closes it.
    testsupport::OnModal look([](QWidget& w) { return w.findChild<QLabel*>("picture0") != nullptr; },
                              [&](QWidget& w) {
                                  caption = w.windowTitle();
                                  for (int k = 0; k < 4; ++k) {
                                      sizes.push_back(w.findChild<QLabel*>(QString("picture%1").arg(k))->pixmap().size());
                                      times << w.findChild<QLabel*>(QString("time%1").arg(k))->text();
                                  }
                                  w.findChild<QPushButton*>("close")->click();
                              });
    QTest::keyClick(window.titleList(), Qt::Key_F3);
    EXPECT_EQ(caption.toStdString(), "Preview: " + session.titleRows.row(1).cell(2));
    EXPECT_EQ(sizes, std::vector<QSize>(4, QSize(160, 120))); // the profile's 160x120
    // Quarters of 4.5 s fall at 0, 1.125, 2.25 and 3.375 s, which fits these labels in whole
    // seconds.
    EXPECT_EQ(times, (QStringList{"00:00:00", "00:00:01", "00:00:02", "00:00:03"})); // of 4.5 s
    // Still only the message from the first F3: with a row selected, no box is shown.
    EXPECT_EQ(answers.seen.size(), 1u);
}
