#include "cli/cli.h"

#include "cli/listing.h"

#include "conversion/worker.h"
#include "dvd/stream_names.h"
#include "formats/dvd/dvd_input.h"
#include "platform/desktop.h"
#include "platform/notice.h"
#include "platform/text.h"
#include "session/session.h"
#include "session/start.h"
#include "session/title_rows.h"
#include "session/track_lists.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <pthread.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kExitFinished = 0;
constexpr int kExitStopped = 1;
constexpr int kExitUsage = 2;
constexpr int kExitFailed = 3;

const char* const kUsage =
    "usage: velmora-cli list [--json] DVD\n"
    "       velmora-cli convert DVD [--output DIR] [--profile NAME|INDEX]\n"
    "                   [--title TS:PGC]... [--chapter TS:PGC:K]... [--longest] [--audio N] [--subtitle N]\n"
    "                   [--threads N] [--verbose]   (show the engine's own messages)\n";

// Where the command's own messages go: standard error as the command
// started, kept apart from fd 2, which the engine's messages pass through
// during a run (shown with --verbose).
FILE* userOutput = stderr;

class UserNotices : public NoticeSink {
public:
    void show(const std::string& text, NoticeIcon) override
    {
        std::fprintf(userOutput, "%s\n", text.c_str());
        std::fflush(userOutput);
    }
};

// Ctrl+C and SIGTERM are handled from the program's start. Before a job
// runs they end the program at once (a wait for a disc ends with them);
// while it runs they ask it to stop, which the waiting main thread sees.
volatile sig_atomic_t stopSignal = 0;
volatile sig_atomic_t jobRunning = 0;
const char* volatile stopText = "";

void onStopSignal(int signal)
{
    if (!jobRunning) {
        ssize_t written = write(2, stopText, std::strlen(stopText));
        (void)written;
        _exit(kExitStopped);
    }
    stopSignal = signal;
}

// Sent to the waiting main thread when the worker ends; blocked in every
// thread and taken by sigtimedwait.
constexpr int kWorkerEnded = SIGUSR1;

sigset_t signalSet(std::initializer_list<int> signals)
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : signals)
        sigaddset(&set, signal);
    return set;
}

// `text`: what a signal before the job prints as the program ends.
void handleStopSignals(const char* text)
{
    stopText = text;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no restart: a system call waiting for a disc ends
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigset_t ended = signalSet({kWorkerEnded});
    pthread_sigmask(SIG_BLOCK, &ended, nullptr);
    sigset_t stops = signalSet({SIGINT, SIGTERM});
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}

// The command line has no lists to show; the listing asks the reader itself.
class NoTrackLists : public TrackLists {
public:
    void showSubtitles(const std::vector<std::string>&, int) override {}
    void showAudio(const std::vector<std::string>&, int) override {}
};

// Nothing to inhibit or power off from a terminal job.
class NoDesktop : public DesktopServices {
public:
    void screenSaverOff() override {}
    void screenSaverOn() override {}
    bool shutdownComputer() override { return false; }
};

int usageError(const std::string& message)
{
    std::fprintf(stderr, "velmora-cli: %s\n%s", message.c_str(), kUsage);
    return kExitUsage;
}

std::optional<int> parseCount(const std::string& text)
{
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoi(text);
}

// "a:b" or "a:b:c" into numbers.
std::optional<std::vector<int>> parseTuple(const std::string& text, size_t parts)
{
    std::vector<int> numbers;
    size_t from = 0;
    for (size_t i = 0; i < parts; ++i) {
        size_t to = i + 1 < parts ? text.find(':', from) : text.size();
        if (to == std::string::npos)
            return std::nullopt;
        std::optional<int> n = parseCount(text.substr(from, to - from));
        if (!n)
            return std::nullopt;
        numbers.push_back(*n);
        from = to + 1;
    }
    return numbers;
}

// "    Left: 00:01:23", or empty while the time left is not known.
std::string timeLeftText(std::chrono::steady_clock::duration elapsed, int percent)
{
    std::string left = ::timeLeftText(std::chrono::duration<double>(elapsed).count(), percent);
    return left.empty() ? left : "    " + left;
}

// Progress on standard error: one updating line on a terminal, otherwise a
// line every few seconds.
class CliProgressView : public ProgressView {
public:
    explicit CliProgressView(pthread_t waiter) : waiter_(waiter) {}
    void showPercent(int percent, const std::string&) override { percent_ = percent; }
    void showStatus(const std::string& text) override
    {
        auto now = std::chrono::steady_clock::now();
        std::string line = text + timeLeftText(now - started_, percent_);
        if (terminal_) {
            std::fprintf(userOutput, "\r%3d%%  %s", percent_, line.c_str());
        } else if (now - lastLine_ >= std::chrono::seconds(5)) {
            std::fprintf(userOutput, "%3d%%  %s\n", percent_, line.c_str());
            lastLine_ = now;
        }
        std::fflush(userOutput);
    }
    void endProgress(int) override
    {
        if (terminal_)
            std::fprintf(userOutput, "\n");
        ended_ = true;
        pthread_kill(waiter_, kWorkerEnded);
    }
    bool ended() const { return ended_; }

private:
    pthread_t waiter_;
    bool terminal_ = isatty(2) != 0;
    int percent_ = 0;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastLine_{};
    std::atomic<bool> ended_{false};
};

