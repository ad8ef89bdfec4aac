// The profile dialogs over a profiles file in a temporary folder: what they
// show, and what OK and Cancel leave in the table and in the file.
#include "app/audio_profile_dialog.h"
#include "app/profile_settings_dialog.h"
#include "dialog_test_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QtTest/QTest>

#include <cstring>
#include <filesystem>

using testsupport::control;

namespace {

// Tests address these three records by index. Record 0 has a size that no list offers, and volume
// 255, which is 99.6% of 256 and so tells truncating from rounding. Record 1 carries tags with
// info_flag 1. Record 2 carries tag texts too, but with info_flag 0, so a dialog that went by the
// texts instead of the flag would be caught.
const char* kProfiles = R"xml(<?xml version="1.0"?>
<VELMORA>
  <ZUNE>
    <profile name="Zune Video" type="mp4" ext=".mp4" vcodec="h264" vbitrate="768" size="999x999"
             framerate="29.97" aspect="16:9" keepaspect="1" acodec="aac" abitrate="128"
             achannel="2 (Stereo)" samplerate="44100" volume="255"/>
    <profile name="Zune MP3" type="mp3" ext=".mp3" acodec="mp3" abitrate="192" achannel="2 (Stereo)"
             samplerate="44100" volume="256" info_flag="1" info_title="Song" info_author="Someone"
             info_album="Album" info_year="1999" info_genre="Rock" info_comment="Note"
             info_copyright="Mine"/>
    <profile name="Plain WMA" type="wma" ext=".wma" acodec="wmav2" abitrate="64" achannel="1 (Mono)"
             samplerate="48000" volume="512" info_flag="0" info_title="Old" info_author="Old"
             info_album="Old" info_year="1980" info_genre="Jazz" info_comment="Old" info_copyright="Old"/>
  </ZUNE>
</VELMORA>
)xml";

// gtest builds a new fixture for each test, so each one starts with its own folder, file and
// table, and nothing saved by one test reaches the next. A test picks its record by setting
// table.currentProfile before it builds a dialog.
class ProfileDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::qtApp();
        testsupport::writeFile(path, kProfiles);
        // A failed ASSERT in SetUp makes gtest skip the test body, so no test goes on with a table
        // that was not filled.
        ASSERT_TRUE(loadProfiles(table, path));
        ASSERT_EQ(table.count, 3);
    }
    // The file as the program reads it at its next start.
    ProfileRecord reread(int index)
    {
        // Loads into a new table, so the record returned can only come from the file, not from the
        // table the dialog has just changed. The index is not checked against the count; it must
        // be that of a record in the file.
        ProfileTable again;
        EXPECT_TRUE(loadProfiles(again, path));
        return again.records[index];
    }
    // The two dialogs reuse control numbers for different things: 1053 is the H.264 profile list
    // in the video dialog but the list of profile names in the audio dialog. An id means something
    // only together with its dialog.
    QString shown(QWidget& dialog, int id) { return control<QComboBox>(dialog, id)->currentText(); }
    bool enabled(QWidget& dialog, int id) { return control<QWidget>(dialog, id)->isEnabled(); }

    // Must stay declared before path, whose initializer calls dir.file(); members are initialized
    // in the order of their declaration.
    testsupport::TempDir dir;
    std::string path = dir.file("profiles.xml");
    ProfileTable table;
};

} // namespace

