// Opening a disc and the title rows: one collapsed, checked root row per
// PGC ("Video[TTPP]", its time and output name) with its chapters as hidden
// children, check all and uncheck all, and the rows a job converts.
#pragma once

#include "conversion/job.h"

#include <string>
#include <vector>

struct Session;
class TrackLists;
class TreeListModel;
struct TreeNode;

// Opens a DVD-Video folder (a "/" is appended when missing) and lists it.
// A folder the reader refuses gives the message "<path> is not a valid DVD
// video folder!" and changes nothing; returns false then.
bool OpenDVDFolder(Session& session, std::string path, TrackLists& tracks);

// After the reader has opened `path`: rebuild the model (when the current
// profile's type has an output extension), list it, show the first PGC's
// tracks and mark the disc loaded.
void loadDisc(Session& session, const std::string& path, TrackLists& tracks);

// Rebuilds session.titleRows from the title model.
void fillTitleList(Session& session);

void checkAll(Session& session);
void uncheckAll(Session& session);

// What a job converts, in list order: each checked root whole, else each
// checked descendant of it as a chapter.
std::vector<JobRow> selectedRows(const TreeListModel& list);

// The root row of the longest PGC (the first of equals): the film, on most
// discs. Null without rows.
TreeNode* longestTitleRow(const Session& session);
// Checks only the longest PGC (its row and chapters), selects its row and
// shows its tracks. Nothing without rows.
void checkMainFeature(Session& session, TrackLists& tracks);
