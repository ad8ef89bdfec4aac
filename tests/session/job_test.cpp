// The job driver and the worker over a generated disc, with a fake engine
// behind the runner so that rows, order, stop, pause and failures show
// without transcoding.
#include "conversion/worker.h"
#include "disc/dvd_hand_off.h"
#include "engine/run_log.h"
#include "platform/desktop.h"
#include "platform/notice.h"
#include "platform/registry.h"
#include "session/session.h"
#include "session/start.h"
#include "session/title_rows.h"
#include "session/track_lists.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <algorithm>
#include <map>
#include <set>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kDiscs = std::string(VELMORA_BINARY_DIR) + "/discs/";

// The fake engine: records each run's output path and the DVD range its
// placeholder's description gives, writes "run <n>" into the output, reports
// progress twice (half a second, then the whole range, as a run that
// converted all of it), and returns what the test asks for. Runs may go on
// at once, on the lanes of a job of rows side by side.
struct FakeEngine {
    struct Run {
        std::string output;
        std::string start, end, audio, pgc;
        std::string threads; // the value of "-threads", or empty
    };
    static inline std::mutex mutex;
    static inline std::vector<Run> runs;
    static inline std::function<int(int run)> result = [](int) { return 0; };

    static inline std::function<void()> beforeRun;
    // The share of the range the last report gives as encoded; the seconds
    // the first gives (1e10: the engine's "nothing output yet").
    static inline double reportedShare = 1.0;
    static inline double firstReport = 0.5;
    // How long the input takes to open and read the description.
    static inline std::chrono::milliseconds inputOpenDelay{0};
    // Each run waits (at most five seconds) until this many runs have been
    // under way at once, so that rows meant to go side by side do.
    static inline int holdUntilSideBySide = 0;
    static inline std::atomic<int> underWay{0}, mostUnderWay{0};
    // A run whose range this names fails with the text in its log.
    static inline std::function<std::string(const Run&)> failWith;