TEST_F(ProfileDialogs, VideoDialogShowsTheRecordWithItsFixedStates)
{
    table.currentProfile = 0;
    ProfileSettingsDialog dialog(table, path);
    EXPECT_EQ(dialog.windowTitle(), "Profile Settings");
    EXPECT_EQ(shown(dialog, 1009), "Zune Video");
    // The name list counts all three profiles, the two audio ones included, although this dialog
    // is the one for video.
    EXPECT_EQ(control<QComboBox>(dialog, 1009)->count(), 3);
    EXPECT_EQ(shown(dialog, 1024), "h264");
    EXPECT_EQ(shown(dialog, 1040), "768");
    EXPECT_EQ(shown(dialog, 1027), "160x120"); // its size is in no list
    EXPECT_EQ(shown(dialog, 1029), "16:9");
    EXPECT_EQ(shown(dialog, 1031), "2 (Stereo)");
    EXPECT_TRUE(control<QCheckBox>(dialog, 1045)->isChecked());
    // 768 is three times 256, so the slider reaches up to 300%.
    EXPECT_EQ(control<QSlider>(dialog, 1033)->maximum(), 768);
    EXPECT_EQ(control<QLabel>(dialog, 1039)->text(), "99%"); // 255 * 100 / 256, truncated
    for (int id : {1009, 1024, 1029, 1051})
        EXPECT_FALSE(enabled(dialog, id)) << id;
    // 1027 is enabled even though the record's own size was not found in it; the user can pick
    // another size from there.
    for (int id : {1040, 1027, 1028, 1045, 1030, 1031, 1032, 1033})
        EXPECT_TRUE(enabled(dialog, id)) << id;
    // Save As, Rename and Delete. Delete is enabled here because the table holds three profiles;
    // with a single one left it is not.
    for (int id : {1034, 1035, 1036})
        EXPECT_TRUE(enabled(dialog, id)) << id;
}

