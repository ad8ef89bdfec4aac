/*
 * Runs the converter from a terminal: it picks a command, parses its options into a plain struct,
 * fills a Session and either prints from it or converts with it. Every path ends in one of the
 * exit codes below. Parsing helpers return an error text or nothing, and the run functions turn
 * such a text into a usage error. During a conversion the main thread only waits, while a worker
 * does the job; signals link the two, so the order in which they are blocked, handled and waited
 * for matters.
 */
#include "cli/cli.h"

#include "cli/listing.h"
#include "cli/profile_listing.h"
#include "cli/progress.h"

#include "conversion/worker.h"
#include "formats/dvd/dvd_input.h"
#include "platform/desktop.h"
#include "platform/notice.h"
#include "platform/text.h"
#include "session/rename.h"
#include "session/row_choice.h"
#include "session/session.h"
#include "session/start.h"
#include "session/title_rows.h"
#include "session/track_lists.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <getopt.h>
#include <initializer_list>
#include <optional>
#include <pthread.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The help texts promise these numbers to scripts, so a change here needs the same change there.
constexpr int kExitFinished = 0;
constexpr int kExitStopped = 1;
constexpr int kExitUsage = 2;
constexpr int kExitFailed = 3;

const char* const kProgramHelp =
    "usage: velmora-cli COMMAND [OPTIONS]\n"
    "       velmora-cli --help | --version\n"
    "\n"
    "Velmora Converter without a display: the desktop program's profiles and\n"
    "settings, the same conversion.\n"
    "\n"
    "commands:\n"
    "  list [--json] DVD      the title rows of DVD as the window lists them\n"
    "  profiles [--json]      every profile with its settings\n"
    "  convert DVD [OPTIONS]  convert the checked rows of DVD\n"
    "\n"
    "DVD is a VIDEO_TS folder, a disc image or a DVD device.\n"
    "'velmora-cli COMMAND --help' shows a command's options.\n"
    "\n"
    "Exit codes: 0 finished, 1 stopped, 2 usage errors, a disc that does not\n"
    "open or no profiles, 3 failed.\n";

const char* const kListHelp =
    "usage: velmora-cli list [--json] DVD\n"
    "\n"
    "Lists every program chain of DVD as the title list does (\"Video[0000]\",\n"
    "its length and output file name), its audio and subtitle streams and its\n"
    "chapter rows.\n"
    "\n"
    "      --json   one JSON object; the longest program chain has \"longest\": true\n"
    "  -h, --help   show this help\n";

const char* const kProfilesHelp =
    "usage: velmora-cli profiles [--json]\n"
    "\n"
    "Lists every profile with its position (what --profile takes), its name and\n"
    "its settings, named as profiles.xml names them.\n"
    "\n"
    "      --json   one JSON object\n"
    "  -h, --help   show this help\n";

const char* const kConvertHelp =
    "usage: velmora-cli convert DVD [OPTIONS]\n"
    "\n"
    "Converts every row of DVD, as the window starts with every row checked, or\n"
    "only the rows --title, --chapter and --longest name. Each file is written\n"
    "beside its final name and put in place only when whole.\n"
    "\n"
    "  -o, --output=DIR         output folder (default: the desktop program's,\n"
    "                           else the working folder)\n"
    "  -p, --profile=NAME|N     profile by name or position (velmora-cli profiles)\n"
    "  -t, --title=TS:PGC       convert this program chain whole (repeatable)\n"
    "  -c, --chapter=TS:PGC:K   convert its chapter K, counted from 1 (repeatable)\n"
    "      --longest            convert the longest program chain\n"
    "  -a, --audio=N            audio track N (from 0) of every converted chain\n"
    "  -s, --subtitle=N         subtitle N burnt into the picture (0: none)\n"
    "      --threads=N          engine threads (0: automatic, 1: one loop)\n"
    "      --no-overwrite       skip the rows whose files exist, and list them\n"
    "      --progress=FORMAT    text (default, on standard error) or json (one\n"
    "                           object a line on standard output: file, row,\n"
    "                           rows, percent, encoded, elapsed, left)\n"
    "  -v, --verbose            show the engine's own messages\n"
    "  -h, --help               show this help\n"
    "\n"
    "Ctrl+C or SIGTERM stops: the file being written is cut short and kept.\n"
    "Exit codes: 0 finished, 1 stopped, 2 usage errors or a disc that does not\n"
    "open, 3 failed (each failed file is listed with the reason).\n";