    // The description of the lane whose placeholder argv names ("-i" path).
    static Run described(char** argv)
    {
        const int lane = placeholderLane(argv[2]);
        std::string reason;
        std::optional<DvdDescription> d = readDvdDescription(reason, lane);
        EXPECT_TRUE(d) << argv[2] << ": " << reason;
        auto fixed = [](double seconds) {
            char text[32];
            std::snprintf(text, sizeof text, "%.7f", seconds);
            return std::string(text);
        };
        return d ? Run{{}, fixed(d->start), fixed(d->end), std::to_string(d->audio), std::to_string(d->pgc), {}}
                 : Run{};
    }
    static std::string optionValue(int argc, char** argv, const std::string& option)
    {
        for (int i = 1; i + 1 < argc; ++i)
            if (argv[i] == option)
                return argv[i + 1];
        return {};
    }
    static void waitForSideBySide()
    {
        int now = ++underWay;
        for (int most = mostUnderWay; now > most && !mostUnderWay.compare_exchange_weak(most, now);)
            ;
        for (int i = 0; i < 500 && mostUnderWay < holdUntilSideBySide; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    static int run(int argc, char** argv, const EngineRunHooks& hooks)
    {
        if (beforeRun)
            beforeRun();
        std::this_thread::sleep_for(inputOpenDelay);
        Run seen = described(argv);
        seen.output = argv[argc - 1];
        seen.threads = optionValue(argc, argv, "-threads");
        int number = 0;
        {
            std::lock_guard lock(mutex);
            runs.push_back(seen);
            number = static_cast<int>(runs.size());
        }
        testsupport::writeFile(seen.output, "run " + std::to_string(number));
        waitForSideBySide();
        struct Leave {
            ~Leave() { --underWay; }
        } leave;
        ProgressReport report{};
        double range = std::stod(seen.end) - std::stod(seen.start);
        for (double t : {firstReport, range * reportedShare}) {
            report.encoded_time = t;
            if (hooks.progress)
                hooks.progress(&report, hooks.progress_user);
            if (hooks.stop->stop_requested())
                return -2;
        }
        if (std::string text = failWith ? failWith(seen) : ""; !text.empty()) {
            hooks.log->add(MessageOrigin::Engine, text + "\n");
            return -3;
        }
        return result(number);
    }
    static EngineEntryPoints entryPoints() { return {run}; }
};

struct NullTracks : TrackLists {
    void showSubtitles(const std::vector<std::string>&, int) override {}
    void showAudio(const std::vector<std::string>&, int) override {}
};

struct RecordingView : ProgressView {
    std::mutex mutex;
    std::vector<std::string> statuses;
    std::vector<int> percents;
    std::atomic<int> ended{0};
    std::function<void()> onStatus;
    void showPercent(int percent, const std::string& barText) override
    {
        std::lock_guard lock(mutex);
        percents.push_back(percent);
        EXPECT_EQ(barText, std::to_string(percent) + "%");
    }
    void showStatus(const std::string& text) override
    {
        {
            std::lock_guard lock(mutex);
            statuses.push_back(text);
        }
        if (onStatus)
            onStatus();
    }
    void endProgress(int result) override { ended = result; }
};

// Polls `done` for up to five seconds: the worker runs at idle priority and
// may wait long for a core on a busy machine.
template <class Done>
bool eventually(Done done)
{
    for (int i = 0; i < 500 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

struct RecordedNotices : NoticeSink {
    std::vector<std::pair<std::string, NoticeIcon>> shown;
    void show(const std::string& text, NoticeIcon icon) override { shown.emplace_back(text, icon); }
};

struct FakeDesktop : DesktopServices {
    std::vector<std::string> calls;
    void screenSaverOff() override { calls.push_back("off"); }
    void screenSaverOn() override { calls.push_back("on"); }
    bool shutdownComputer() override
    {
        calls.push_back("shutdown");
        return true;
    }
};

// Runs the worker to its end, as the progress dialog would.
struct WorkerFront : JobFront {
    RecordingView view;
    std::function<void(ConversionWorker&)> onStarted;
    int runWithProgress(Job& job) override
    {
        ConversionWorker worker(job, view);
        worker.start();
        if (onStarted)
            onStarted(worker);
        worker.join();
        return 100;
    }
};

class JobOnDisc : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("VELMORA_CONFIG_DIR", config.path().c_str(), 1);
        setNoticeSink(&notices);
        session.settings.threads = 1; // one row at a time; the side-by-side tests ask for more
        ProfileTable& profiles = session.profiles;
        profiles.count = 1;
        profiles.currentProfile = 0;
        std::strcpy(profiles.records[0].type, "mp4");
        std::strcpy(profiles.records[0].ext, ".mp4");
        std::strcpy(profiles.records[0].framerate, "29.97");
        FakeEngine::runs.clear();
        FakeEngine::result = [](int) { return 0; };
        FakeEngine::beforeRun = nullptr;
        FakeEngine::reportedShare = 1.0;
        FakeEngine::firstReport = 0.5;
        FakeEngine::inputOpenDelay = std::chrono::milliseconds(0);
        FakeEngine::holdUntilSideBySide = 0;
        FakeEngine::underWay = FakeEngine::mostUnderWay = 0;
        FakeEngine::failWith = nullptr;
        NullTracks tracks;
        ASSERT_TRUE(OpenDVDFolder(session, kDiscs + "ntsc_multi/VIDEO_TS", tracks));
        label = session.disc.titles.entries[0].volumeLabel;
    }
    void TearDown() override { setNoticeSink(nullptr); }

    std::string out(const std::string& name) const { return folder.path().string() + "/" + name; }
    // The files the runs left under the test's folder, in run order.
    std::vector<std::string> outputs() const
    {
        std::map<int, std::string> byRun;
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder.path()))
            if (e.is_regular_file())
                byRun[std::stoi(testsupport::readFile(e.path()).substr(4))] = e.path().string();
        std::vector<std::string> paths;
        for (const auto& [run, path] : byRun)
            paths.push_back(path);
        return paths;
    }
    // Unchecks all, then checks chapters (from 0) of PGC `pgc`.
    void checkChapters(int pgc, std::vector<int> chapters)
    {
        list.setAllChecks(0);
        TreeNode* root = list.nodeAtRow(pgc);
        for (int k : chapters)
            root->children[static_cast<size_t>(k)]->record.isChecked = 1;
    }
    // Unchecks all, then checks the whole PGCs `pgcs`.
    void checkTitles(std::vector<int> pgcs)
    {
        list.setAllChecks(0);
        for (int pgc : pgcs)
            list.nodeAtRow(pgc)->record.isChecked = 1;
    }
    void start(bool shutdown = false)
    {
        OnStart(session, folder.path().string() + "/", shutdown, front, desktop);
    }
    // The job of the checked rows, into the test's folder.
    Job checkedJob()
    {
        session.settings.outputFolder = folder.path().string();
        return makeJob(session);
    }

