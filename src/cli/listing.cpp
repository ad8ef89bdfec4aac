#include "cli/listing.h"

#include "controls/tree_list_model.h"
#include "dvd/title_model.h"
#include "dvd/track_choice.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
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

std::vector<std::string> subtitleStreams(int titleSet, int pgc)
{
    std::vector<std::string> names = subtitleNames(titleSet, pgc);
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

double durationOf(const TreeNode& node)
{
    const PgcEntry* pgc = titleModel.pgc(node.titleSetIndex, node.pgcIndex);
    if (!pgc)
        return 0;
    return node.level == 1 ? pgc->duration : pgc->chapters[static_cast<size_t>(node.chapterIndex)].duration;
}

std::string jsonRow(const TreeNode& node)
{
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.3f", durationOf(node));
    return "\"label\":" + jsonString(cellOf(node, 0)) + ",\"duration\":" + duration +
           ",\"time\":" + jsonString(cellOf(node, 1)) + ",\"output\":" + jsonString(cellOf(node, 2));
}

} // namespace

void printTitleListJson(const TreeListModel& list)
{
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
               "," + jsonRow(*root) + ",\"audio\":" + jsonNames(audioNames(root->titleSetIndex, root->pgcIndex)) +
               ",\"subtitles\":" + jsonNames(subtitleStreams(root->titleSetIndex, root->pgcIndex)) + ",\"chapters\":[";
        bool first = true;
        list.forEachDescendant(root, [&](TreeNode& chapter) {
            out += (first ? "" : ",") + std::string("{\"chapter\":") + std::to_string(chapter.chapterIndex) + "," +
                   jsonRow(chapter) + "}";
            first = false;
        });
        out += "]}";
    }
    out += openSet < 0 ? "]}" : "]}]}";
    std::printf("%s\n", out.c_str());
}

void printTitleList(const TreeListModel& list)
{
    RootCursor cursor = list.firstRootCursor();
    while (!cursor.empty()) {
        TreeNode* root = list.nextRoot(cursor);
        std::printf("%-14s %-10s %s\n", cellOf(*root, 0).c_str(), cellOf(*root, 1).c_str(), cellOf(*root, 2).c_str());
        std::string audio, subtitles;
        for (const std::string& name : audioNames(root->titleSetIndex, root->pgcIndex))
            audio += (audio.empty() ? "" : ", ") + name;
        for (const std::string& name : subtitleStreams(root->titleSetIndex, root->pgcIndex))
            subtitles += (subtitles.empty() ? "" : ", ") + name;
        std::printf("    Audio: %s\n    Subtitles: %s\n", audio.empty() ? "(none)" : audio.c_str(),
                    subtitles.empty() ? "(none)" : subtitles.c_str());
        list.forEachDescendant(root, [&](TreeNode& chapter) {
            std::printf("    %-10s %-10s %s\n", cellOf(chapter, 0).c_str(), cellOf(chapter, 1).c_str(),
                        cellOf(chapter, 2).c_str());
        });
    }
}