// Runs the worker and turns Ctrl+C or SIGTERM into Stop: the current file
// is finished with its trailer and no further rows start. The worker and
// its threads start with the stop signals blocked, so the handler runs on
// this thread and cuts its wait short.
class CliFront : public JobFront {
public:
    int runWithProgress(Job& job) override
    {
        CliProgressView view(pthread_self());
        ConversionWorker worker(job, view);
        startUnsignalled(worker);
        sigset_t ended = signalSet({kWorkerEnded});
        timespec tick{0, 100 * 1000 * 1000};
        bool stopping = false;
        while (!view.ended()) {
            sigtimedwait(&ended, nullptr, &tick);
            if (stopSignal && !stopping) {
                stopping = true;
                std::fprintf(userOutput, "\nStopping after the current file...\n");
                std::fflush(userOutput);
                worker.stop();
            }
        }
        worker.join();
        return 100;
    }

private:
    static void startUnsignalled(ConversionWorker& worker)
    {
        sigset_t stops = signalSet({SIGINT, SIGTERM});
        sigset_t before;
        pthread_sigmask(SIG_BLOCK, &stops, &before);
        jobRunning = 1;
        worker.start();
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
};

struct ConvertOptions {
    std::string disc;
    std::optional<std::string> output;
    std::optional<std::string> profile;
    std::vector<std::vector<int>> titles;   // ts, pgc
    std::vector<std::vector<int>> chapters; // ts, pgc, k (from 1)
    bool longest = false;
    std::optional<int> audio;
    std::optional<int> subtitle;
    std::optional<int> threads;
    bool verbose = false;
};

std::optional<int> profileIndex(const ProfileTable& profiles, const std::string& wanted)
{
    for (int i = 0; i < profiles.count; ++i)
        if (equalsNoCase(profiles.records[i].name, wanted))
            return i;
    std::optional<int> index = parseCount(wanted);
    if (index && *index < profiles.count)
        return index;
    return std::nullopt;
}

TreeNode* findRoot(const TreeListModel& list, int titleSet, int pgc)
{
    RootCursor cursor = list.firstRootCursor();
    while (!cursor.empty()) {
        TreeNode* root = list.nextRoot(cursor);
        if (root->titleSetIndex == titleSet && root->pgcIndex == pgc)
            return root;
    }
    return nullptr;
}

// Checks only the named rows (and the longest title with --longest); an
// error text for a row the disc lacks.
std::optional<std::string> selectRows(Session& session, const ConvertOptions& options)
{
    TreeListModel& list = session.titleRows;
    if (options.titles.empty() && options.chapters.empty() && !options.longest)
        return std::nullopt;
    list.setAllChecks(0);
    if (options.longest) {
        TreeNode* longest = longestTitleRow(session);
        if (!longest)
            return std::string("no title on this disc");
        longest->record.isChecked = 1;
    }
    for (const auto& t : options.titles) {
        TreeNode* root = findRoot(list, t[0], t[1]);
        if (!root)
            return "no title " + std::to_string(t[0]) + ":" + std::to_string(t[1]) + " on this disc";
        root->record.isChecked = 1;
    }
    for (const auto& c : options.chapters) {
        TreeNode* root = findRoot(list, c[0], c[1]);
        if (!root || c[2] < 1 || c[2] > static_cast<int>(root->children.size()))
            return "no chapter " + std::to_string(c[0]) + ":" + std::to_string(c[1]) + ":" + std::to_string(c[2]) +
                   " on this disc";
        root->children[static_cast<size_t>(c[2] - 1)]->record.isChecked = 1;
    }
    return std::nullopt;
}

// Sets --audio/--subtitle on every PGC the job converts.
std::optional<std::string> setTrackChoices(Session& session, const ConvertOptions& options)
{
    DvdReader& reader = session.disc.reader;
    for (const JobRow& row : selectedRows(session.titleRows)) {
        PgcEntry* pgc = session.disc.titles.pgc(row.titleSet, row.pgc);
        if (!pgc)
            continue;
        std::string where = std::to_string(row.titleSet) + ":" + std::to_string(row.pgc);
        if (options.audio) {
            if (*options.audio >= static_cast<int>(audioNames(reader, row.titleSet, row.pgc).size()))
                return "title " + where + " has no audio track " + std::to_string(*options.audio);
            pgc->audioChoice = *options.audio;
        }
        if (options.subtitle) {
            if (*options.subtitle >= static_cast<int>(subtitleNames(reader, row.titleSet, row.pgc).size()))
                return "title " + where + " has no subtitle " + std::to_string(*options.subtitle);
            pgc->subtitleChoice = *options.subtitle;
        }
    }
    return std::nullopt;
}

std::optional<std::string> parseConvert(int argc, char** argv, ConvertOptions& options)
{
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        // The next argument, unless it is the next option.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc || std::string_view(argv[i + 1]).substr(0, 2) == "--")
                return std::nullopt;
            return std::string(argv[++i]);
        };
        if (arg == "--output" || arg == "--profile" || arg == "--title" || arg == "--chapter" || arg == "--audio" ||
            arg == "--subtitle" || arg == "--threads") {
            std::optional<std::string> v = value();
            if (!v)
                return arg + " needs a value";
            if (arg == "--output")
                options.output = *v;
            else if (arg == "--profile")
                options.profile = *v;
            else if (arg == "--title" || arg == "--chapter") {
                auto tuple = parseTuple(*v, arg == "--title" ? 2 : 3);
                if (!tuple)
                    return "bad " + arg + " value '" + *v + "'";
                (arg == "--title" ? options.titles : options.chapters).push_back(*tuple);
            } else {
                std::optional<int> n = parseCount(*v);
                if (!n)
                    return "bad " + arg + " value '" + *v + "'";
                (arg == "--audio" ? options.audio : arg == "--subtitle" ? options.subtitle : options.threads) = *n;
            }
        } else if (arg == "--longest") {
            options.longest = true;
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return "unknown option '" + arg + "'";
        } else if (options.disc.empty()) {
            options.disc = arg;
        } else {
            return "more than one disc given";
        }
    }
    if (options.disc.empty())
        return "no disc given";
    return std::nullopt;
}