    testsupport::TempDir config, folder;
    RecordedNotices notices;
    Session session{FakeEngine::entryPoints()};
    TreeListModel& list = session.titleRows;
    const JobTotals& totals = session.jobTotals;
    WorkerFront front;
    FakeDesktop desktop;
    std::string label;
};

} // namespace

TEST(JobProgress, PercentAndStatusLine)
{
    struct Case { double encoded, selected; int percent; } cases[] = {
        {1800.4, 3725.9, 48}, {0, 3725.9, 0}, {5000, 3725.9, 100}, {0.4, 0.8, 50}, {2, 0.5, 100}, {0, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(progressPercent(c.encoded, c.selected), c.percent) << c.encoded << " of " << c.selected;
    EXPECT_EQ(progressStatus(1800.4, 3725.9, 7), "Encoded Time: 00:30:00 / 01:02:05    Elapsed Time: 00:00:07");
    EXPECT_EQ(progressStatus(0, 0, 360000), "Encoded Time: 00:00:00 / 00:00:00    Elapsed Time: 100:00:00");
}

TEST_F(JobOnDisc, CheckedTitleIsOneFileAndUncheckedTitleGivesItsCheckedChaptersInOrder)
{
    list.setAllChecks(0);
    list.nodeAtRow(0)->record.isChecked = 1;                // whole PGC 0 (its chapters too)
    list.nodeAtRow(0)->children[1]->record.isChecked = 1;
    list.nodeAtRow(2)->children[2]->record.isChecked = 1;   // PGC 2: chapters 3 and 1, listed in order
    list.nodeAtRow(2)->children[0]->record.isChecked = 1;
    start();
    EXPECT_EQ(outputs(), (std::vector<std::string>{out(label + "_0000.mp4"), out(label + "_0002_chp00.mp4"),
                                                   out(label + "_0002_chp02.mp4")}));
    EXPECT_EQ(FakeEngine::runs[0].start, "0.0000000");
    EXPECT_EQ(FakeEngine::runs[2].start, "3.0010010"); // 90 frames in: twice 1 s + 15 frames
    EXPECT_EQ(FakeEngine::runs[2].end, "4.0010010");
    EXPECT_EQ(totals.selectedCount, 3);
    EXPECT_EQ(totals.doneCount, 3);
    EXPECT_NEAR(totals.doneSeconds, totals.selectedSeconds, 1e-9);
    ASSERT_EQ(notices.shown.size(), 1u);
    EXPECT_EQ(notices.shown[0].first, "Finished encoding all files!");
    EXPECT_EQ(desktop.calls, (std::vector<std::string>{"off", "on"}));
    EXPECT_EQ(front.view.ended, 100);
    EXPECT_TRUE(std::filesystem::exists(out(label + "_0000.mp4")));
}

TEST_F(JobOnDisc, StopDuringTheThirdOfFiveRowsLeavesTheRestAndCountsTheThird)
{
    checkChapters(0, {0, 1, 2});
    list.nodeAtRow(1)->children[0]->record.isChecked = 1;
    list.nodeAtRow(1)->children[1]->record.isChecked = 1;
    ConversionWorker* running = nullptr;
    front.view.onStatus = [&] {
        if (FakeEngine::runs.size() == 3 && running)
            running->stop();
    };
    struct StoppingFront : JobFront {
        RecordingView& view;
        ConversionWorker*& running;
        StoppingFront(RecordingView& v, ConversionWorker*& r) : view(v), running(r) {}
        int runWithProgress(Job& job) override
        {
            ConversionWorker worker(job, view);
            running = &worker;
            worker.start();
            worker.join();
            running = nullptr;
            return 100;
        }
    } stopping(front.view, running);
    OnStart(session, folder.path().string(), false, stopping, desktop);
    EXPECT_EQ(FakeEngine::runs.size(), 3u);
    EXPECT_EQ(session.control.result(), kJobStopped);
    EXPECT_EQ(totals.doneCount, 3);
    EXPECT_NEAR(totals.doneSeconds, (60 + 90 + 45) * 1001 / 30000.0, 0.05);
    ASSERT_EQ(notices.shown.size(), 1u);
    // The stopped file is put in place and named.
    std::string third = out(label + "_0000_chp02.mp4");
    EXPECT_EQ(notices.shown[0].first, "You have stopped encoding the files.\n" + third + " is cut short at the stop.");
    EXPECT_EQ(outputs().back(), third);
}

TEST_F(JobOnDisc, FailedRowsGoOnButEndWithTheProblemMessageAndNoShutdown)
{
    FakeEngine::result = [](int run) { return run == 1 ? -3 : (run == 2 ? -1 : 0); };
    start(true);
    EXPECT_EQ(FakeEngine::runs.size(), 3u); // every row ran
    EXPECT_EQ(session.failures, (std::vector<RowFailure>{{out(label + "_0000.mp4"), "the conversion failed"},
                                                         {out(label + "_0001.mp4"), "the conversion failed"}}));
    EXPECT_EQ(outputs(), std::vector<std::string>{out(label + "_0002.mp4")}); // failed runs leave no file
    ASSERT_EQ(notices.shown.size(), 1u);
    EXPECT_EQ(notices.shown[0].first, "Encounter some problem when encoding.\n" + out(label + "_0000.mp4") +
                                          ": the conversion failed\n" + out(label + "_0001.mp4") +
                                          ": the conversion failed");
    EXPECT_EQ(notices.shown[0].second, NoticeIcon::Error);
    EXPECT_EQ(desktop.calls, (std::vector<std::string>{"off", "on"}));
}

// A Stop does not hide the rows that failed before it.
TEST_F(JobOnDisc, AStoppedJobStillNamesTheRowsThatFailedBeforeTheStop)
{
    FakeEngine::result = [](int run) { return run == 1 ? -3 : 0; };
    front.view.onStatus = [&] {
        if (FakeEngine::runs.size() == 2)
            session.control.stop();
    };
    start();
    ASSERT_EQ(notices.shown.size(), 1u);
    EXPECT_EQ(notices.shown[0].first, "You have stopped encoding the files.\n" + out(label + "_0001.mp4") +
                                          " is cut short at the stop.\n" + out(label + "_0000.mp4") +
                                          ": the conversion failed");
    EXPECT_EQ(notices.shown[0].second, NoticeIcon::Error);
}

// A run that ends well but encoded clearly less than its range (more than
// 2 s and 5 % short) failed: its file is not put in place.
TEST_F(JobOnDisc, ARowShorterThanItsSourceFails)
{
    struct Case { double encoded, range; const char* reason; } limits[] = {
        {75, 150, "shorter than its source: 75 of 150 s"}, {148.5, 150, ""}, {290, 300, ""}, {0, 1.9, ""}};
    for (const Case& c : limits)
        EXPECT_EQ(shortfall(c.encoded, c.range), c.reason) << c.encoded << " of " << c.range;

    checkTitles({0, 1}); // 6.5 s and 4.5 s
    FakeEngine::reportedShare = 0.9;
    start();
    EXPECT_TRUE(session.failures.empty());
    FakeEngine::reportedShare = 0.5;
    start();
    ASSERT_EQ(session.failures.size(), 2u);
    EXPECT_EQ(session.failures[0], (RowFailure{out(label + "_0000.mp4"), "shorter than its source: 3 of 7 s"}));
    // The files of the first job stay as they were.
    EXPECT_EQ(testsupport::readFile(out(label + "_0000.mp4")), "run 1");
    EXPECT_EQ(testsupport::readFile(out(label + "_0001.mp4")), "run 2");
    EXPECT_EQ(notices.shown.back().second, NoticeIcon::Error);
}

TEST_F(JobOnDisc, NoCheckedRowIsAFailedJobThatSaysSo)
{
    list.setAllChecks(0);
    start(true);
    EXPECT_TRUE(FakeEngine::runs.empty());
    EXPECT_EQ(session.control.result(), kJobFailed);
    ASSERT_EQ(notices.shown.size(), 1u);
    EXPECT_EQ(notices.shown[0].first, "No title or chapter is checked, so there is nothing to convert.");
    EXPECT_EQ(notices.shown[0].second, NoticeIcon::Error);
    EXPECT_TRUE(desktop.calls.empty());
}

TEST_F(JobOnDisc, AFaultEndsTheJobAfterThatRow)
{
    FakeEngine::result = [](int) -> int { throw std::runtime_error("fault"); };
    start(true);
    EXPECT_EQ(FakeEngine::runs.size(), 1u);
    EXPECT_EQ(session.control.result(), kJobFailed);
    ASSERT_EQ(session.failures.size(), 1u);
    EXPECT_EQ(session.failures[0].output, out(label + "_0000.mp4"));
    EXPECT_EQ(notices.shown.at(0).first.rfind("Encounter some problem when encoding.\n", 0), 0u);
    EXPECT_EQ(desktop.calls, (std::vector<std::string>{"off", "on"}));
}

TEST_F(JobOnDisc, AFinishedJobShutsDownOnlyWhenAsked)
{
    start(true);
    EXPECT_EQ(desktop.calls, (std::vector<std::string>{"off", "on", "shutdown"}));
}

TEST_F(JobOnDisc, StartRefusesWithoutDiscOrProfile)
{
    session.disc.loaded = 0;
    start();
    session.profiles.count = 0;
    session.disc.loaded = 1;
    start();
    ASSERT_EQ(notices.shown.size(), 2u);
    EXPECT_EQ(notices.shown[0].first, "Please open dvd disc or dvd folder first!");
    EXPECT_EQ(notices.shown[0].second, NoticeIcon::Information);
    EXPECT_NE(notices.shown[1].first.find("No profile"), std::string::npos);
    EXPECT_TRUE(FakeEngine::runs.empty());
    EXPECT_TRUE(desktop.calls.empty());
}

TEST_F(JobOnDisc, OutputFolderLosesOneSlashAndIsCreatedWithItsParents)
{
    list.setAllChecks(0);
    list.nodeAtRow(1)->record.isChecked = 1;
    std::string nested = folder.path().string() + "/a/b/c//";
    OnStart(session, nested, false, front, desktop);
    EXPECT_EQ(session.settings.outputFolder, folder.path().string() + "/a/b/c/");
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "a/b/c"));
    EXPECT_EQ(outputs(), std::vector<std::string>{out("a/b/c/" + label + "_0001.mp4")});
}