// Notices go to standard error, which keeps standard output clear for listings and JSON.
class UserNotices : public NoticeSink {
public:
    void show(const std::string& text, NoticeIcon) override
    {
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
    }
};

// Ctrl+C and SIGTERM are handled from the program's start. Before a job
// runs they end the program at once (a wait for a disc ends with them);
// while it runs they ask it to stop, which the waiting main thread sees.
volatile sig_atomic_t stopSignal = 0;
// Set just before the worker starts and not cleared afterwards: from then on a signal only leaves
// a note in stopSignal and no longer ends the program by itself.
volatile sig_atomic_t jobRunning = 0;
// The pointer itself is volatile because the handler reads it. It must point to text that lives as
// long as the program, such as the literals velmoraCliMain passes.
const char* volatile stopText = "";

void onStopSignal(int signal)
{
    // Only calls allowed inside a signal handler are used here. The stdio functions or exit()
    // could wait for a lock that the interrupted code holds.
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
    // Stored before the handlers are installed, so that even the first signal finds its text.
    stopText = text;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no restart: a system call waiting for a disc ends
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Threads created later inherit this mask. Left unblocked, SIGUSR1 would by default end the
    // process instead of waiting for sigtimedwait.
    sigset_t ended = signalSet({kWorkerEnded});
    pthread_sigmask(SIG_BLOCK, &ended, nullptr);
    // A parent process can hand down a mask with these signals blocked, and Ctrl+C would then have
    // no effect.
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

// Returns the exit code, so callers can report and leave in one statement. An empty command name
// points the user to the general help.
int usageError(const std::string& command, const std::string& message)
{
    std::string help = command.empty() ? "velmora-cli --help" : "velmora-cli " + command + " --help";
    std::fprintf(stderr, "velmora-cli: %s\nTry '%s' for more.\n", message.c_str(), help.c_str());
    return kExitUsage;
}

// Accepts one to six digits and nothing else, so the result lies between 0 and 999999 and
// std::stoi cannot overflow. "007" gives 7; "-1", "+1" and "1234567" are refused.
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
        // Each part but the last ends at a colon, and the last takes all that remains. "2:1:5"
        // read as three parts gives 2, 1 and 5. Read as two, it leaves "1:5" for parseCount, which
        // refuses it, so surplus parts are errors too.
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

using OptionTaker = std::function<std::optional<std::string>(int code, const std::string& value)>;

// getopt_long over a command's arguments (argv[0] is the command): each
// option goes to `take` with its value, each operand into `operands`, in
// order. The text of the first error, else empty.
std::optional<std::string> readOptions(int argc, char** argv, const char* shortOptions, const option* longOptions,
                                       const OptionTaker& take, std::vector<std::string>& operands)
{
    // "-": operands come in order as code 1; ":": a missing value is ':'.
    std::string spec = std::string("-:") + shortOptions;
    // Silences getopt's own messages; the errors are returned as text and printed by usageError in
    // one form.
    opterr = 0;
    // Zero, not one, makes glibc start afresh and read the leading "-" of the option string again.
    optind = 0;
    for (int code; (code = getopt_long(argc, argv, spec.c_str(), longOptions, nullptr)) != -1;) {
        std::string given = optind > 0 && optind <= argc ? argv[optind - 1] : "";
        if (code == 1)
            operands.emplace_back(optarg);
        else if (code == '?')
            return "unknown option '" + given + "'";
        else if (code == ':')
            return "option '" + given + "' needs a value";
        else if (std::optional<std::string> error = take(code, optarg ? optarg : ""))
            return error;
    }
    for (int i = optind; i < argc; ++i) // after "--"
        operands.emplace_back(argv[i]);
    return std::nullopt;
}

// Starts at 256, above every character code, so a long-only option cannot be mistaken for a short
// one.
enum LongOnly : int { kJson = 256, kLongest, kThreads, kNoOverwrite, kProgress };

struct ListOptions {
    bool json = false;
    bool help = false;
    std::vector<std::string> operands;
};

// list and profiles: --json and --help.
std::optional<std::string> parseListing(int argc, char** argv, ListOptions& options)
{
    static const option longOptions[] = {{"json", no_argument, nullptr, kJson},
                                         {"help", no_argument, nullptr, 'h'},
                                         {nullptr, 0, nullptr, 0}};
    // Errors and operands are handled inside readOptions, so only two codes reach this lambda, and
    // whatever is not kJson is the help option.
    return readOptions(
        argc, argv, "h", longOptions,
        [&](int code, const std::string&) -> std::optional<std::string> {
            (code == kJson ? options.json : options.help) = true;
            return std::nullopt;
        },
        options.operands);
}

// An empty optional means that the option was not given, which differs from zero: "--subtitle=0"
// asks for no subtitle, while leaving it out keeps the session's own choice.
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
    bool noOverwrite = false;
    ProgressFormat progress = ProgressFormat::Text;
    bool verbose = false;
    bool help = false;
};