TEST_F(ProfileDialogs, VideoOkStoresIntoTableAndFileAndCancelLeavesBoth)
{
    table.currentProfile = 0;
    // A copy by value, taken before the dialog exists. The memcmp below compares whole records, so
    // it also notices changes in fields that are not text, such as vcodecIndex, and in bytes
    // behind a text's terminator.
    ProfileRecord before = table.records[0];
    std::string fileBefore = testsupport::readFile(path);
    {
        ProfileSettingsDialog dialog(table, path);
        // Entry 9 of the video bit rate list is 1500, as the check after OK shows; the record
        // starts at 768.
        control<QComboBox>(dialog, 1040)->setCurrentIndex(9);
        control<QCheckBox>(dialog, 1045)->setChecked(false);
        control<QSlider>(dialog, 1033)->setValue(100);
        // 1022 is Cancel and 1021 is OK, in both dialogs.
        testsupport::click(dialog, 1022);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    EXPECT_EQ(std::memcmp(&before, &table.records[0], sizeof before), 0);
    EXPECT_EQ(testsupport::readFile(path), fileBefore);

    // The second dialog is built from the record that Cancel left alone, so all edits have to be
    // made again.
    ProfileSettingsDialog dialog(table, path);
    control<QComboBox>(dialog, 1040)->setCurrentIndex(9);
    control<QComboBox>(dialog, 1032)->setCurrentIndex(2);
    control<QCheckBox>(dialog, 1045)->setChecked(false);
    control<QSlider>(dialog, 1033)->setValue(512);
    testsupport::click(dialog, 1021);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The same checks run on a copy of the record in memory and on the one read back from the
    // file, so a value that reaches only one of them fails.
    for (const ProfileRecord& r : {table.records[0], reread(0)}) {
        EXPECT_STREQ(r.vbitrate, "1500");
        // Nobody touched the size list: OK stores what the dialog shows, so the unlisted 999x999
        // gives way to the 160x120 that stood in the list.
        EXPECT_STREQ(r.size, "160x120");
        EXPECT_STREQ(r.vcodec, "h264");
        EXPECT_STREQ(r.samplerate, "48000");
        EXPECT_STREQ(r.volume, "512");
        EXPECT_EQ(r.keepaspect, 0);
    }
    EXPECT_STREQ(reread(1).info_title, "Song"); // the other profiles stay
    EXPECT_EQ(table.currentProfile, 0);
}

// The "H.264 profile" list below the codec: the encoder's own ("auto") for a
// profile without one, enabled only when the codec is h264; OK stores it.
TEST_F(ProfileDialogs, H264ProfileListIsForH264ProfilesOnly)
{
    table.currentProfile = 0;
    {
        ProfileSettingsDialog dialog(table, path);
        auto* list = control<QComboBox>(dialog, 1053);
        EXPECT_EQ(list->currentText(), "auto");
        EXPECT_EQ(list->count(), 4);
        EXPECT_TRUE(list->isEnabled());
        // The position is compared with the codec list rather than with fixed pixels: the top lies
        // under that list's bottom edge and the left edges agree.
        EXPECT_GT(list->geometry().top(), control<QWidget>(dialog, 1024)->geometry().bottom());
        EXPECT_EQ(list->geometry().left(), control<QWidget>(dialog, 1024)->geometry().left());
        // Entry 2 is "main", stored as that text in vprofile.
        list->setCurrentIndex(2);
        testsupport::click(dialog, 1021);
    }
    EXPECT_STREQ(table.records[0].vprofile, "main");
    EXPECT_STREQ(reread(0).vprofile, "main");

    // Only the index changes; the vcodec text still says h264. That the list is disabled below
    // shows that the dialog goes by vcodecIndex. The stored "main" is still displayed, so a
    // disabled list does not mean an empty one.
    table.records[0].vcodecIndex = 0; // mpeg4
    ProfileSettingsDialog dialog(table, path);
    EXPECT_EQ(shown(dialog, 1053), "main");
    EXPECT_FALSE(enabled(dialog, 1053));
}

TEST_F(ProfileDialogs, VolumeLabelFollowsTheSliderOnlyWhenTheMouseLetsGo)
{
    table.currentProfile = 0;
    ProfileSettingsDialog dialog(table, path);
    dialog.show();
    auto* slider = control<QSlider>(dialog, 1033);
    auto* label = control<QLabel>(dialog, 1039);
    // The End key takes the slider to its maximum of 768, which would be 300%, but no mouse button
    // is released, so the label keeps the 99% computed from 255 at opening.
    QTest::keyClick(slider, Qt::Key_End);
    EXPECT_EQ(slider->value(), 768);
    EXPECT_EQ(label->text(), "99%");
    // A click two pixels from the left edge lowers the value, but by how much depends on the
    // widget style. The expected label is therefore computed from the value the slider really got:
    // 512, for example, would give 512 * 100 / 256 = 200%.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(2, slider->height() / 2));
    EXPECT_LT(slider->value(), 768);
    EXPECT_EQ(label->text(), QString("%1%").arg(slider->value() * 100 / 256));

    // In the audio dialog the label keeps what it showed at opening.
    table.currentProfile = 1;
    AudioProfileDialog audio(table, path);
    audio.show();
    auto* audioSlider = control<QSlider>(audio, 1033);
    QTest::mouseClick(audioSlider, Qt::LeftButton, {}, QPoint(2, audioSlider->height() / 2));
    EXPECT_NE(audioSlider->value(), 256);
    // Volume 256 gives 256 * 100 / 256 = 100 at opening. The slider has moved by now, as the check
    // before this one makes sure, so an unchanged label is no accident.
    EXPECT_EQ(control<QLabel>(audio, 1039)->text(), "100%");
}

TEST_F(ProfileDialogs, AudioDialogShowsTagsAndTheCodecListOfTheType)
{
    table.currentProfile = 1;
    AudioProfileDialog mp3(table, path);
    EXPECT_EQ(mp3.windowTitle(), "Audio Profiles");
    EXPECT_EQ(shown(mp3, 1053), "Zune MP3");
    // For mp3 the codec list has a single entry, and it is disabled; for wma, further down, it has
    // two and can be used.
    EXPECT_EQ(control<QComboBox>(mp3, 1051)->count(), 1);
    EXPECT_EQ(shown(mp3, 1051), "mp3");
    EXPECT_FALSE(enabled(mp3, 1051));
    EXPECT_FALSE(enabled(mp3, 1053));
    EXPECT_EQ(shown(mp3, 1030), "192");
    EXPECT_EQ(control<QLineEdit>(mp3, 1054)->text(), "Song");
    EXPECT_EQ(control<QLineEdit>(mp3, 1057)->text(), "1999");
    EXPECT_EQ(shown(mp3, 1058), "Rock");
    EXPECT_EQ(control<QComboBox>(mp3, 1058)->count(), 148);
    for (int id : {1054, 1055, 1056, 1057, 1058, 1059, 1060})
        EXPECT_TRUE(enabled(mp3, id)) << id;

    table.currentProfile = 2;
    AudioProfileDialog wma(table, path);
    EXPECT_EQ(control<QComboBox>(wma, 1051)->count(), 2);
    EXPECT_EQ(shown(wma, 1051), "wmav2");
    EXPECT_TRUE(enabled(wma, 1051));
    // 512 * 100 / 256 = 200.
    EXPECT_EQ(control<QLabel>(wma, 1039)->text(), "200%");
    // Record 2 does hold tag texts ("Old", 1980), but its info_flag is 0, so the boxes are
    // disabled and stay empty. The genre, 1058, is missing from this loop because it is a combo
    // box, not a line edit; it is checked on its own below.
    for (int id : {1054, 1055, 1056, 1057, 1059, 1060}) {
        EXPECT_FALSE(enabled(wma, id)) << id;
        EXPECT_EQ(control<QLineEdit>(wma, id)->text(), "") << id;
    }
    EXPECT_FALSE(enabled(wma, 1058));
    // In Qt, index -1 means that no entry is selected, the combo box's counterpart of an empty
    // text.
    EXPECT_EQ(control<QComboBox>(wma, 1058)->currentIndex(), -1);
}

TEST_F(ProfileDialogs, AudioOkRefusesALongYearThenStoresTheTags)
{
    table.currentProfile = 1;
    // Has to exist before OK is clicked, since the click brings up a message box that needs an
    // answer. What each box showed is collected in seen.
    testsupport::MessageAnswerer answers;
    AudioProfileDialog dialog(table, path);
    // open() returns at once, unlike exec(), so the test can go on typing and clicking while the
    // dialog is on screen, and isVisible() tells whether OK closed it.
    dialog.open();
    auto* year = control<QLineEdit>(dialog, 1057);
    year->clear();
    QTest::keyClicks(year, "20x245"); // the box takes digits only
    EXPECT_EQ(year->text(), "20245");
    // Five digits are one too many: OK shows the message, keeps the dialog open and writes
    // nothing, so the file still has 1999.
    testsupport::click(dialog, 1021);
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].caption, "Quorin Velmora Converter");
    EXPECT_EQ(answers.seen[0].text, "Please input valid year number!");
    EXPECT_EQ(answers.seen[0].icon, QMessageBox::Information);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_STREQ(reread(1).info_year, "1999");

    year->setText("2024");
    control<QLineEdit>(dialog, 1054)->setText("New Title");
    control<QComboBox>(dialog, 1058)->setCurrentText("Jazz");
    control<QComboBox>(dialog, 1030)->setCurrentText("320");
    testsupport::click(dialog, 1021);
    // Still the one message from before: the second OK raised none.
    EXPECT_EQ(answers.seen.size(), 1u);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    for (const ProfileRecord& r : {table.records[1], reread(1)}) {
        EXPECT_STREQ(r.info_year, "2024");
        EXPECT_STREQ(r.info_title, "New Title");
        EXPECT_STREQ(r.info_genre, "Jazz");
        EXPECT_STREQ(r.abitrate, "320");
        // The author was not edited, so OK has to write back the text the dialog loaded.
        EXPECT_STREQ(r.info_author, "Someone");
    }
}