TEST_F(JobOnDisc, PauseHoldsTheWorkerAtItsNextReportUntilContinue)
{
    list.setAllChecks(0);
    list.nodeAtRow(0)->record.isChecked = 1;
    Job job = checkedJob();
    RecordingView view;
    ConversionWorker worker(job, view);
    worker.pause();
    worker.start();
    auto reports = [&] {
        std::lock_guard lock(view.mutex);
        return view.statuses.size();
    };
    ASSERT_TRUE(eventually([&] { return reports() >= 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(reports(), 1u); // held after the first report
    EXPECT_TRUE(worker.paused());
    EXPECT_EQ(view.ended, 0);
    worker.resume();
    worker.join();
    EXPECT_EQ(view.statuses.size(), 2u);
    EXPECT_EQ(view.ended, 100);
    EXPECT_EQ(view.percents.back(), 100); // the whole PGC
    EXPECT_TRUE(worker.finished());
}

TEST_F(JobOnDisc, StopWhilePausedResumesAndStops)
{
    checkTitles({0, 1});
    Job job = checkedJob();
    RecordingView view;
    ConversionWorker worker(job, view);
    worker.pause();
    worker.start();
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(view.mutex);
        return !view.statuses.empty();
    }));
    worker.stop();
    worker.join();
    EXPECT_FALSE(worker.paused());
    EXPECT_EQ(session.control.result(), kJobStopped);
    EXPECT_EQ(FakeEngine::runs.size(), 1u);
}

