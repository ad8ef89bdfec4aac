/*
 * Walks the session's row tree, in which a root is a PGC and its descendants are its chapters, and
 * prints it as text or JSON. Both printers take the roots from a cursor and visit the chapters
 * below each one. The text form prints as it goes; the JSON form gathers one string and prints it
 * at the end. Labels, times and output names come from the row's record, durations from the title
 * model and stream names from the reader.
 */
#include "cli/listing.h"

#include "cli/texts.h"
#include "dvd/stream_names.h"
#include "session/session.h"
#include "session/title_rows.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string jsonNames(const std::vector<std::string>& names)
{
    std::string out = "[";
    for (size_t i = 0; i < names.size(); ++i)
        out += (i ? "," : "") + jsonString(names[i]);
    return out + "]";
}

std::vector<std::string> subtitleStreams(DvdReader& reader, int titleSet, int pgc)
{
    std::vector<std::string> names = subtitleNames(reader, titleSet, pgc);
    // Relies on subtitleNames putting that entry first even when the PGC has no subtitles, since
    // erase needs a non-empty vector.
    names.erase(names.begin()); // "None" is a choice, not a stream
    return names;
}

const std::string& cellOf(const TreeNode& node, size_t column)
{
    // Static because the function returns a reference, which must outlive the call when the column
    // is missing.
    static const std::string empty;
    if (column == 0)
        return node.record.text;
    // Columns after the first are shifted by one: with two sub-items, column 2 reads subItems[1]
    // and column 3 gives the empty string.
    return column - 1 < node.record.subItems.size() ? node.record.subItems[column - 1] : empty;
}

double durationOf(const TitleModel& titles, const TreeNode& node)
{
    const PgcEntry* pgc = titles.pgc(node.titleSetIndex, node.pgcIndex);
    if (!pgc)
        return 0;
    // Level 1 is the PGC's own row. Deeper rows are chapters, whose chapterIndex must be a valid
    // zero-based position in pgc->chapters.
    return node.level == 1 ? pgc->duration : pgc->chapters[static_cast<size_t>(node.chapterIndex)].duration;
}

// Returns the members without braces, so that callers can put their own keys before and after
// them.
std::string jsonRow(const TitleModel& titles, const TreeNode& node)
{
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.3f", durationOf(titles, node));
    return "\"label\":" + jsonString(cellOf(node, 0)) + ",\"duration\":" + duration +
           ",\"time\":" + jsonString(cellOf(node, 1)) + ",\"output\":" + jsonString(cellOf(node, 2));
}

std::string joinedNames(const std::vector<std::string>& names)
{
    std::string out;
    for (const std::string& name : names)
        out += (out.empty() ? "" : ", ") + printable(name);
    return out.empty() ? "(none)" : out;
}

// The format must hold three %s conversions, filled in the order label, time, output name.
void printRow(const char* format, const TreeNode& node)
{
    std::printf(format, printable(cellOf(node, 0)).c_str(), printable(cellOf(node, 1)).c_str(),
                printable(cellOf(node, 2)).c_str());
}

// Title sets the disc would not give: each a line on standard error.
void printWarnings(Session& session)
{
    for (const std::string& warning : dvdreader_get_warnings(session.disc.reader))
        std::fprintf(stderr, "velmora-cli: warning: %s\n", printable(warning).c_str());
}

} // namespace

void printTitleListJson(Session& session)
{
    const TreeListModel& list = session.titleRows;
    const TitleModel& titles = session.disc.titles;
    DvdReader& reader = session.disc.reader;
    // Compared by address with each root below, so at most one row gets the "longest" key; the
    // other rows leave it out.
    const TreeNode* longest = longestTitleRow(session);
    std::string out = "{\"titleSets\":[";
    // -1 means that no title set object is open yet. Roots of sets 0, 0, 1 open a group, add a
    // comma, then close the group with "]}," and open the next. This needs the roots of one title
    // set to be adjacent, or the set would appear twice.
    int openSet = -1;
    RootCursor cursor = list.firstRootCursor();
    while (!cursor.empty()) {
        TreeNode* root = list.nextRoot(cursor);
        if (root->titleSetIndex != openSet) {
            out += openSet < 0 ? "" : "]},";
            out += "{\"titleSet\":" + std::to_string(root->titleSetIndex) + ",\"pgcs\":[";
            openSet = root->titleSetIndex;
        } else {
            out += ",";
        }
        out += "{\"titleSet\":" + std::to_string(root->titleSetIndex) + ",\"pgc\":" + std::to_string(root->pgcIndex) +
               "," + jsonRow(titles, *root) + (root == longest ? ",\"longest\":true" : "") + ",\"audio\":" + jsonNames(audioNames(reader, root->titleSetIndex, root->pgcIndex)) +
               ",\"subtitles\":" + jsonNames(subtitleStreams(reader, root->titleSetIndex, root->pgcIndex)) + ",\"chapters\":[";
        // Starts afresh for each root, so that its first chapter has no comma before it.
        bool first = true;
        list.forEachDescendant(root, [&](TreeNode& chapter) {
            out += (first ? "" : ",") + std::string("{\"chapter\":") + std::to_string(chapter.chapterIndex) + "," +
                   jsonRow(titles, chapter) + "}";
            first = false;
        });
        out += "]}";
    }
    // With no roots just the outer array is closed, giving {"titleSets":[]}; otherwise the last
    // set's "pgcs" array and object are closed first. The outermost brace comes from the final
    // printf.
    out += openSet < 0 ? "]" : "]}]";
    std::vector<std::string> warnings = dvdreader_get_warnings(reader);
    if (!warnings.empty())
        out += ",\"warnings\":" + jsonNames(warnings);
    std::printf("%s}\n", out.c_str());
    printWarnings(session);
}

void printTitleList(Session& session)
{
    printWarnings(session);
    const TreeListModel& list = session.titleRows;
    DvdReader& reader = session.disc.reader;
    RootCursor cursor = list.firstRootCursor();
    while (!cursor.empty()) {
        TreeNode* root = list.nextRoot(cursor);
        printRow("%-14s %-10s %s\n", *root);
        std::printf("    Audio: %s\n    Subtitles: %s\n",
                    joinedNames(audioNames(reader, root->titleSetIndex, root->pgcIndex)).c_str(),
                    joinedNames(subtitleStreams(reader, root->titleSetIndex, root->pgcIndex)).c_str());
        // The indent of four plus a width of ten equals the root's width of fourteen, so the times
        // of chapters and PGCs line up unless a label is longer.
        list.forEachDescendant(root, [&](TreeNode& chapter) { printRow("    %-10s %-10s %s\n", chapter); });
    }
}
