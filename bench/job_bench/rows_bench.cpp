/*
 * Times velmora-cli jobs made of chapter rows, run side by side against one at a time.
 * compareRowJobs takes the options parsed from the command line, authors both discs before
 * anything is timed, then runs two comparisons: a few long chapters, which show the gain from
 * running together, and many short ones, which show the cost of a row itself. Both describe their
 * jobs as JobRun lists and leave the running to convert, which returns medians in the order of
 * that list. The goals are just printed and do not change the exit code.
 */
#include "rows_bench.h"

#include "engine/run_hooks.h"
#include "measure.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using bench::Cost;
using bench::median;

constexpr int kFiveChapterFrames = 900; // 30 s each
// Also the divisor for the cost per row in compareShortChapters.
constexpr int kShortChapters = 99;
constexpr int kShortChapterFrames = 30; // 1 s each

// The name decides whether a disc already in the work folder is reused, so a different chapter
// count or length needs a new name or an emptied folder.
discs::Disc chapterDisc(const char* name, int chapters, int frames)
{
    discs::TitleSet set{discs::Standard::Ntsc, false, {{discs::AudioCodec::Ac3, 2, 440, "en"}}, {}, {}};
    discs::Title title;
    for (int k = 0; k < chapters; ++k)
        title.chapters.push_back({frames});
    set.titles.push_back(title);
    return discs::Disc{name, {set}};
}

// The two medians are taken separately and may come from different rounds.
struct Medians {
    double wall = 0, cpu = 0;
};

// One velmora-cli job: `rows` (the chapters' or the whole title's
// arguments) of `disc` with `profile` on `threads`.
struct JobRun {
    // Passed on as they are after the common options, so chapter lists and a whole title go
    // through the same code.
    std::vector<std::string> rows;
    int threads = 1;
    fs::path output;
};

// Each job `rounds` times, in turn, so that what else the machine does
// weighs on all of them alike; the medians, by job.
std::vector<Medians> convert(const std::string& disc, const std::string& profile, const std::vector<JobRun>& jobs,
                             int rounds)
{
    // Indexed by job, then by round. rounds must be at least 1, since bench::median reads an
    // element even of an empty list. With an even number it takes the upper of the middle two: the
    // third smallest of four.
    std::vector<std::vector<double>> wall(jobs.size()), cpu(jobs.size());
    for (int round = 0; round < rounds; ++round)
        for (size_t j = 0; j < jobs.size(); ++j) {
            std::vector<std::string> args{"convert",  disc, "--profile", profile, "--threads",
                                          std::to_string(jobs[j].threads), "--output", jobs[j].output.string()};
            args.insert(args.end(), jobs[j].rows.begin(), jobs[j].rows.end());
            Cost c = bench::runVelmoraCli(args);
            wall[j].push_back(c.wall);
            cpu[j].push_back(c.cpu);
        }
    std::vector<Medians> medians;
    for (size_t j = 0; j < jobs.size(); ++j)
        medians.push_back({median(wall[j]), median(cpu[j])});
    return medians;
}

std::vector<std::string> chapterRows(int chapters)
{
    std::vector<std::string> rows;
    // Chapters count from 1, unlike the title set and title before them: two chapters give
    // --chapter 0:0:1 --chapter 0:0:2.
    for (int k = 1; k <= chapters; ++k) {
        rows.push_back("--chapter");
        rows.push_back("0:0:" + std::to_string(k));
    }
    return rows;
}

void printJob(const char* what, const Medians& m)
{
    std::printf("    %-22s wall %7.3f s  cpu %7.3f s\n", what, m.wall, m.cpu);
}

struct ProfileGoal {
    const char* profile;
    double goal; // wall time side by side over one at a time; 0: none set
};