// The worker runs at idle priority and may take long to get a core: a Stop
// given before it reaches the rows must still hold.
TEST_F(JobOnDisc, StopBeforeTheWorkerGetsGoingStillStops)
{
    front.onStarted = [](ConversionWorker& worker) { worker.stop(); };
    // A worker that reaches a row before the Stop (a busy machine may hold
    // the test's thread that long) runs it no further than the Stop.
    FakeEngine::beforeRun = [&] { eventually([&] { return session.control.stopped(); }); };
    start();
    EXPECT_LE(FakeEngine::runs.size(), 1u);
    EXPECT_EQ(session.control.result(), kJobStopped);
    ASSERT_EQ(notices.shown.size(), 1u);
    // A worker quicker than the Stop may have cut the first row short.
    const std::string stopped = "You have stopped encoding the files.", &text = notices.shown[0].first;
    EXPECT_TRUE(text == stopped || text == stopped + "\n" + out(label + "_0000.mp4") + " is cut short at the stop.")
        << text;
}

// A Stop that lands while the worker is starting the engine run must not be
// cleared by that run: the run ends at its next progress report.
TEST_F(JobOnDisc, StopJustBeforeAnEngineRunStartsEndsThatRun)
{
    checkTitles({0, 1});
    Job job = checkedJob();
    RecordingView view;
    ConversionWorker worker(job, view);
    FakeEngine::beforeRun = [&] { worker.stop(); };
    worker.start();
    worker.join();
    EXPECT_EQ(FakeEngine::runs.size(), 1u);
    EXPECT_EQ(view.statuses.size(), 1u); // stopped at its first report
    EXPECT_EQ(session.control.result(), kJobStopped);
}