TEST_F(ProfileDialogs, AudioYearOfFourDigitsOrNoneIsAccepted)
{
    // The rule is an upper limit of four digits, not a fixed length: one digit passes and so does
    // an empty box, which reads back from the file as empty.
    for (const char* y : {"", "7", "2024"}) {
        table.currentProfile = 1;
        testsupport::MessageAnswerer answers;
        AudioProfileDialog dialog(table, path);
        control<QLineEdit>(dialog, 1057)->setText(y);
        // The dialog was never shown; the button's click does its work all the same.
        testsupport::click(dialog, 1021);
        EXPECT_TRUE(answers.seen.empty()) << y;
        EXPECT_STREQ(reread(1).info_year, y);
    }
}

TEST_F(ProfileDialogs, AudioOkWithoutTagsEmptiesTheTagTextsButKeepsTheGenre)
{
    table.currentProfile = 2;
    AudioProfileDialog dialog(table, path);
    // Entry 0 is wmav1, the other of the two wma codecs; the record starts with wmav2. The change
    // also proves that this OK did store something.
    control<QComboBox>(dialog, 1051)->setCurrentIndex(0);
    testsupport::click(dialog, 1021);
    ProfileRecord r = reread(2);
    EXPECT_STREQ(r.acodec, "wmav1");
    // With info_flag 0 the boxes were empty, and OK writes that emptiness over the record's six
    // old texts.
    for (const char* tag : {r.info_title, r.info_author, r.info_album, r.info_year, r.info_comment, r.info_copyright})
        EXPECT_STREQ(tag, "");
    // The genre is the exception: its list had no selection, yet the record's "Jazz" is kept
    // instead of being cleared like the rest.
    EXPECT_STREQ(r.info_genre, "Jazz");
    // A cleared tag is written as an attribute with an empty value, not left out of the file.
    EXPECT_NE(testsupport::readFile(path).find("info_title=\"\""), std::string::npos);
}

