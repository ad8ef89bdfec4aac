// The Progress dialog over a worker whose fake engine reports progress until
// it is stopped: the reports reach the dialog, Pause holds the worker, and
// Stop and the close command ask before they stop the job.
#include "conversion/engine_runner.h"

#include "app/message_box.h"
#include "app/progress_dialog.h"
#include "controls/tree_list_model.h"
#include "controls/widgets/text_progress_bar.h"
#include "conversion/job_control.h"
#include "dialog_test_support.h"
#include "endless_engine.h"
#include "dvd/title_model.h"
#include "platform/desktop.h"
#include "profiles/profiles.h"
#include "profiles/settings.h"
#include "session/session.h"
#include "session/start.h"
#include "session/title_rows.h"
#include "session/track_lists.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QtTest/QTest>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

using testsupport::control;

namespace {

using testsupport::EndlessEngine;
using testsupport::FakeDesktop;

// Opening a disc needs somewhere to show its tracks; these tests look at no track list, so both
// calls are ignored.
struct NoTracks : TrackLists {
    void showSubtitles(const std::vector<std::string>&, int) override {}
    void showAudio(const std::vector<std::string>&, int) override {}
};

class ProgressDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::qtApp();
        // Set anew for each test, since each fixture has a temporary folder of its own.
        setenv("VELMORA_CONFIG_DIR", config.path().c_str(), 1);
        // The first title of a generated disc, checked alone; the engine is fake.
        ProfileRecord& profile = session.profiles.records[0];
        // The first pair fixes the type for the whole list, a pointer into the record and a text,
        // so strcpy writes straight into the profile's fields. Each text has to fit its field with
        // the terminator.
        for (auto [field, text] : {std::pair{profile.type, "mp4"}, {profile.ext, ".mp4"}, {profile.vcodec, "mpeg4"},
                                   {profile.size, "320x240"}, {profile.framerate, "29.97"}})
            std::strcpy(field, text);
        session.profiles.count = 1;
        session.profiles.currentProfile = 0;
        NoTracks tracks;
        ASSERT_TRUE(OpenDVDFolder(session, std::string(VELMORA_BINARY_DIR) + "/discs/one_chapter/VIDEO_TS", tracks));
        session.settings.outputFolder = out.path().string();
        // The counter is static and outlives the fixture. Without the reset, a wait for "reports >
        // 0" would be met by the reports of an earlier test.
        EndlessEngine::reports = 0;
        // Comes last because the job is made from the session, which needs its profile, title and
        // output folder first. That is also why job is an optional: there is nothing to build it
        // from when the fixture is constructed.
        job.emplace(makeJob(session));
    }
    // Tests hand in sinks that are locals of their bodies and are gone by now, so the global
    // pointer must not be left for the next test.
    void TearDown() override { setNoticeSink(nullptr); }

    // Reports keep arriving (the idle-priority worker may wait long for a
    // core), or, with `arriving` false, none arrive for a while.
    bool reportsArrive(bool arriving)
    {
        // Gives a report that was already under way when Pause was clicked time to arrive before
        // the count is taken; otherwise it would look like a worker that does not hold.
        testsupport::settle(50);
        int before = EndlessEngine::reports;
        if (arriving)
            return testsupport::waitFor([&] { return EndlessEngine::reports > before; });
        testsupport::settle(100);
        // The result says whether the expectation was met, not whether reports came:
        // reportsArrive(false) is true when the count stood still for 100 ms.
        return EndlessEngine::reports == before;
    }

    // Members are destroyed in reverse order: the job goes before the session it was made from,
    // and the folders go last.
    testsupport::TempDir config, out;
    Session session{{EndlessEngine::run}};
    std::optional<Job> job;
};

QString caption(QWidget& dialog, int id)
{
    return control<QAbstractButton>(dialog, id)->text();
}

} // namespace

TEST_F(ProgressDialogTest, ControlsSitWhereTheirDialogUnitsPutThem)
{
    ProgressDialog dialog(*job);
    // A dialog unit is a quarter of the average character width across and an eighth of the height
    // down. With 6 and 12 both come to 1.5 pixels.
    DialogUnits du(dialog.font());
    // Liberation Sans 8 (for Arial 8): 6 pixels average width, 12 high.
    EXPECT_EQ(du.baseWidth(), 6);
    EXPECT_EQ(du.baseHeight(), 12);
    // 328 x 1.5 = 492 and 89 x 1.5 = 133.5, rounded up to 134.
    EXPECT_EQ(dialog.size(), QSize(492, 134)); // 328 x 89 units
    EXPECT_EQ(control<QWidget>(dialog, 1019)->geometry(), QRect(29, 26, 423, 12));
    EXPECT_EQ(control<QWidget>(dialog, 1017)->geometry(), QRect(119, 99, 75, 21));
    EXPECT_EQ(control<QWidget>(dialog, 1018)->geometry(), QRect(260, 98, 75, 21)); // 173 x 1.5 rounds up
    // The bar fills its bordered frame at 20,35; 288 x 14.
    QRect bar = control<QWidget>(dialog, 1016)->geometry().translated(control<QWidget>(dialog, 1016)->parentWidget()->pos());
    EXPECT_EQ(bar, QRect(31, 54, 430, 19));
}