int exitCodeOf(const Session& session)
{
    if (session.control.result() == kJobStopped)
        return kExitStopped;
    if (session.control.result() == kJobFailed || !session.failures.empty())
        return kExitFailed;
    return kExitFinished;
}

bool openDisc(Session& session, const std::string& disc)
{
    NoTrackLists tracks;
    return OpenDVDFolder(session, disc, tracks);
}

int runList(int argc, char** argv)
{
    bool json = false;
    std::string disc;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--json")
            json = true;
        else if (!arg.empty() && arg[0] == '-')
            return usageError("unknown option '" + arg + "'");
        else if (disc.empty())
            disc = arg;
        else
            return usageError("more than one disc given");
    }
    if (disc.empty())
        return usageError("no disc given");
    Session session;
    loadProgramState(session);
    if (!openDisc(session, disc))
        return kExitUsage;
    if (json)
        printTitleListJson(session);
    else
        printTitleList(session);
    return kExitFinished;
}

int runConvert(int argc, char** argv)
{
    ConvertOptions options;
    if (auto error = parseConvert(argc, argv, options))
        return usageError(*error);
    Session session;
    loadProgramState(session);
    ProfileTable& profiles = session.profiles;
    if (profiles.count < 1) {
        std::fprintf(stderr, "No profile is loaded, so there is nothing to convert with. Please reinstall!\n");
        return kExitUsage;
    }
    if (options.profile) {
        std::optional<int> index = profileIndex(profiles, *options.profile);
        if (!index)
            return usageError("no profile '" + *options.profile + "'");
        profiles.currentProfile = *index;
    }
    if (!openDisc(session, options.disc))
        return kExitUsage;
    if (auto error = selectRows(session, options))
        return usageError(*error);
    if (auto error = setTrackChoices(session, options))
        return usageError(*error);

    if (options.threads)
        session.settings.threads = *options.threads;
    std::string folder = options.output.value_or(session.settings.outputFolder);
    if (folder.empty())
        folder = std::filesystem::current_path().string();
    CliFront front;
    NoDesktop desktop;
    session.runner.echoEngineMessages = options.verbose;
    userOutput = fdopen(fcntl(2, F_DUPFD_CLOEXEC, 3), "w");
    if (!userOutput)
        userOutput = stderr;
    OnStart(session, folder, false, front, desktop);
    return exitCodeOf(session);
}

} // namespace

int velmoraCliMain(int argc, char** argv)
{
    std::string command = argc > 1 ? argv[1] : "";
    handleStopSignals(command == "convert" ? "You have stopped encoding the files.\n" : "Stopped.\n");
    static UserNotices notices;
    setNoticeSink(&notices);
    dvd_input_register();
    if (command == "list")
        return runList(argc, argv);
    if (command == "convert")
        return runConvert(argc, argv);
    if (command == "--help" || command == "-h") {
        std::fputs(kUsage, stdout);
        return kExitFinished;
    }
    return usageError(command.empty() ? "no command given" : "unknown command '" + command + "'");
}
