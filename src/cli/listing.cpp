#include "cli/listing.h"

#include "dvd/stream_names.h"
#include "session/session.h"
#include "session/title_rows.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Length of the well-formed UTF-8 sequence at `at`, 0 when there is none.
size_t utf8SequenceAt(const std::string& text, size_t at)
{
    unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                   : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80)
            return 0;
    // No overlong forms, surrogates or code points beyond U+10FFFF.
    unsigned char second = length > 1 ? static_cast<unsigned char>(text[at + 1]) : 0x80;
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second > 0x8F))
        return 0;
    return length;
}

void appendEscape(std::string& out, unsigned char c)
{
    char esc[8];
    std::snprintf(esc, sizeof esc, "\\u%04x", c);
    out += esc;
}

// Names from the disc need not be UTF-8: a byte that is not part of a
// well-formed sequence is written as the character of that number, so the
// listing stays valid JSON.
std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length = utf8SequenceAt(text, i);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || length == 0) {
            appendEscape(out, c);
            length = 1;
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    return out + "\"";
}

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
    names.erase(names.begin()); // "None" is a choice, not a stream
    return names;
}

const std::string& cellOf(const TreeNode& node, size_t column)
{
    static const std::string empty;
    if (column == 0)
        return node.record.text;
    return column - 1 < node.record.subItems.size() ? node.record.subItems[column - 1] : empty;
}

double durationOf(const TitleModel& titles, const TreeNode& node)
{
    const PgcEntry* pgc = titles.pgc(node.titleSetIndex, node.pgcIndex);
    if (!pgc)
        return 0;
    return node.level == 1 ? pgc->duration : pgc->chapters[static_cast<size_t>(node.chapterIndex)].duration;
}

std::string jsonRow(const TitleModel& titles, const TreeNode& node)
{
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.3f", durationOf(titles, node));
    return "\"label\":" + jsonString(cellOf(node, 0)) + ",\"duration\":" + duration +
           ",\"time\":" + jsonString(cellOf(node, 1)) + ",\"output\":" + jsonString(cellOf(node, 2));
}

// A disc's bytes for a terminal: a control byte would move the cursor or
// change the colours, so it shows as "?".
std::string printable(std::string text)
{
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return text;
}

std::string joinedNames(const std::vector<std::string>& names)
{
    std::string out;
    for (const std::string& name : names)
        out += (out.empty() ? "" : ", ") + printable(name);
    return out.empty() ? "(none)" : out;
}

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
    const TreeNode* longest = longestTitleRow(session);
    std::string out = "{\"titleSets\":[";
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
        bool first = true;
        list.forEachDescendant(root, [&](TreeNode& chapter) {
            out += (first ? "" : ",") + std::string("{\"chapter\":") + std::to_string(chapter.chapterIndex) + "," +
                   jsonRow(titles, chapter) + "}";
            first = false;
        });
        out += "]}";
    }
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
        list.forEachDescendant(root, [&](TreeNode& chapter) { printRow("    %-10s %-10s %s\n", chapter); });
    }
}