// Stores one parsed option, or returns the text of its error. Titles and chapters add up when
// repeated; for the other options with a value the last one wins.
std::optional<std::string> takeConvertOption(ConvertOptions& options, int code, const std::string& value)
{
    auto bad = [&](const char* name) { return std::string("bad --") + name + " value '" + value + "'"; };
    switch (code) {
    case 'o':
        options.output = value;
        return std::nullopt;
    case 'p':
        options.profile = value;
        return std::nullopt;
    case 't':
    case 'c': {
        auto tuple = parseTuple(value, code == 't' ? 2 : 3);
        if (!tuple)
            return bad(code == 't' ? "title" : "chapter");
        (code == 't' ? options.titles : options.chapters).push_back(*tuple);
        return std::nullopt;
    }
    case 'a':
    case 's':
    case kThreads: {
        std::optional<int> n = parseCount(value);
        if (!n)
            return bad(code == 'a' ? "audio" : code == 's' ? "subtitle" : "threads");
        (code == 'a' ? options.audio : code == 's' ? options.subtitle : options.threads) = *n;
        return std::nullopt;
    }
    case kProgress:
        if (value != "text" && value != "json")
            return bad("progress");
        options.progress = value == "json" ? ProgressFormat::Json : ProgressFormat::Text;
        return std::nullopt;
    case kLongest:
        options.longest = true;
        return std::nullopt;
    case kNoOverwrite:
        options.noOverwrite = true;
        return std::nullopt;
    case 'v':
        options.verbose = true;
        return std::nullopt;
    // Of the options parseConvert declares, only 'h' is left for this branch. A newly added option
    // needs its own case, or it would show the help.
    default:
        options.help = true;
        return std::nullopt;
    }
}

std::optional<std::string> parseConvert(int argc, char** argv, ConvertOptions& options)
{
    static const option longOptions[] = {
        {"output", required_argument, nullptr, 'o'},       {"profile", required_argument, nullptr, 'p'},
        {"title", required_argument, nullptr, 't'},        {"chapter", required_argument, nullptr, 'c'},
        {"longest", no_argument, nullptr, kLongest},       {"audio", required_argument, nullptr, 'a'},
        {"subtitle", required_argument, nullptr, 's'},     {"threads", required_argument, nullptr, kThreads},
        {"no-overwrite", no_argument, nullptr, kNoOverwrite}, {"progress", required_argument, nullptr, kProgress},
        {"verbose", no_argument, nullptr, 'v'},            {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0}};
    std::vector<std::string> operands;
    std::optional<std::string> error = readOptions(
        argc, argv, "o:p:t:c:a:s:vh", longOptions,
        [&](int code, const std::string& value) { return takeConvertOption(options, code, value); }, operands);
    // Leaves before the operands are counted, so "convert --help" works without a disc. A bad
    // option found during parsing is still reported, even if --help stood before it.
    if (error || options.help)
        return error;
    if (operands.size() > 1)
        return std::string("more than one disc given");
    if (operands.empty())
        return std::string("no disc given");
    options.disc = operands.front();
    return std::nullopt;
}