TEST_F(ProfileDialogs, AudioCancelLeavesTableAndFile)
{
    table.currentProfile = 1;
    ProfileRecord before = table.records[1];
    std::string fileBefore = testsupport::readFile(path);
    AudioProfileDialog dialog(table, path);
    control<QLineEdit>(dialog, 1054)->setText("Changed");
    // Both kinds of edit, a text and the slider, have to be forgotten by Cancel.
    control<QSlider>(dialog, 1033)->setValue(0);
    testsupport::click(dialog, 1022);
    EXPECT_EQ(std::memcmp(&before, &table.records[1], sizeof before), 0);
    EXPECT_EQ(testsupport::readFile(path), fileBefore);
}

TEST_F(ProfileDialogs, ConfigureOpensTheDialogOfTheProfileType)
{
    // The types behind the indices are mp4, mp3 and wma: the first opens the video dialog, the
    // other two share the audio dialog.
    struct Case { int profile; const char* title; } cases[] = {{0, "Profile Settings"}, {1, "Audio Profiles"},
                                                                 {2, "Audio Profiles"}};
    for (const Case& c : cases) {
        table.currentProfile = c.profile;
        QString opened;
        // configureCurrentProfile returns only when its dialog has been closed, so the steps are
        // queued before the call and run once the dialog's own event loop is going. They also have
        // to close the dialog, or the call would never come back. The captured locals are still
        // alive then, because the call is still running.
        QTimer::singleShot(0, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            opened = dialog->windowTitle();
            testsupport::click(*dialog, 1022);
        });
        EXPECT_EQ(configureCurrentProfile(table, path, nullptr), QDialog::Rejected);
        EXPECT_EQ(opened, c.title);
    }
    // currentProfile still says 2, so the count alone has to stop the call. No timer is queued
    // this time: a dialog that opened here would wait for good.
    table.count = 0;
    EXPECT_EQ(configureCurrentProfile(table, path, nullptr), QDialog::Rejected); // nothing to configure
}

namespace {

// Both names state a value that their record also holds, 320x240 and 128 kbit/s, so the tests can
// make name and settings disagree by changing either side. The comment attribute shows whether
// Save As carries it into the new profile.
const char* kNamedProfiles = R"xml(<?xml version="1.0"?>
<VELMORA>
  <ZUNE>
    <profile name="Zune MPEG-4 320x240" type="mp4" ext=".mp4" vcodec="mpeg4" vbitrate="768" size="320x240"
             framerate="29.97" aspect="4:3" keepaspect="1" acodec="aac" abitrate="128"
             achannel="2 (Stereo)" samplerate="44100" volume="256" comment="ours"/>
    <profile name="MP3 128 kbit/s" type="mp3" ext=".mp3" acodec="mp3" abitrate="128" achannel="2 (Stereo)"
             samplerate="44100" volume="256" info_flag="0"/>
  </ZUNE>
</VELMORA>
)xml";

