/*
 * Turns the worker's calls into progress lines. showPercent just stores the job's percentage;
 * showStatus then takes a snapshot of the job and prints either the running file's line or the
 * job's line. rowDone closes a file and endProgress closes the display. Text lines pass through
 * write, which limits their rate and tracks whether a line is still open; JSON goes straight to
 * standard output. The view's fields have no lock, so the calls must not overlap.
 */
#include "cli/progress.h"

#include "cli/texts.h"
#include "conversion/job_progress.h"
#include "dvd/title_model.h"

#include <algorithm>
#include <filesystem>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPlainLineEvery = std::chrono::seconds(5);

double rowLength(const TitleModel& titles, const JobRow& row)
{
    const PgcEntry* pgc = titles.pgc(row.titleSet, row.pgc);
    if (!pgc)
        return 0;
    // A negative chapter stands for the whole PGC. An unknown PGC or chapter gives length 0, which
    // filePercent shows as 0 %.
    if (row.chapter < 0)
        return pgc->duration;
    return row.chapter < pgc->chapterCount() ? pgc->chapters[static_cast<size_t>(row.chapter)].duration : 0;
}

// The share of the file written, in whole percent below 100 until it is whole.
int filePercent(double encoded, double length)
{
    if (length <= 0)
        return 0;
    // 12 of 27 seconds gives 44. An encoded time slightly past the length, such as 27.3 of 27,
    // would give 101 and is held at 99; rowDone alone sets 100.
    return std::clamp(static_cast<int>(encoded * 100 / length), 0, 99);
}

std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

} // namespace

CliProgressView::CliProgressView(const Job& job, ProgressFormat format, std::FILE* messages,
                                 std::function<void()> ended)
    : job_(job), format_(format), messages_(messages), ended_(std::move(ended)),
      terminal_(isatty(fileno(messages)) != 0)
{
}

void CliProgressView::showPercent(int percent, const std::string&)
{
    // Kept for the next line printed: the job line shows it, and left() derives the remaining time
    // from it.
    jobPercent_ = percent;
}

void CliProgressView::showStatus(const std::string&)
{
    // One snapshot serves the whole report, so the lane count and the running rows belong to the
    // same moment.
    JobSnapshot now = job_.progress.snapshot();
    if (now.lanes > 1)
        showJob(now);
    else if (!now.running.empty())
        show(snapshot(now.running.front().row, now.running.front().encodedSeconds), false);
}

// A file made whole ends with its line at 100 %; the last line of one that
// was not stays as it was.
void CliProgressView::rowDone(size_t row, bool whole)
{
    if (whole) {
        Snapshot s = snapshot(row, 0);
        // The snapshot was taken with 0 encoded seconds; a whole file shows its full length
        // instead, and no time left.
        s.encoded = s.length;
        s.percent = 100;
        s.left.reset();
        show(s, true);
    } else if (lineOpen_ && job_.progress.snapshot().lanes == 1) {
        // Moves off the open line so that the next file does not overwrite it. With several lanes
        // that line belongs to the job and goes on being updated.
        std::fputc('\n', messages_);
        lineOpen_ = false;
    }
}

void CliProgressView::endProgress(int)
{
    if (lineOpen_)
        std::fputc('\n', messages_);
    lineOpen_ = false;
    std::fflush(messages_);
    // Called last, after the flush, so nothing from this view follows whatever the callback
    // prints. The callback must not be empty.
    ended_();
}

double CliProgressView::elapsed() const
{
    return std::chrono::duration<double>(Clock::now() - started_).count();
}

std::optional<double> CliProgressView::left() const
{
    return jobTimeLeft(elapsed(), jobPercent_);
}

CliProgressView::Snapshot CliProgressView::snapshot(size_t row, double encoded) const
{
    Snapshot s;
    s.row = row;
    s.file = outputPathOf(job_.disc.titles, job_.outputFolder, job_.rows[row].titleSet, job_.rows[row].pgc,
                          job_.rows[row].chapter);
    s.length = rowLength(job_.disc.titles, job_.rows[row]);
    s.encoded = encoded;
    s.percent = filePercent(encoded, s.length);
    s.elapsed = elapsed();
    s.left = left();
    return s;
}

void CliProgressView::show(const Snapshot& s, bool last)
{
    // Rows count from 0 inside and from 1 in the output: index 1 of three rows shows as 2/3.
    std::string row = std::to_string(s.row + 1), rows = std::to_string(job_.rows.size());
    if (format_ == ProgressFormat::Json) {
        std::printf("{\"file\":%s,\"row\":%s,\"rows\":%s,\"percent\":%d,\"encoded\":%s,\"elapsed\":%s,\"left\":%s}\n",
                    jsonString(s.file).c_str(), row.c_str(), rows.c_str(), s.percent, number(s.encoded).c_str(),
                    number(s.elapsed).c_str(), s.left ? number(*s.left).c_str() : "null");
        // Flushed for each object, because output to a pipe is otherwise held back in a buffer and
        // a front end would see it late.
        std::fflush(stdout);
        return;
    }
    std::string name = printable(std::filesystem::path(s.file).filename().string());
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", s.percent);
    write("[" + row + "/" + rows + "] " + name + " " + percent + "  " + formatDuration(s.encoded) + " / " +
              formatDuration(s.length) + "    Elapsed Time: " + formatDuration(s.elapsed) +
              (s.left ? "    Left: " + formatDuration(*s.left) : ""),
          last);
}

void CliProgressView::showJob(const JobSnapshot& now)
{
    // JSON has no line for the job as a whole; each running row gets its own object.
    if (format_ == ProgressFormat::Json) {
        for (const RunningRow& r : now.running)
            show(snapshot(r.row, r.encodedSeconds), false);
        return;
    }
    if (now.running.empty())
        return;
    size_t files = now.running.size();
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", jobPercent_);
    std::optional<double> timeLeft = left();
    write("Writing " + std::to_string(files) + (files == 1 ? " file, " : " files, ") +
              std::to_string(now.doneCount) + " of " + std::to_string(job_.rows.size()) + " done " + percent + "  " +
              formatDuration(now.encodedSeconds) + " / " + formatDuration(now.selectedSeconds) +
              "    Elapsed Time: " + formatDuration(elapsed()) +
              (timeLeft ? "    Left: " + formatDuration(*timeLeft) : ""),
          false);
}

void CliProgressView::write(const std::string& line, bool last)
{
    auto now = Clock::now();
    // Away from a terminal, a report 3 seconds after the last printed line is dropped and one
    // after 5 seconds is printed. A file's last line is printed regardless, and it too restarts
    // the interval.
    if (!terminal_ && !last && now - lastLine_ < kPlainLineEvery)
        return;
    lastLine_ = now;
    // The carriage return goes back to the start of the line, and the escape sequence clears what
    // a longer earlier line left behind.
    if (terminal_)
        std::fprintf(messages_, "\r%s\033[K%s", line.c_str(), last ? "\n" : "");
    else
        std::fprintf(messages_, "%s\n", line.c_str());
    // Just a terminal line without its newline counts as open; rowDone and endProgress use this to
    // decide whether to end it.
    lineOpen_ = terminal_ && !last;
    std::fflush(messages_);
}