// Runs the worker and turns Ctrl+C or SIGTERM into Stop: the engine ends
// the file being written at its next packet and no further rows start. The
// worker and its threads start with the stop signals blocked, so the
// handler runs on this thread and cuts its wait short.
class CliFront : public JobFront {
public:
    explicit CliFront(ProgressFormat format) : format_(format) {}

    int runWithProgress(Job& job) override
    {
        // Taken here, on the waiting thread, because inside the callback pthread_self() would name
        // whichever thread runs it.
        pthread_t waiter = pthread_self();
        std::atomic<bool> ended{false};
        // The flag is set before the signal is sent, so a wait cut short by it finds `ended` true
        // and the loop finishes.
        CliProgressView view(job, format_, stderr, [&ended, waiter] {
            ended = true;
            pthread_kill(waiter, kWorkerEnded);
        });
        ConversionWorker worker(job, view);
        startUnsignalled(worker);
        sigset_t endedSet = signalSet({kWorkerEnded});
        // A signal handled just before the wait begins would not interrupt it. The 100 ms limit
        // bounds how long such a stop request goes unnoticed.
        timespec tick{0, 100 * 1000 * 1000};
        bool stopping = false;
        while (!ended) {
            sigtimedwait(&endedSet, nullptr, &tick);
            // `stopping` makes the request once only: further signals neither repeat the message
            // nor call stop() again.
            if (stopSignal && !stopping) {
                stopping = true;
                std::fprintf(stderr, "\nStopping...\n");
                std::fflush(stderr);
                worker.stop();
            }
        }
        // The worker uses `view` and, through its callback, `ended`. Both are locals, so the
        // thread must be finished before this function returns.
        worker.join();
        // The same value is returned for finished, stopped and failed jobs; exitCodeOf reads the
        // outcome from the session.
        return 100;
    }

private:
    // New threads inherit the caller's signal mask, so the stop signals are blocked around the
    // start and the old mask is put back for this thread alone.
    static void startUnsignalled(ConversionWorker& worker)
    {
        sigset_t stops = signalSet({SIGINT, SIGTERM});
        sigset_t before;
        pthread_sigmask(SIG_BLOCK, &stops, &before);
        // Set while the signals are blocked. One that arrives during the start stays pending until
        // the mask is restored, and the handler then sees a running job and asks for a stop
        // instead of ending the program.
        jobRunning = 1;
        worker.start();
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }

    ProgressFormat format_;
};

// Names are tried before positions and without regard to case, so a profile named "3" wins over
// the one at position 3. Positions count from 0: with four profiles, "3" is the last valid one and
// "4" gives no result.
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

// Joins numbers in the form the options take, so {1, 2} appears in an error as "1:2".
std::string where(const std::vector<int>& numbers)
{
    std::string text;
    for (int n : numbers)
        text += (text.empty() ? "" : ":") + std::to_string(n);
    return text;
}

// Checks only the named rows (and the longest title with --longest), as
// ticking them in the window after Uncheck All would; an error text for a
// row the disc lacks.
std::optional<std::string> selectRows(Session& session, const ConvertOptions& options)
{
    // With no row named, the check marks stay as opening the disc left them.
    if (options.titles.empty() && options.chapters.empty() && !options.longest)
        return std::nullopt;
    // Clears every check first; the named rows and --longest then add to each other, so "--longest
    // -c 1:2:3" selects both.
    uncheckAll(session);
    if (options.longest) {
        const TreeNode* longest = longestTitleRow(session);
        if (!longest)
            return std::string("no title on this disc");
        checkTitleRow(session, longest->titleSetIndex, longest->pgcIndex);
    }
    for (const auto& t : options.titles)
        if (!checkTitleRow(session, t[0], t[1]))
            return "no title " + where(t) + " on this disc";
    for (const auto& c : options.chapters)
        if (!checkChapterRow(session, c[0], c[1], c[2]))
            return "no chapter " + where(c) + " on this disc";
    return std::nullopt;
}