// Answers the name dialog the next command opens with `name` (OK), after
// recording what it showed first.
struct NameAnswer {
    // The line edit 1041 tells the name dialog from other modal windows; its title may be that of
    // Save As or of Rename. Both pointers are used only when the dialog appears, so name and shown
    // must live until then.
    NameAnswer(const char* name, QString* shown = nullptr)
        : on([](QWidget& w) { return w.findChild<QLineEdit*>(controlName(1041)) && w.windowTitle().contains("Profile"); },
             [name, shown](QWidget& w) {
                 auto* box = w.findChild<QLineEdit*>(controlName(1041));
                 // shown is null when a test does not care what the dialog displayed. It is filled
                 // before the box is overwritten, so it holds the name the program proposed.
                 if (shown)
                     *shown = w.windowTitle() + "|" + box->text();
                 box->setText(QString::fromUtf8(name));
                 testsupport::click(w, 1021);
             })
    {
    }
    testsupport::OnModal on;
};

} // namespace

// "Zune MPEG-4 320x240" never holds 368x208: OK says to use Save As, which
// makes the new profile and leaves the old one as it was.
TEST_F(ProfileDialogs, SaveAsKeepsOtherSettingsUnderANameOfTheirOwn)
{
    testsupport::writeFile(path, kNamedProfiles);
    // Loading replaces the three records from SetUp instead of adding to them: the count is now 2,
    // and the saved copy below makes it 3.
    ASSERT_TRUE(loadProfiles(table, path));
    table.currentProfile = 0;
    const std::string before = testsupport::readFile(path);
    testsupport::MessageAnswerer answers;
    ProfileSettingsDialog dialog(table, path);
    dialog.open();
    control<QComboBox>(dialog, 1027)->setCurrentText("368x208");
    testsupport::click(dialog, 1021);
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].text.toStdString(),
              "The name \"Zune MPEG-4 320x240\" says 320x240, but the profile now holds 368x208. Please use Save As... "
              "to keep these settings under a name of their own.");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(testsupport::readFile(path), before);

    QString shown;
    {
        // Differs from the existing name in case only and is refused all the same, so names are
        // compared without regard to case. The message quotes the name as the existing profile
        // spells it.
        NameAnswer refused("zune mpeg-4 320x240", &shown); // taken
        // The refusal leaves the name dialog open, so a second watcher has to cancel it. Both
        // watchers match that dialog, and the name must be tried before the Cancel.
        testsupport::OnModal thenCancel([](QWidget& w) { return w.windowTitle() == "Save Profile As"; },
                                        [](QWidget& w) { testsupport::click(w, 1022); });
        testsupport::click(dialog, 1034);
    }
    EXPECT_EQ(shown, "Save Profile As|Zune MPEG-4 320x240");
    EXPECT_EQ(answers.seen.back().text.toStdString(), "There is already a profile named \"Zune MPEG-4 320x240\".");
    EXPECT_TRUE(dialog.isVisible());

    // This name says 368x208, as the settings do, and no other profile has it, so both checks pass
    // and the settings dialog closes as accepted.
    NameAnswer named("Zune MPEG-4 368x208");
    testsupport::click(dialog, 1034);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(table.count, 3);
    // The copy is appended behind the two existing records and becomes the current profile, while
    // record 0 keeps 320x240 in the table and in the file.
    EXPECT_EQ(table.currentProfile, 2);
    EXPECT_STREQ(table.records[2].size, "368x208");
    EXPECT_STREQ(table.records[0].size, "320x240");
    EXPECT_STREQ(reread(0).size, "320x240");
    EXPECT_STREQ(reread(2).name, "Zune MPEG-4 368x208");
    EXPECT_STREQ(reread(2).size, "368x208");
    // One unbroken run of attributes is searched for, so their order counts as well as their
    // values, and the comment must have come along from the original profile.
    EXPECT_NE(testsupport::readFile(path).find("size=\"368x208\" framerate=\"29.97\" aspect=\"4:3\" keepaspect=\"1\" "
                                               "acodec=\"aac\" abitrate=\"128\" achannel=\"2 (Stereo)\" "
                                               "samplerate=\"44100\" volume=\"256\" comment=\"ours\""),
              std::string::npos)
        << testsupport::readFile(path);
}

