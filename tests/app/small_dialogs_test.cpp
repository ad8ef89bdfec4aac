// The Rename and Open DVD Drive dialogs: their texts, checks and results.
#include "app/open_drive_dialog.h"
#include "app/rename_dialog.h"
#include "app/shutdown_dialog.h"
#include "dialog_test_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <filesystem>

using testsupport::control;

// Works four dialogs as a user would, through their controls, and checks the texts they show and
// the results they return: renaming, choosing a DVD drive, choosing a DVD folder and the shut-down
// countdown. Each test calls qtApp() before it builds a widget, and finds most controls by numeric
// id. The drive tests feed the dialog scripted drive listings, so no hardware is read. The folder
// chooser and the countdown block in an event loop of their own, so their tests queue timers first
// and let those act or look while the call runs.
TEST(RenameDialog, ShowsTheNameAndExtensionAndGivesTheEnteredNameBack)
{
    testsupport::qtApp();
    // The check returns the reason for refusing a name, or an empty string to let it pass.
    RenameDialog dialog("MOVIE_0100_chp02.mp4", ".mp3", [](const std::string& name) {
        return name.find('/') != std::string::npos ? std::string("No slashes.") : std::string();
    });
    EXPECT_EQ(dialog.windowTitle(), "Rename: MOVIE_0100_chp02.mp4");
    EXPECT_EQ(control<QLabel>(dialog, 1052)->text(), ".mp3");
    EXPECT_EQ(control<QLineEdit>(dialog, 1041)->text(), "");

    // Has to exist before the click that brings up a message; it records each one in `seen`.
    testsupport::MessageAnswerer answers;
    // open() returns at once, unlike exec(), so the test can go on clicking.
    dialog.open();
    // The edit box is still empty. The check above would pass an empty name, so this refusal is
    // the dialog's own.
    testsupport::click(dialog, 1021);
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].text, "Please input output file name!");
    EXPECT_EQ(answers.seen[0].caption, "Quorin Velmora Converter");
    EXPECT_TRUE(dialog.isVisible());

    // A name the check refuses: its reason, and the dialog stays.
    control<QLineEdit>(dialog, 1041)->setText("AC/DC Live");
    testsupport::click(dialog, 1021);
    ASSERT_EQ(answers.seen.size(), 2u);
    EXPECT_EQ(answers.seen[1].text, "No slashes.");
    EXPECT_TRUE(dialog.isVisible());

    control<QLineEdit>(dialog, 1041)->setText(QString::fromUtf8("Intro ünd Ende"));
    testsupport::click(dialog, 1021);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.newBaseName(), "Intro ünd Ende");
}

TEST(RenameDialog, LongNameIsCutTo259BytesOnACharacterBoundary)
{
    testsupport::qtApp();
    RenameDialog dialog("a.mp4", ".mp4", [](const std::string&) { return std::string(); });
    // 258 + 2 + 2 = 262 bytes. A plain cut at 259 would keep half of the first "é", so the whole
    // character goes and 258 bytes remain.
    control<QLineEdit>(dialog, 1041)->setText(QString(258, 'x') + QString::fromUtf8("éé"));
    EXPECT_EQ(dialog.newBaseName(), std::string(258, 'x')); // "é" takes two bytes
    control<QLineEdit>(dialog, 1041)->setText(QString(300, 'y'));
    EXPECT_EQ(dialog.newBaseName(), std::string(259, 'y'));
}

namespace {

// Plays back `listings` in order, one for each call, then repeats the last. `calls` goes on
// counting past the end.
struct FakeDrives {
    std::vector<std::vector<OpticalDrive>> listings;
    size_t calls = 0;
    // The returned function holds `this`, so the FakeDrives must outlive every dialog that was
    // given it.
    DriveLister lister()
    {
        // With three listings the calls read index 0, 1, 2, 2 and so on. `listings` needs at least
        // one entry, or at() throws.
        return [this] { return listings.at(std::min(calls++, listings.size() - 1)); };
    }
};

QStringList items(QComboBox& combo)
{
    QStringList texts;
    for (int i = 0; i < combo.count(); ++i)
        texts << combo.itemText(i);
    return texts;
}

} // namespace

TEST(OpenDriveDialog, ListsDrivesSortedAndSelectsTheLastWithALabel)
{
    testsupport::qtApp();
    FakeDrives drives;
    // One listing for the constructor and one for each of the two refresh clicks. The fields are
    // device, mount folder and label.
    drives.listings = {
        {{"/dev/sr0", "", ""}, {"/dev/sr1", "/media/u/ZMOVIE", "ZMOVIE"}, {"/dev/sr2", "/media/u/BMOVIE", "BMOVIE"},
         {"/dev/sr3", "/media/u/disc", ""}},
        {{"/dev/sr0", "", ""}, {"/dev/sr1", "", ""}},
        {{"/dev/sr0", "/media/u/NEW", "NEW"}, {"/dev/sr1", "", ""}},
    };
    OpenDriveDialog dialog(nullptr, drives.lister());
    auto* list = control<QComboBox>(dialog, 1020);
    EXPECT_EQ(dialog.windowTitle(), "Open DVD Drive");
    // The order ignores case: "disc" comes between "BMOVIE" and "ZMOVIE", where a byte order would
    // put it last. A mounted drive with no label still reads [No Disc].
    EXPECT_EQ(items(*list), QStringList({"/dev/sr0 [No Disc]", "/media/u/BMOVIE BMOVIE", "/media/u/disc [No Disc]",
                                         "/media/u/ZMOVIE ZMOVIE"}));
    // "Last" goes by the lister's order, not the sorted one: ZMOVIE stands lower in the box, but
    // its drive sr1 comes before sr2.
    EXPECT_EQ(list->currentText(), "/media/u/BMOVIE BMOVIE"); // sr2: the last drive with a label

    testsupport::click(dialog, 1044); // no labels: the first item
    EXPECT_EQ(items(*list), QStringList({"/dev/sr0 [No Disc]", "/dev/sr1 [No Disc]"}));
    EXPECT_EQ(list->currentText(), "/dev/sr0 [No Disc]");

    testsupport::click(dialog, 1044); // a disc came in
    // Once mounted, sr0 is listed by its folder instead of its device, which moves it below sr1.
    EXPECT_EQ(items(*list), QStringList({"/dev/sr1 [No Disc]", "/media/u/NEW NEW"}));
    EXPECT_EQ(list->currentText(), "/media/u/NEW NEW");
    EXPECT_EQ(drives.calls, 3u);
}