// Picks --audio and --subtitle in the lists of every PGC the job converts.
std::optional<std::string> chooseTracks(Session& session, const ConvertOptions& options)
{
    // Looks only at selected rows, so selectRows must have run before. The first chain that lacks
    // the requested track ends the search with an error, and runConvert then leaves before any
    // file is converted.
    for (const JobRow& row : selectedRows(session.titleRows)) {
        std::string pgc = where({row.titleSet, row.pgc});
        if (options.audio && !chooseAudio(session, row.titleSet, row.pgc, *options.audio))
            return "title " + pgc + " has no audio track " + std::to_string(*options.audio);
        if (options.subtitle && !chooseSubtitle(session, row.titleSet, row.pgc, *options.subtitle))
            return "title " + pgc + " has no subtitle " + std::to_string(*options.subtitle);
    }
    return std::nullopt;
}

int exitCodeOf(const Session& session)
{
    // A stop is tested first, so a job that was stopped after some files had failed still gives 1.
    if (session.control.result() == kJobStopped)
        return kExitStopped;
    // A job that ran to its end still counts as failed if even one file is listed in `failures`.
    if (session.control.result() == kJobFailed || !session.failures.empty())
        return kExitFailed;
    return kExitFinished;
}

// The program state, or false after saying why there is nothing to work with.
bool loadProfilesOrSay(Session& session, const char* without)
{
    loadProgramState(session);
    // `without` completes the sentence with what the calling command cannot do, for example "there
    // is none to list".
    if (session.profiles.count > 0)
        return true;
    std::fprintf(stderr, "No profile is loaded, so %s. Please reinstall!\n", without);
    return false;
}

bool openDisc(Session& session, const std::string& disc)
{
    NoTrackLists tracks;
    return OpenDVDFolder(session, disc, tracks);
}

// The exit code of a command that ends with its options: a usage error, or
// --help answered. Empty when the command is to run.
std::optional<int> endedByOptions(const char* command, const std::optional<std::string>& error, bool help,
                                  const char* helpText)
{
    // An error takes precedence over a help request. Help that was asked for goes to standard
    // output, whereas usage errors go to standard error.
    if (error)
        return usageError(command, *error);
    if (!help)
        return std::nullopt;
    std::fputs(helpText, stdout);
    return kExitFinished;
}

int runList(int argc, char** argv)
{
    ListOptions options;
    std::optional<std::string> error = parseListing(argc, argv, options);
    if (auto ended = endedByOptions("list", error, options.help, kListHelp))
        return *ended;
    // The operands are checked before any profile or disc is loaded, so a mistyped command fails
    // at once.
    if (options.operands.size() != 1)
        return usageError("list", options.operands.empty() ? "no disc given" : "more than one disc given");
    Session session;
    // Comes before the disc is opened, because the output names in the listed rows depend on the
    // profiles.
    if (!loadProfilesOrSay(session, "the rows have no output names"))
        return kExitUsage;
    if (!openDisc(session, options.operands.front()))
        return kExitUsage;
    if (options.json)
        printTitleListJson(session);
    else
        printTitleList(session);
    return kExitFinished;
}

int runProfiles(int argc, char** argv)
{
    ListOptions options;
    std::optional<std::string> error = parseListing(argc, argv, options);
    if (auto ended = endedByOptions("profiles", error, options.help, kProfilesHelp))
        return *ended;
    if (!options.operands.empty())
        return usageError("profiles", "unexpected '" + options.operands.front() + "'");
    Session session;
    if (!loadProfilesOrSay(session, "there is none to list"))
        return kExitUsage;
    if (options.json)
        printProfilesJson(session.profiles);
    else
        printProfiles(session.profiles);
    return kExitFinished;
}

