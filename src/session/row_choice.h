// Rows and tracks named by number, for a front end that has no list to
// click (velmora-cli): each goes through the same model and session calls
// a press in the window makes, so a rule the window follows holds here too.
// Rows are addressed by title set and PGC (0-based) and a chapter counted
// from 1, as the rows show it. User-interface thread (the command line's
// main thread).
#pragma once

struct JobRow;
struct Session;
struct TreeNode;

// The root row of PGC `pgc` in title set `titleSet`; null when the list has none.
TreeNode* titleRowOf(const Session& session, int titleSet, int pgc);

// Ticks a title row as a press on its box does (its chapters with it),
// unless it is ticked already. False for a row the list lacks.
bool checkTitleRow(Session& session, int titleSet, int pgc);
// Shows the PGC's chapters and ticks chapter `chapter` (from 1) as a press
// on its box does, which unticks the title row, unless it is ticked
// already. False for a row the list lacks.
bool checkChapterRow(Session& session, int titleSet, int pgc, int chapter);
// Unticks the row a job would convert (a title row with its chapters), as
// a press on its box does; the job's other rows stay as they are.
void uncheckJobRow(Session& session, const JobRow& row);

// Presses the PGC's title row and picks `position` in its Audio Track (or
// Subtitle, "None" first) list, as the window's list does. False, and
// nothing stored, when the list has no such position.
bool chooseAudio(Session& session, int titleSet, int pgc, int position);
bool chooseSubtitle(Session& session, int titleSet, int pgc, int position);