void compareFiveChapters(const std::string& disc, const RowsBenchOptions& o)
{
    const ProfileGoal profiles[] = {{"MP3 128 kbit/s", 0.3},
                                    {"M4A 128 kbit/s", 0.3},
                                    {"Zune MPEG-4 320x240", 0.6},
                                    {"Zune H.264 320x240", 0}};
    std::printf("five chapters of 30 s, %d rounds, medians\n", o.rounds);
    for (const ProfileGoal& p : profiles) {
        // The slash in "MP3 128 kbit/s" acts as a path separator here and gives a folder "s"
        // inside "MP3 128 kbit".
        fs::path out = o.work / "rows_out" / p.profile;
        // The same five rows in both jobs, so the thread count is the one difference. Separate
        // output folders keep their files apart.
        std::vector<Medians> m = convert(
            disc, p.profile, {{chapterRows(5), 1, out / "one"}, {chapterRows(5), o.threads, out / "side"}}, o.rounds);
        const Medians &one = m[0], &side = m[1];
        // Below 1 means side by side is faster: 4 s against 10 s is 0.40, which misses a goal of
        // 0.3 and meets one of 0.6.
        double ratio = side.wall / one.wall;
        std::printf("  %s\n", p.profile);
        printJob("one at a time", one);
        printJob("side by side", side);
        if (p.goal > 0)
            std::printf("    side by side / one at a time: %.2fx (goal <= %.1fx: %s)\n", ratio, p.goal,
                        ratio <= p.goal ? "met" : "NOT met");
        else
            std::printf("    side by side / one at a time: %.2fx\n", ratio);
    }
}

void compareShortChapters(const std::string& disc, const RowsBenchOptions& o)
{
    const char* profile = "MP3 128 kbit/s";
    fs::path out = o.work / "rows_out" / "short";
    std::printf("%d chapters of 1 s, \"%s\", %d rounds, medians\n", kShortChapters, profile, o.rounds);
    std::vector<Medians> m = convert(disc, profile,
                                     {{{"--title", "0:0"}, 1, out / "title"},
                                      {chapterRows(kShortChapters), 1, out / "one"},
                                      {chapterRows(kShortChapters), o.threads, out / "side"}},
                                     o.rounds);
    const Medians &title = m[0], &one = m[1], &side = m[2];
    printJob("whole title, one row", title);
    printJob("one at a time", one);
    printJob("side by side", side);
    // Title and chapters hold the same material and both run on one thread, so the encoding
    // largely cancels out and the rest is the cost of the rows. With 5.97 s against 3.00 s, 2.97 s
    // / 99 is 30 ms a row, within the goal.
    double perRow = (one.wall - title.wall) / kShortChapters;
    std::printf("    per row beyond the encoding: wall %.1f ms, cpu %.1f ms one at a time (goal <= 50 ms: %s); "
                "cpu %.1f ms side by side\n",
                perRow * 1000, (one.cpu - title.cpu) / kShortChapters * 1000, perRow <= 0.05 ? "met" : "NOT met",
                (side.cpu - title.cpu) / kShortChapters * 1000);
    std::printf("    side by side / one at a time: %.2fx\n", side.wall / one.wall);
}

} // namespace

std::optional<RowsBenchOptions> parseRowsBenchOptions(const std::vector<std::string>& args)
{
    RowsBenchOptions o;
    o.work = fs::path(VELMORA_BINARY_DIR) / "bench" / "job_bench.work";
    // Starts at 1 because args[0] is --rows itself.
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An option without a value fails this test and, because of its dash, ends in the refusal
        // below. atoi gives 0 for text that is no number, which the check for less than 1 turns
        // away.
        if ((a == "--threads" || a == "--rounds") && i + 1 < args.size()) {
            int n = std::atoi(args[++i].c_str());
            if (n < 1)
                return std::nullopt;
            (a == "--threads" ? o.threads : o.rounds) = n;
        } else if (!a.empty() && a[0] != '-') {
            // Given several folders, the last one counts.
            o.work = a;
        } else {
            return std::nullopt;
        }
    }
    return o;
}

int compareRowJobs(const RowsBenchOptions& options)
{
    RowsBenchOptions o = options;
    // The command line cannot ask for 0, as the parser refuses it; here it stands for the
    // automatic count.
    if (o.threads == 0)
        o.threads = engine_automatic_threads();
    std::string five = bench::authoredDisc(chapterDisc("bench_five_chapters", 5, kFiveChapterFrames), o.work);
    std::string short99 =
        bench::authoredDisc(chapterDisc("bench_99_chapters", kShortChapters, kShortChapterFrames), o.work);
    if (five.empty() || short99.empty())
        return 1;
    std::printf("side by side with --threads %d (this machine: %d online processors, automatic count %d)\n",
                o.threads, static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)), engine_automatic_threads());
    compareFiveChapters(five, o);
    compareShortChapters(short99, o);
    return 0;
}