TEST_F(ProfileDialogs, RenameAndDeleteTheCurrentProfileButNeverTheLastOne)
{
    testsupport::writeFile(path, kNamedProfiles);
    ASSERT_TRUE(loadProfiles(table, path));
    table.currentProfile = 1;
    // Yes serves the question that Delete asks; the refusal of the first new name is recorded by
    // the same object.
    testsupport::MessageAnswerer answers(QMessageBox::Yes);
    {
        AudioProfileDialog dialog(table, path);
        dialog.open();
        {
            NameAnswer claim("MP3 320 kbit/s"); // its stored settings say 128
            testsupport::OnModal thenCancel([](QWidget& w) { return w.windowTitle() == "Rename Profile"; },
                                            [](QWidget& w) { testsupport::click(w, 1022); });
            testsupport::click(dialog, 1035);
        }
        // Rename applies the same rule as OK: the 320 in the name is checked against the stored
        // bit rate of 128.
        EXPECT_TRUE(answers.seen.back().text.startsWith("The name \"MP3 320 kbit/s\" says 320 kbit/s"));
        NameAnswer named("Music 128 kbit/s");
        testsupport::click(dialog, 1035);
        EXPECT_EQ(control<QComboBox>(dialog, 1053)->currentText(), "Music 128 kbit/s");
        EXPECT_TRUE(dialog.isVisible());
        // The new name is in the file although OK was never clicked: Rename saves at once and
        // leaves the dialog open.
        EXPECT_STREQ(reread(1).name, "Music 128 kbit/s");

        testsupport::click(dialog, 1036); // answered Yes
        EXPECT_EQ(answers.seen.back().text, "Delete the profile \"Music 128 kbit/s\"?");
        EXPECT_EQ(answers.seen.back().caption, "Question");
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(table.count, 1);
    // Record 1 of two was deleted, so index 1 no longer exists and the current profile moves to 0.
    EXPECT_EQ(table.currentProfile, 0);
    // Loaded directly instead of through reread(), which returns a record and not the count needed
    // here.
    ProfileTable again;
    ASSERT_TRUE(loadProfiles(again, path));
    EXPECT_EQ(again.count, 1);
    ProfileSettingsDialog last(table, path);
    EXPECT_FALSE(enabled(last, 1036));
}

// A save that fails is said; the edited values still hold for this run.
TEST_F(ProfileDialogs, ASaveThatFailsIsReported)
{
    table.currentProfile = 0;
    const std::string before = testsupport::readFile(path);
    // Replaces all permission bits with reading by the owner, so the file still loads but can't be
    // written.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    testsupport::MessageAnswerer answers;
    ProfileSettingsDialog dialog(table, path);
    dialog.open();
    control<QComboBox>(dialog, 1040)->setCurrentIndex(9);
    testsupport::click(dialog, 1021);
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].text.toStdString(), "The profiles could not be saved: " + path + " is read-only.");
    EXPECT_EQ(answers.seen[0].icon, QMessageBox::Critical);
    // Unlike a refused year or name, a failed save does not keep the dialog open: the values were
    // already in the table, so that record says 1500 while the file keeps its old content.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_STREQ(table.records[0].vbitrate, "1500");
    EXPECT_EQ(testsupport::readFile(path), before);
}