TEST_F(ProgressDialogTest, ReportsShowAndPauseHoldsTheWorkerUntilContinue)
{
    ProgressDialog dialog(*job);
    EXPECT_EQ(dialog.windowTitle(), "Progress");
    EXPECT_EQ(control<QLabel>(dialog, 1019)->text(), "Preparing ... ... ");
    EXPECT_EQ(caption(dialog, 1017), "Pause");
    dialog.open();
    ASSERT_TRUE(testsupport::waitFor([&] { return control<QLabel>(dialog, 1019)->text().startsWith("Encoded"); }));
    // 00:00:03 is the length of the title. The last digit of the elapsed time is left open, so any
    // value below ten seconds matches.
    EXPECT_TRUE(control<QLabel>(dialog, 1019)->text().contains(" / 00:00:03    Elapsed Time: 00:00:0"));
    EXPECT_TRUE(control<TextProgressBar>(dialog, 1016)->text().endsWith("%"));

    testsupport::click(dialog, 1017);
    EXPECT_EQ(caption(dialog, 1017), "Continue");
    EXPECT_TRUE(reportsArrive(false));
    testsupport::click(dialog, 1017);
    EXPECT_EQ(caption(dialog, 1017), "Pause");
    EXPECT_TRUE(reportsArrive(true));

    // Neither key nor the close command without a Yes ends it.
    testsupport::MessageAnswerer answers(QMessageBox::No);
    // A plain QDialog closes on Escape, and a button with the focus may react to Return. Here
    // neither key does anything: the single question recorded below comes from close().
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QTest::keyClick(control<QWidget>(dialog, 1018), Qt::Key_Return);
    dialog.close();
    testsupport::settle(50);
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(answers.seen.size(), 1u); // the close command asked
    EXPECT_EQ(answers.seen[0].caption, "Question");
    EXPECT_EQ(answers.seen[0].text, "Stop process?");
    EXPECT_EQ(answers.seen[0].icon, QMessageBox::Question);

    answers.setAnswer(QMessageBox::Yes);
    dialog.close();
    // After the Yes the worker still has to notice the stop, so the dialog's end is waited for.
    ASSERT_TRUE(testsupport::waitFor([&] { return !dialog.isVisible(); }));
    // Neither of Qt's own results, Accepted (1) or Rejected (0), so a caller can tell this end
    // from them.
    EXPECT_EQ(dialog.result(), 100);
    EXPECT_EQ(session.control.result(), kJobStopped);
}

TEST_F(ProgressDialogTest, StopAnsweredNoKeepsAPausedJobPausedAndYesEndsIt)
{
    session.disc.loaded = 1;
    MessageBoxNotices notices;
    // This sink shows notices as message boxes, so the closing notice lands in answers.seen behind
    // the two questions and makes three.
    setNoticeSink(&notices);
    testsupport::MessageAnswerer answers(QMessageBox::No);
    FakeDesktop desktop;
    ProgressJobFront front(nullptr, desktop);
    QString captionAfterNo, captionAfterYes;
    // Starts as true so that the test fails if the queued steps never run.
    bool reportsAfterNo = true;
    // OnStart returns only when the job is over, so the clicks are queued beforehand and run
    // inside the progress dialog's event loop.
    QTimer::singleShot(0, [&] {
        QWidget& dialog = *QApplication::activeModalWidget();
        // Pause is clicked only once the engine is known to run.
        testsupport::waitFor([&] { return EndlessEngine::reports > 0; });
        testsupport::click(dialog, 1017);
        testsupport::click(dialog, 1018); // answered No
        captionAfterNo = caption(dialog, 1017);
        // Turned around: reportsArrive(false) is true while the worker is held, which makes
        // reportsAfterNo false.
        reportsAfterNo = !reportsArrive(false);
        answers.setAnswer(QMessageBox::Yes);
        testsupport::click(dialog, 1018);
        captionAfterYes = caption(dialog, 1017);
    });
    OnStart(session, out.path().string(), false, front, desktop);
    EXPECT_EQ(captionAfterNo, "Continue");
    EXPECT_FALSE(reportsAfterNo);
    EXPECT_EQ(captionAfterYes, "Pause");
    ASSERT_EQ(answers.seen.size(), 3u);
    EXPECT_EQ(answers.seen[0].text, "Stop process?");
    EXPECT_EQ(answers.seen[1].text, "Stop process?");
    EXPECT_TRUE(answers.seen[2].text.startsWith("You have stopped encoding the files."));
    EXPECT_EQ(answers.seen[2].caption, "Quorin Velmora Converter");
}