TEST(OpenDriveDialog, OkGivesTheFolderOfTheChosenOrTypedRoot)
{
    testsupport::qtApp();
    FakeDrives drives;
    drives.listings = {{{"/dev/sr0", "", ""}, {"/dev/sr1", "/media/u/MOVIE", "MOVIE"}}};
    struct Case { QString text; std::string folder; } cases[] = {
        {"/media/u/MOVIE MOVIE", "/media/u/MOVIE/VIDEO_TS"},
        {"/dev/sr0 [No Disc]", "/dev/sr0"}, // not mounted: the device itself
        {"/media/u/MOVIE/anything", "/media/u/MOVIE/VIDEO_TS"}, // typed: cut to the drive's root
        {"/mnt/dvd/", "/mnt/dvd/VIDEO_TS"},                      // typed: taken as a root
        {"", ""},
    };
    for (const Case& c : cases) {
        OpenDriveDialog dialog(nullptr, drives.lister());
        // Sets only the text, without picking an item, so the folder has to be worked out from
        // what the box reads.
        control<QComboBox>(dialog, 1020)->setEditText(c.text);
        testsupport::click(dialog, 1021);
        EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.text.toStdString();
        EXPECT_EQ(dialog.folder(), c.folder) << c.text.toStdString();
    }
    OpenDriveDialog cancelled(nullptr, drives.lister());
    testsupport::click(cancelled, 1022);
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
    EXPECT_EQ(cancelled.folder(), "");

    // One listing with no drives in it. `calls` is already past the end, so the next call is held
    // to index 0 and gets this one.
    drives.listings = {{}};
    OpenDriveDialog none(nullptr, drives.lister());
    EXPECT_EQ(control<QComboBox>(none, 1020)->count(), 0);
    testsupport::click(none, 1021);
    EXPECT_EQ(none.result(), QDialog::Accepted);
    EXPECT_EQ(none.folder(), "");
}

TEST(OpenFolder, ChooserAsksForTheDvdFolderAndGivesItsPath)
{
    testsupport::qtApp();
    testsupport::TempDir dir;
    std::filesystem::create_directory(dir.path() / "VIDEO_TS");
    std::string picked = dir.file("VIDEO_TS");
    QString title, startedAt;
    // Queues the reply to a chooser that is not open yet, so it must be called before
    // askDvdFolder, which blocks until the chooser closes.
    auto answer = [&](bool accept) {
        // `accept` is copied because the timer fires after answer() has returned and its parameter
        // is gone; the rest refers to the test's own locals.
        QTimer::singleShot(0, [&, accept] {
            ASSERT_TRUE(testsupport::waitFor([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); }));
            auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            title = chooser->windowTitle();
            startedAt = chooser->directory().absolutePath();
            if (!accept)
                return chooser->reject();
            chooser->selectFile(QString::fromStdString(picked));
            static_cast<QDialog*>(chooser)->accept(); // public in QDialog, the chooser's own check runs
        });
    };
    answer(true);
    EXPECT_EQ(askDvdFolder(nullptr, dir.path().string()), picked);
    EXPECT_EQ(title, "Please Open DVD Folder (VIDEO_TS):");
    EXPECT_EQ(startedAt.toStdString(), dir.path().string());
    answer(false);
    EXPECT_EQ(askDvdFolder(nullptr, dir.path().string()), "");
}

// Left alone, the countdown ends in a shut-down; it counts every second.
TEST(ShutdownDialog, CountsDownToAShutDownUnlessCancelled)
{
    testsupport::qtApp();
    EXPECT_EQ(ShutdownDialog::message(60), "The computer will shut down in 60 seconds.");
    EXPECT_EQ(ShutdownDialog::message(1), "The computer will shut down in 1 second.");
    ShutdownDialog dialog(nullptr, 2);
    EXPECT_EQ(dialog.windowTitle(), "Quorin Velmora Converter");
    auto* message = dialog.findChild<QLabel*>("message");
    QStringList seen;
    QObject::connect(&dialog, &QDialog::finished, [&] { seen << message->text(); });
    // Fires between the ticks at one and two seconds, so it adds the first entry; `finished` adds
    // the second. Both read "1 second" because the dialog closes on the last tick without showing
    // 0.
    QTimer::singleShot(1500, [&] { seen << message->text(); });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(seen, (QStringList{"The computer will shut down in 1 second.", "The computer will shut down in 1 second."}));

    ShutdownDialog cancelled(nullptr);
    QTimer::singleShot(0, [&] { QTest::keyClick(&cancelled, Qt::Key_Return); }); // Enter is Cancel
    EXPECT_EQ(cancelled.exec(), QDialog::Rejected);
}