void listSkipped(const std::vector<std::string>& skipped)
{
    // Both endings follow the count: "1 file that already exists", but "2 files that already
    // exist".
    std::fprintf(stderr, "Skipping %zu file%s that already exist%s:\n", skipped.size(),
                 skipped.size() == 1 ? "" : "s", skipped.size() == 1 ? "s" : "");
    for (const std::string& file : skipped)
        std::fprintf(stderr, "  %s\n", file.c_str());
    std::fflush(stderr);
}

// The steps build on each other: the profile decides which rows the disc lists, the selection
// decides whose tracks are chosen, and the folder is needed to find files that already exist. Each
// check that fails returns before OnStart, so nothing is converted.
int runConvert(int argc, char** argv)
{
    ConvertOptions options;
    std::optional<std::string> error = parseConvert(argc, argv, options);
    if (auto ended = endedByOptions("convert", error, options.help, kConvertHelp))
        return *ended;
    Session session;
    if (!loadProfilesOrSay(session, "there is nothing to convert with"))
        return kExitUsage;
    // Must precede openDisc, since the rows listed for the disc depend on the type of the current
    // profile.
    if (options.profile) {
        std::optional<int> index = profileIndex(session.profiles, *options.profile);
        if (!index)
            return usageError("convert", "no profile '" + *options.profile + "'");
        profileChanged(session, *index);
    }
    if (!openDisc(session, options.disc))
        return kExitUsage;
    // A profile of an unknown type lists no rows to choose from: Start says
    // so by the type's name.
    if (*outputExtension(session.profiles.current().type)) {
        if (auto wrong = selectRows(session, options))
            return usageError("convert", *wrong);
        if (auto wrong = chooseTracks(session, options))
            return usageError("convert", *wrong);
    }
    if (options.threads)
        session.settings.threads = *options.threads;
    // -o wins over the saved folder, and the working folder is used only when -o is absent and no
    // folder is saved. An explicitly empty -o is passed on as it is.
    std::string folder = options.output.value_or(session.settings.outputFolder);
    if (!options.output && folder.empty())
        folder = std::filesystem::current_path().string();

    if (options.noOverwrite) {
        // Runs after the selection and with the final folder, so only rows that would really be
        // written are compared with existing files.
        std::vector<std::string> skipped = skipExistingOutputFiles(session, folder);
        if (!skipped.empty())
            listSkipped(skipped);
        // Finishes early only if skipping is what emptied the selection. A selection that was
        // empty for another reason goes on to OnStart.
        if (!skipped.empty() && selectedRows(session.titleRows).empty()) {
            std::fprintf(stderr, "Every file is there already: nothing to convert.\n");
            return kExitFinished;
        }
    }
    CliFront front(options.progress);
    NoDesktop desktop;
    session.runner.echoEngineMessages = options.verbose;
    OnStart(session, folder, false, front, desktop);
    // The outcome is read from the session, where the job leaves its result and the list of failed
    // files.
    return exitCodeOf(session);
}

} // namespace

int velmoraCliMain(int argc, char** argv)
{
    std::string command = argc > 1 ? argv[1] : "";
    // Installed before anything that may wait for a disc, so that Ctrl+C can end such a wait. The
    // text depends on the command, as it is printed only when no job is running yet.
    handleStopSignals(command == "convert" ? "You have stopped encoding the files.\n" : "Stopped.\n");
    // Static because setNoticeSink receives its address, which must stay valid beyond this
    // function.
    static UserNotices notices;
    setNoticeSink(&notices);
    dvd_input_register();
    // Shifting the arguments by one puts the command's name in argv[0], the place getopt skips as
    // the program's name.
    if (command == "list")
        return runList(argc - 1, argv + 1);
    if (command == "profiles")
        return runProfiles(argc - 1, argv + 1);
    if (command == "convert")
        return runConvert(argc - 1, argv + 1);
    if (command == "--help" || command == "-h") {
        std::fputs(kProgramHelp, stdout);
        return kExitFinished;
    }
    if (command == "--version") {
        std::printf("velmora-cli %s\n", VELMORA_VERSION);
        return kExitFinished;
    }
    // Reached without a command as well as with an unknown one; both give exit code 2.
    return usageError("", command.empty() ? "no command given" : "unknown command '" + command + "'");
}