// A run stopped before it output anything has nothing to put in place: an
// older file of that name stays, and nothing is named as cut short.
TEST_F(JobOnDisc, AStopBeforeAnyOutputKeepsTheOldFile)
{
    checkTitles({0});
    testsupport::writeFile(out(label + "_0000.mp4"), "run 0");
    FakeEngine::firstReport = 1e10;
    front.view.onStatus = [&] { session.control.stop(); };
    start();
    EXPECT_EQ(session.control.result(), kJobStopped);
    EXPECT_EQ(testsupport::readFile(out(label + "_0000.mp4")), "run 0");
    EXPECT_EQ(outputs(), std::vector<std::string>{out(label + "_0000.mp4")}); // nothing beside it either
    EXPECT_EQ(notices.shown.at(0).first, "You have stopped encoding the files.");
}

// A run stopped after it output something never replaces the older file of
// its name: the cut file lies beside it, and the message names both.
TEST_F(JobOnDisc, AStoppedRunLeavesTheOlderFileAndLiesBesideIt)
{
    checkTitles({0});
    const std::string older = out(label + "_0000.mp4"), cut = out(label + "_0000 (stopped).mp4");
    testsupport::writeFile(older, "run 0");
    front.view.onStatus = [&] { session.control.stop(); };
    start();
    EXPECT_EQ(session.control.result(), kJobStopped);
    EXPECT_EQ(outputs(), (std::vector<std::string>{older, cut}));
    EXPECT_EQ(notices.shown.at(0).first, "You have stopped encoding the files.\n" + cut +
                                             " is cut short at the stop; the older " + older + " is kept as it was.");
    EXPECT_EQ(session.cutShort, (std::vector<CutShortFile>{{cut, older}}));
}

