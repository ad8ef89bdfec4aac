/*
 * Opens a disc, turns its title model into a two-level list of rows, and reads the ticks back as
 * the rows of a job. OpenDVDFolder passes on to loadDisc once the reader has accepted the path,
 * and loadDisc fills the model, the rows and the track lists in that order. Each node carries its
 * title set, PGC and chapter numbers, so later steps find the model entry from the node and not
 * from its label.
 */
#include "session/title_rows.h"

#include "controls/tree_list_model.h"
#include "conversion/output_file.h"
#include "dvd/dvdreader.h"
#include "platform/notice.h"
#include "platform/trace.h"
#include "session/rename.h"
#include "session/session.h"
#include "session/track_lists.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

RowRecord rowRecord(std::string label, double duration, const char* baseName, const char* extension, int image)
{
    RowRecord record;
    record.text = std::move(label);
    record.subItems = {formatDuration(duration), std::string(baseName) + extension};
    record.isChecked = 1;
    record.imageIndex = image;
    return record;
}

void tagNode(TreeNode* node, int titleSet, int pgc, int chapter, int level)
{
    node->titleSetIndex = titleSet;
    node->pgcIndex = pgc;
    // -1 marks a title row. Chapters count from 0 here, while their labels count from 1.
    node->chapterIndex = chapter;
    node->level = level;
}

} // namespace

void fillTitleList(Session& session)
{
    TreeListModel& list = session.titleRows;
    list.deleteAll();
    // The reader's count is capped before it is used to index the model's entries.
    int count = std::min(dvdreader_get_titleset_num(session.disc.reader), kMaxTitleSets);
    for (int i = 0; i < count; ++i) {
        const TitleSetEntry& ts = session.disc.titles.entries[static_cast<size_t>(i)];
        for (int j = 0; j < ts.pgcCount(); ++j) {
            const PgcEntry& pgc = ts.pgcs[static_cast<size_t>(j)];
            char label[32];
            // Title set 0 and PGC 2 give "Video[0002]", both counted from 0.
            std::snprintf(label, sizeof label, "%s%02d%02d%s", "Video[", i, j, "]");
            TreeNode* root = list.insertRoot(rowRecord(label, pgc.duration, pgc.baseName, ts.extension, kImageTitleRow));
            tagNode(root, i, j, -1, 1);
            for (int k = 0; k < pgc.chapterCount(); ++k) {
                const ChapterEntry& chapter = pgc.chapters[static_cast<size_t>(k)];
                std::snprintf(label, sizeof label, "Chapter[%02d]", k + 1);
                TreeNode* child = list.insertChild(
                    root, rowRecord(label, chapter.duration, chapter.baseName, ts.extension, kImageChapterRow));
                tagNode(child, i, j, k, 2);
            }
        }
    }
}

void loadDisc(Session& session, const std::string& path, TrackLists& tracks)
{
    OpenedDisc& disc = session.disc;
    dvdreader_get_all_variable(disc.reader, disc.pgcCountTable, disc.readerNumbers);
    const char* extension = outputExtension(session.profiles.current().type);
    size_t nameBytes = maxFileNameBytes(session.settings.outputFolder);
    // The base name may use what the extension leaves of the name limit: 255 bytes less a 4-byte
    // extension is 251. The min stops the unsigned subtraction from wrapping round when the
    // extension is longer than the limit.
    if (*extension)
        buildTitleModel(disc, path, extension, nameBytes - std::min(nameBytes, std::strlen(extension)));
    fillTitleList(session);
    // Reset first because fillTrackLists returns early when the reader has no title set 0. The
    // previous disc's PGC would otherwise still count as shown.
    session.tracksShown = {};
    fillTrackLists(session, tracks, 0, 0);
    disc.loaded = 1;
}

bool OpenDVDFolder(Session& session, std::string path, TrackLists& tracks)
{
    traceLine(2, "OpenDVDFolder start!");
    // The empty test must come first, since back() on an empty string is undefined.
    if (path.empty() || path.back() != '/')
        path += '/';
    if (dvdreader_dvd_open(session.disc.reader, path.data(), 0, 0) != 0) {
        showNotice(path + " is not a valid DVD video folder!", NoticeIcon::Information);
        return false;
    }
    session.disc.path = path;
    loadDisc(session, path, tracks);
    return true;
}

void checkAll(Session& session)
{
    session.titleRows.setAllChecks(1);
}

void uncheckAll(Session& session)
{
    session.titleRows.setAllChecks(0);
}

std::vector<JobRow> selectedRows(const TreeListModel& list)
{
    std::vector<JobRow> rows;
    RootCursor cursor = list.firstRootCursor();
    while (!cursor.empty()) {
        TreeNode* root = list.nextRoot(cursor);
        // A ticked title stands for all its chapters, so they are not visited and cannot be
        // converted twice. If PGC 1 of title set 0 is unticked but its first and third chapters
        // are ticked, the rows are {0, 1, 0} and {0, 1, 2}.
        if (root->record.isChecked) {
            rows.push_back({root->titleSetIndex, root->pgcIndex, -1});
            continue;
        }
        list.forEachDescendant(root, [&](const TreeNode& node) {
            if (node.record.isChecked)
                rows.push_back({node.titleSetIndex, node.pgcIndex, node.chapterIndex});
        });
    }
    return rows;
}

TreeNode* longestTitleRow(const Session& session)
{
    TreeNode* longest = nullptr;
    // Starting below zero lets a PGC of zero length still be chosen when there is nothing longer.
    double longestSeconds = -1;
    RootCursor cursor = session.titleRows.firstRootCursor();
    while (!cursor.empty()) {
        TreeNode* root = session.titleRows.nextRoot(cursor);
        const PgcEntry* pgc = session.disc.titles.pgc(root->titleSetIndex, root->pgcIndex);
        if (pgc && pgc->duration > longestSeconds) {
            longest = root;
            longestSeconds = pgc->duration;
        }
    }
    return longest;
}

void checkMainFeature(Session& session, TrackLists& tracks)
{
    TreeNode* longest = longestTitleRow(session);
    if (!longest)
        return;
    TreeListModel& list = session.titleRows;
    // A press toggles the box, so everything is unticked first to make the press below tick the
    // row.
    list.setAllChecks(0);
    int row = list.rowOfNode(longest);
    list.pressCheckBox(row);
    list.selectRow(row);
    fillTrackLists(session, tracks, longest->titleSetIndex, longest->pgcIndex);
}
