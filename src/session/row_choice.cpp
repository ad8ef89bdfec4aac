/*
 * Makes the choices a user makes with the mouse, for callers that name a title set, PGC and
 * chapter instead of a row. Each call finds the title's row and then goes through the list's and
 * session's own press and selection handlers, so their state changes as it would from the window.
 * CapturedLists takes the window's place and keeps the track names a press shows, which choose()
 * needs to check a position.
 */
#include "session/row_choice.h"

#include "controls/tree_list_model.h"
#include "conversion/job.h"
#include "session/session.h"
#include "session/track_lists.h"

#include <string>
#include <vector>

namespace {

// The two lists the window would show.
struct TrackNames {
    std::vector<std::string> subtitles;
    std::vector<std::string> audio;
};

// The selected position that comes with each list is ignored. A list the press does not show stays
// empty, so choose() refuses any position in it.
class CapturedLists : public TrackLists {
public:
    void showSubtitles(const std::vector<std::string>& names, int) override { names_.subtitles = names; }
    void showAudio(const std::vector<std::string>& names, int) override { names_.audio = names; }
    const TrackNames& names() const { return names_; }

private:
    TrackNames names_;
};

// The press on a title row that makes the window show its PGC's lists.
bool pressTitleRow(Session& session, int titleSet, int pgc, CapturedLists& lists)
{
    TreeNode* root = titleRowOf(session, titleSet, pgc);
    if (!root)
        return false;
    int row = session.titleRows.rowOfNode(root);
    // The row is selected before the press is reported, the state in which the handler finds a row
    // the user clicked.
    session.titleRows.selectRow(row);
    rowPressed(session, lists, row);
    return true;
}

// The press on a row's box that gives it `checked`; a chapter row (from
// 0, -1 for the title row) is shown first, as the user would open it.
bool setRowCheck(Session& session, int titleSet, int pgc, int chapter, bool checked)
{
    TreeListModel& list = session.titleRows;
    TreeNode* node = titleRowOf(session, titleSet, pgc);
    // The cast keeps the comparison signed. Without it the title row's -1 would turn into a huge
    // number and be refused.
    if (!node || chapter >= static_cast<int>(node->children.size()))
        return false;
    if (chapter >= 0) {
        list.expandNode(node, list.rowOfNode(node));
        node = node->children[static_cast<size_t>(chapter)].get();
    }
    // A press flips the box, so it is made only when the state differs; asking twice for the same
    // state changes nothing the second time.
    if ((node->record.isChecked != 0) != checked)
        list.pressCheckBox(list.rowOfNode(node));
    return true;
}

using SelectionChanged = void (*)(Session&, int);

// `list` picks which captured names limit the position, and `changed` is the matching handler.
// That handler is given no title, so the press on the title row has to come first. A refused
// position still leaves that row selected.
bool choose(Session& session, int titleSet, int pgc, int position, std::vector<std::string> TrackNames::*list,
            SelectionChanged changed)
{
    CapturedLists lists;
    if (!pressTitleRow(session, titleSet, pgc, lists))
        return false;
    if (position < 0 || position >= static_cast<int>((lists.names().*list).size()))
        return false;
    changed(session, position);
    return true;
}

} // namespace

TreeNode* titleRowOf(const Session& session, int titleSet, int pgc)
{
    const TreeListModel& list = session.titleRows;
    RootCursor cursor = list.firstRootCursor();
    while (!cursor.empty()) {
        TreeNode* root = list.nextRoot(cursor);
        // Only title rows are compared; chapter rows are reached through their title's children.
        if (root->titleSetIndex == titleSet && root->pgcIndex == pgc)
            return root;
    }
    return nullptr;
}

bool checkTitleRow(Session& session, int titleSet, int pgc)
{
    return setRowCheck(session, titleSet, pgc, -1, true);
}

bool checkChapterRow(Session& session, int titleSet, int pgc, int chapter)
{
    // Chapters count from 1 here and from 0 below: chapter 3 is child 2. Chapter 0 is refused, as
    // it would become -1 and check the whole title.
    return chapter >= 1 && setRowCheck(session, titleSet, pgc, chapter - 1, true);
}

void uncheckJobRow(Session& session, const JobRow& row)
{
    // The job row already counts chapters from 0, with -1 for the title, so it passes unchanged. A
    // row no longer in the list is ignored.
    setRowCheck(session, row.titleSet, row.pgc, row.chapter, false);
}

bool chooseAudio(Session& session, int titleSet, int pgc, int position)
{
    return choose(session, titleSet, pgc, position, &TrackNames::audio, audioSelectionChanged);
}

bool chooseSubtitle(Session& session, int titleSet, int pgc, int position)
{
    return choose(session, titleSet, pgc, position, &TrackNames::subtitles, subtitleSelectionChanged);
}
