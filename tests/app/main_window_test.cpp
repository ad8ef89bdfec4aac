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
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QtTest/QTest>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using testsupport::control;

namespace {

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
    OpenedUrls() { QDesktopServices::setUrlHandler("file", this, "open"); }
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler("file"); }
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

class MainWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testsupport::qtApp();
        dvd_input_register();
    }
    void SetUp() override
    {
        testsupport::writeFile(programDir + "profiles.xml", kProfiles);
        fs::remove(settingsFile);
        setNoticeSink(&notices);
    }
    void TearDown() override
    {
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
    struct Placed {
        int id;
        const char* text;
        QRect pixels;
    };
    for (const Placed& c : std::initializer_list<Placed>{{101, "", QRect(15, 15, 546, 219)},
                                                         {1004, "Open  DVD", QRect(39, 243, 98, 18)},
                                                         {1015, "Open  Folder", QRect(171, 243, 98, 18)},
                                                         {1010, "Configure", QRect(435, 299, 72, 18)},
                                                         {1012, "Browse", QRect(435, 326, 72, 18)},
                                                         {1013, "Start", QRect(542, 278, 63, 71)},
                                                         {1047, "Shut down computer when done",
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
    QTimer::singleShot(50, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions())
            menuItems << action->text();
        menu->close();
    });
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(600, 200), window.mapToGlobal(QPoint(600, 200)));
    QApplication::sendEvent(&window, &menuEvent);
    EXPECT_EQ(menuItems, QStringList{QString::fromUtf8("关于 Velmora(&A)...")});

    // Help: the help page beside the program, through the desktop.
    OpenedUrls opened;
    testsupport::click(window, 1001);
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(programDir + "help.html"))});

    in<QLineEdit>(window, 1011)->setText("/typed/but/never/used");
    window.close();
    EXPECT_FALSE(window.isVisible());
    std::string saved = testsupport::readFile(settingsFile);
    for (const char* line : {"ProfileIndex=2\n", "OutputZune=/videos/zune\n", "PSPNumber=31\n"})
        EXPECT_NE(saved.find(line), std::string::npos) << saved;
}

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
    testsupport::settle(20);
    EXPECT_TRUE(window.isVisible());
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
    testsupport::click(window, 1013);
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].text, "Please open dvd disc or dvd folder first!");
    EXPECT_EQ(answers.seen[0].caption, "Quorin Velmora Converter");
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

    emit in<QComboBox>(window, 1009)->activated(1);
    std::vector<std::string> names = outputNames(session);
    ASSERT_EQ(names.size(), 3u + 3 + 2 + 3);
    EXPECT_EQ(names[0], "Film.mp3");
    for (const std::string& name : names)
        EXPECT_TRUE(name.ends_with(".mp3")) << name;

    // Configure opens the dialog of the current profile's type; Cancel.
    auto configureCaption = [&] {
        QString caption;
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
    EXPECT_EQ(outputNames(session)[0], "Film.mp4");
    EXPECT_EQ(configureCaption(), "Profile Settings");
}

TEST_F(MainWindowTest, StartRefusesTwoRowsThatWriteOneFileAndNamesIt)
{
    Session session;
    MainWindow window(session, desktop);
    window.openDisc(discFolder("ntsc_multi"));
    window.titleList()->commitEdit(0, TitleTreeList::kOutputColumn, QString("Same"));
    window.titleList()->commitEdit(2, TitleTreeList::kOutputColumn, QString("Same.mp4"));
    std::string folder = (out.path() / "new").string();
    in<QLineEdit>(window, 1011)->setText(QString::fromStdString(folder));
    testsupport::MessageAnswerer answers;
    testsupport::click(window, 1013);
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].text.toStdString(),
              folder + "/Same.mp4 would be written by more than one checked row. Please give each row its own name!");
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
    testsupport::MessageAnswerer answers;
    testsupport::click(window, 1013);
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].text, "Finished encoding all files!");
    EXPECT_EQ(answers.seen[0].icon, QMessageBox::Information);
    std::string file = out.file(session.titleRows.row(0).cell(2));
    ASSERT_TRUE(fs::exists(file)) << file;
    EXPECT_GT(fs::file_size(file), 10000u);
    // The shut-down comes only after the message was answered.
    EXPECT_EQ(desktop.calls, "off on shutdown ");
}

TEST_F(MainWindowTest, PauseHoldsTheJobAndStopAsksFirst)
{
    Session session{{EndlessEngine::run}};
    MainWindow window(session, desktop);
    window.show();
    window.openDisc(discFolder("one_chapter"));
    in<QLineEdit>(window, 1011)->setText(QString::fromStdString(out.path().string()));
    in<QCheckBox>(window, 1047)->setChecked(true);
    testsupport::MessageAnswerer answers(QMessageBox::No);
    bool heldWhilePaused = false, runningAfterNo = false;
    QTimer::singleShot(0, [&] {
        QWidget& dialog = *QApplication::activeModalWidget();
        testsupport::waitFor([&] { return EndlessEngine::reports > 0; });
        testsupport::click(dialog, 1017);
        testsupport::settle(50);
        int before = EndlessEngine::reports;
        testsupport::settle(100);
        heldWhilePaused = EndlessEngine::reports == before;
        testsupport::click(dialog, 1017);
        testsupport::click(dialog, 1018); // answered No
        before = EndlessEngine::reports;
        runningAfterNo = testsupport::waitFor([&] { return EndlessEngine::reports > before + 5; });
        answers.setAnswer(QMessageBox::Yes);
        testsupport::click(dialog, 1018);
    });
    testsupport::click(window, 1013);
    EXPECT_TRUE(heldWhilePaused);
    EXPECT_TRUE(runningAfterNo);
    ASSERT_EQ(answers.seen.size(), 3u);
    EXPECT_EQ(answers.seen[0].text, "Stop process?");
    EXPECT_TRUE(answers.seen[2].text.startsWith("You have stopped encoding the files.")) << answers.seen[2].text.toStdString();
    EXPECT_EQ(desktop.calls, "off on "); // a stopped job does not shut down
}

TEST_F(MainWindowTest, ADroppedFolderOpensAsOpenFolderDoes)
{
    std::string discs = std::string(VELMORA_BINARY_DIR) + "/discs/";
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
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent event(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &event);
    };
    drop(discs + "two_sets");
    EXPECT_EQ(session.titleRows.rootCount(), 3u);
    EXPECT_EQ(session.disc.path, discs + "two_sets/VIDEO_TS/");

    testsupport::MessageAnswerer answers;
    drop(out.path().string());
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].text.toStdString(), out.path().string() + "/ is not a valid DVD video folder!");
    EXPECT_EQ(session.titleRows.rootCount(), 3u);
}

} // namespace

#include "main_window_test.moc"