// Another process converting at the same time (a second velmora-cli, or the
// desktop program) shares the description and the placeholder: it must not
// replace them before this run's input has read them.
TEST_F(JobOnDisc, TwoProcessesConvertingAtOnceEachReadTheirOwnDescription)
{
    FakeEngine::inputOpenDelay = std::chrono::milliseconds(300);
    checkTitles({0});
    Job job = checkedJob();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        checkTitles({1});
        Job second = checkedJob();
        RunJob(second);
        _exit(FakeEngine::runs.size() == 1 && FakeEngine::runs[0].pgc == "1" ? 0 : 1);
    }
    RunJob(job);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(FakeEngine::runs.size(), 1u);
    EXPECT_EQ(FakeEngine::runs[0].pgc, "0");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

namespace {

// Rows side by side: several rows at once, each in a lane of its own.
class RowsSideBySide : public JobOnDisc {
protected:
    // PGC 0's three chapters and PGC 2's first and last.
    void checkFiveChapters()
    {
        checkChapters(0, {0, 1, 2});
        list.nodeAtRow(2)->children[0]->record.isChecked = 1;
        list.nodeAtRow(2)->children[2]->record.isChecked = 1;
    }
    // The ranges the runs read, whatever the order they ran in.
    static std::multiset<std::string> rangesRead()
    {
        std::multiset<std::string> ranges;
        for (const FakeEngine::Run& run : FakeEngine::runs)
            ranges.insert(run.pgc + " " + run.start + "-" + run.end + " audio " + run.audio);
        return ranges;
    }
    std::vector<std::string> sortedOutputs() const
    {
        std::vector<std::string> paths = outputs();
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    std::string cut(const std::string& name) const { return "\n" + out(name) + " is cut short at the stop."; }
    size_t statusCount()
    {
        std::lock_guard lock(front.view.mutex);
        return front.view.statuses.size();
    }
};

} // namespace

// Each row reads its own range and makes its own file, as one at a time;
// the bar counts the done rows and every running row and never goes back.
TEST_F(RowsSideBySide, RowsReadTheirOwnRangesAndMakeTheFilesOfOneAtATime)
{
    checkFiveChapters();
    start();
    std::multiset<std::string> oneAtATime = rangesRead();
    std::vector<std::string> files = sortedOutputs();
    ASSERT_EQ(files.size(), 5u);

    FakeEngine::runs.clear();
    front.view.percents.clear();
    FakeEngine::holdUntilSideBySide = 5;
    session.settings.threads = 10; // a video profile: five lanes of two threads
    start();
    EXPECT_EQ(FakeEngine::mostUnderWay, 5);
    EXPECT_EQ(rangesRead(), oneAtATime);
    for (const FakeEngine::Run& run : FakeEngine::runs)
        EXPECT_EQ(run.threads, "2");
    EXPECT_EQ(sortedOutputs(), files);
    EXPECT_EQ(totals.doneCount, 5);
    EXPECT_NEAR(totals.doneSeconds, totals.selectedSeconds, 1e-9);
    EXPECT_EQ(notices.shown.back().first, "Finished encoding all files!");
    const std::vector<int>& percents = front.view.percents;
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(percents.back(), 100);
    auto writingFive = [](const std::string& status) { return status.ends_with("    Writing 5 files"); };
    EXPECT_TRUE(std::any_of(front.view.statuses.begin(), front.view.statuses.end(), writingFive));
    // The lanes' placeholders go with the job; input.avs stays.
    std::filesystem::path placeholders = std::filesystem::path(inputPlaceholderPath()).parent_path();
    for (int lane = 1; lane < 5; ++lane)
        EXPECT_FALSE(std::filesystem::exists(inputPlaceholderPath(lane))) << lane;
    EXPECT_TRUE(std::filesystem::exists(placeholders / "input.avs"));
}

// Pause holds every running row at its next report; Stop then ends all of
// them, starts no more, and keeps each cut file, beside an older file of its
// name where there is one.
TEST_F(RowsSideBySide, PauseHoldsEveryRowAndStopEndsThemKeepingEachCutFile)
{
    checkFiveChapters();
    const std::string older = out(label + "_0000_chp01.mp4"), besideOlder = out(label + "_0000_chp01 (stopped).mp4");
    testsupport::writeFile(older, "run 0");
    session.settings.threads = 3;
    FakeEngine::holdUntilSideBySide = 3;
    std::atomic<bool> paused{false};
    front.view.onStatus = [&] {
        if (FakeEngine::mostUnderWay == 3 && !paused.exchange(true))
            session.control.pause();
    };
    front.onStarted = [&](ConversionWorker& worker) {
        ASSERT_TRUE(eventually([&] { return paused.load(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        size_t held = statusCount();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(statusCount(), held);
        EXPECT_EQ(FakeEngine::runs.size(), 3u);
        worker.stop();
    };
    start();
    EXPECT_EQ(session.control.result(), kJobStopped);
    EXPECT_EQ(FakeEngine::runs.size(), 3u);
    EXPECT_EQ(totals.doneCount, 3);
    EXPECT_EQ(notices.shown.at(0).first, "You have stopped encoding the files." + cut(label + "_0000_chp00.mp4") +
                                             "\n" + besideOlder + " is cut short at the stop; the older " + older +
                                             " is kept as it was." + cut(label + "_0000_chp02.mp4"));
    EXPECT_EQ(testsupport::readFile(older), "run 0");
    EXPECT_EQ(sortedOutputs(), (std::vector<std::string>{out(label + "_0000_chp00.mp4"), besideOlder, older,
                                                         out(label + "_0000_chp02.mp4")}));
}

// The engine names its input by the placeholder it is given; the user
// learns of the disc.
TEST_F(RowsSideBySide, AnEngineReasonNamesTheDiscNotThePlaceholder)
{
    checkFiveChapters();
    session.settings.threads = 1;
    FakeEngine::failWith = [](const FakeEngine::Run& run) {
        return run.start == "0.0000000" && run.pgc == "0" ? inputPlaceholderPath() + ": Error while opening file" : "";
    };
    start();
    ASSERT_FALSE(session.failures.empty());
    EXPECT_EQ(session.failures[0].reason, session.disc.path + ": Error while opening file");
}

// Rows that fail while others run beside them are each reported with their
// own run's words; the other rows finish.
TEST_F(RowsSideBySide, FailingRowsAmongOthersKeepTheirOwnReasonsAndTheOthersFinish)
{
    checkFiveChapters();
    session.settings.threads = 3;
    FakeEngine::holdUntilSideBySide = 3;
    FakeEngine::failWith = [](const FakeEngine::Run& run) {
        return run.pgc == "0" && run.start != "0.0000000" ? "cannot read the range from " + run.start : "";
    };
    start();
    EXPECT_EQ(FakeEngine::mostUnderWay, 3);
    EXPECT_EQ(session.failures,
              (std::vector<RowFailure>{{out(label + "_0000_chp01.mp4"), "cannot read the range from 2.0000000"},
                                       {out(label + "_0000_chp02.mp4"), "cannot read the range from 5.0000000"}}));
    EXPECT_EQ(sortedOutputs(), (std::vector<std::string>{out(label + "_0000_chp00.mp4"), out(label + "_0002_chp00.mp4"),
                                                         out(label + "_0002_chp02.mp4")}));
    EXPECT_EQ(totals.doneCount, 5);
    EXPECT_EQ(notices.shown.at(0).first, "Encounter some problem when encoding.\n" + out(label + "_0000_chp01.mp4") +
                                             ": cannot read the range from 2.0000000\n" +
                                             out(label + "_0000_chp02.mp4") + ": cannot read the range from 5.0000000");
}