TEST_F(ProgressDialogTest, ClosingTheDialogWhileTheJobRunsStopsAndWaitsForTheWorker)
{
    {
        // The dialog is destroyed at the end of this block with the job still running, and nothing
        // asks first. The result is read right after, so the destructor must both stop the worker
        // and wait until it has ended.
        ProgressDialog dialog(*job);
        dialog.open();
        ASSERT_TRUE(testsupport::waitFor([&] { return EndlessEngine::reports > 0; }));
    }
    EXPECT_EQ(session.control.result(), kJobStopped);
}

namespace {

// Reports one second of output every 20 ms until it is asked to stop: a job
// that stays at a third of its length.
struct SteadyEngine {
    static int run(int, char**, const EngineRunHooks& hooks)
    {
        ProgressReport report{};
        report.encoded_time = 1.0;
        // The stop is looked at once per report, so the engine ends about 20 ms after the request
        // at the latest.
        while (!hooks.stop->stop_requested()) {
            hooks.progress(&report, hooks.progress_user);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -2;
    }
};

// Keeps the texts instead of showing boxes, so no notice needs an answer.
struct RecordedNotices : NoticeSink {
    std::vector<std::string> texts;
    void show(const std::string& text, NoticeIcon) override { texts.push_back(text); }
};

// Reports progress until the test lets it end (or a Stop comes).
struct GatedEngine {
    // Atomic because the test's thread sets it while the worker reads it, and static because run
    // has no object. It keeps its value, so it must be closed again before each job.
    static inline std::atomic<bool> open{false};
    static int run(int, char**, const EngineRunHooks& hooks)
    {
        ProgressReport report{};
        while (!open && !hooks.stop->stop_requested()) {
            hooks.progress(&report, hooks.progress_user);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return 0;
    }
};

} // namespace

// The user looks at another program when the job ends: the desktop tells
// of its end with the outcome's first line. Seen, it tells nothing.
TEST_F(ProgressDialogTest, AJobThatEndsUnseenIsToldToTheDesktop)
{
    // The engine is given when a session is constructed, so another engine needs another session;
    // the fixture's prepared profile is copied over.
    Session gated{{GatedEngine::run}};
    gated.profiles = session.profiles;
    NoTracks tracks;
    ASSERT_TRUE(OpenDVDFolder(gated, std::string(VELMORA_BINARY_DIR) + "/discs/one_chapter/VIDEO_TS", tracks));
    RecordedNotices notices;
    setNoticeSink(&notices);
    FakeDesktop desktop;
    ProgressJobFront front(nullptr, desktop);
    // The watched job comes first and must add no notification; the one entry expected afterwards
    // belongs to the second job.
    for (bool lookAway : {false, true}) {
        GatedEngine::open = false;
        // The label named timeLeft marks the progress dialog among the modal windows.
        testsupport::OnModal watch([](QWidget& w) { return w.findChild<QLabel*>("timeLeft") != nullptr; },
                                   [lookAway](QWidget& w) {
                                       if (lookAway)
                                           QApplication::setActiveWindow(nullptr);
                                       else
                                           w.activateWindow();
                                       // Opened only after the active window is settled; a job
                                       // that ended earlier could be judged by the wrong state.
                                       GatedEngine::open = true;
                                   });
        OnStart(gated, out.path().string(), false, front, desktop);
    }
    ASSERT_EQ(desktop.notified.size(), 1u);
    ASSERT_FALSE(notices.texts.empty());
    // If the notice has a single line, find() gives npos and substr() takes the whole text.
    const std::string firstLine = notices.texts.back().substr(0, notices.texts.back().find('\n'));
    EXPECT_EQ(desktop.notified[0], "Quorin Velmora Converter: " + firstLine);
}

// A third of a 3-second job after five seconds: ten seconds left.
TEST_F(ProgressDialogTest, ShowsTheTimeLeftBelowTheBar)
{
    Session steady{{SteadyEngine::run}};
    steady.profiles = session.profiles;
    NoTracks tracks;
    ASSERT_TRUE(OpenDVDFolder(steady, std::string(VELMORA_BINARY_DIR) + "/discs/one_chapter/VIDEO_TS", tracks));
    steady.settings.outputFolder = out.path().string();
    Job steadyJob = makeJob(steady);
    ProgressDialog dialog(steadyJob);
    auto* left = dialog.findChild<QLabel*>("timeLeft");
    ASSERT_NE(left, nullptr);
    // At 1.5 pixels a unit: 20 gives 30, 53 gives 79.5 and rounds to 80, 288 gives 432 and 8 gives
    // 12.
    EXPECT_EQ(left->geometry(), QRect(30, 80, 432, 12)); // 20,53; 288 x 8 below the bar
    dialog.open();
    testsupport::settle(4500);
    // After 4.5 seconds there is no estimate yet, so the label must still be empty.
    EXPECT_EQ(left->text(), "");
    ASSERT_TRUE(testsupport::waitFor([&] { return !left->text().isEmpty(); }));
    // With one of three seconds encoded after t seconds, 2t remain: 10 at five seconds. Matching
    // only "00:00:1" accepts 10 to 19, which leaves room for a label that is read a little late.
    EXPECT_TRUE(left->text().startsWith("Left: 00:00:1")) << left->text().toStdString();
}
