#include "cli/progress.h"

#include "cli/texts.h"
#include "conversion/engine_runner.h"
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
    if (row.chapter < 0)
        return pgc->duration;
    return row.chapter < pgc->chapterCount() ? pgc->chapters[static_cast<size_t>(row.chapter)].duration : 0;
}

// The share of the file written, in whole percent below 100 until it is whole.
int filePercent(double encoded, double length)
{
    if (length <= 0)
        return 0;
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
    jobPercent_ = percent;
}

void CliProgressView::showStatus(const std::string&)
{
    size_t row = static_cast<size_t>(job_.totals.doneCount);
    if (row >= job_.rows.size())
        return;
    closeRowsBefore(row);
    show(snapshot(row, job_.runner.encodedSeconds()), false);
    openRowShown_ = true;
}

void CliProgressView::endProgress(int)
{
    closeRowsBefore(job_.rows.size());
    std::fflush(messages_);
    ended_();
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
    s.elapsed = std::chrono::duration<double>(Clock::now() - started_).count();
    s.left = jobTimeLeft(s.elapsed, jobPercent_);
    return s;
}

// A row whose run neither failed nor was cut by a Stop has made its file
// whole: its last line says so.
void CliProgressView::closeRowsBefore(size_t row)
{
    if (row <= openRow_)
        return;
    bool whole = job_.failures.size() == failuresBefore_ && job_.cutShort.path.empty();
    if (openRowShown_ && whole) {
        Snapshot s = snapshot(openRow_, 0);
        s.encoded = s.length;
        s.percent = 100;
        s.left.reset();
        show(s, true);
    } else if (openRowShown_ && terminal_ && format_ == ProgressFormat::Text) {
        std::fputc('\n', messages_); // the updating line stays as it was
    }
    openRow_ = row;
    openRowShown_ = false;
    failuresBefore_ = job_.failures.size();
}

void CliProgressView::show(const Snapshot& s, bool last)
{
    std::string row = std::to_string(s.row + 1), rows = std::to_string(job_.rows.size());
    if (format_ == ProgressFormat::Json) {
        std::printf("{\"file\":%s,\"row\":%s,\"rows\":%s,\"percent\":%d,\"encoded\":%s,\"elapsed\":%s,\"left\":%s}\n",
                    jsonString(s.file).c_str(), row.c_str(), rows.c_str(), s.percent, number(s.encoded).c_str(),
                    number(s.elapsed).c_str(), s.left ? number(*s.left).c_str() : "null");
        std::fflush(stdout);
        return;
    }
    auto now = Clock::now();
    if (!terminal_ && !last && now - lastLine_ < kPlainLineEvery)
        return;
    lastLine_ = now;
    std::string name = printable(std::filesystem::path(s.file).filename().string());
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", s.percent);
    std::string line = "[" + row + "/" + rows + "] " + name + " " + percent + "  " +
                       formatDuration(s.encoded) + " / " + formatDuration(s.length) +
                       "    Elapsed Time: " + formatDuration(s.elapsed) +
                       (s.left ? "    Left: " + formatDuration(*s.left) : "");
    if (terminal_)
        std::fprintf(messages_, "\r%s\033[K%s", line.c_str(), last ? "\n" : "");
    else
        std::fprintf(messages_, "%s\n", line.c_str());
    std::fflush(messages_);
}
