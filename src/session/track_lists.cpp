/*
 * Shows a PGC's audio and subtitle names and stores a changed selection back into it. The two
 * halves meet in tracksShown: fillTrackLists sets it, and the change handlers write to the PGC it
 * names, dropping the change when the lookup gives null.
 */
#include "session/track_lists.h"

#include "dvd/dvdreader.h"
#include "dvd/stream_names.h"
#include "session/session.h"

namespace {

PgcEntry* shownPgc(Session& session)
{
    return session.disc.titles.pgc(session.tracksShown.titleSet, session.tracksShown.pgc);
}

} // namespace

void fillTrackLists(Session& session, TrackLists& lists, int titleSet, int pgc)
{
    DvdReader& reader = session.disc.reader;
    if (titleSet >= dvdreader_get_titleset_num(reader))
        return;
    const PgcEntry* entry = session.disc.titles.pgc(titleSet, pgc);
    // Set before the lists are refilled, so a selection change reported during the refill goes to
    // the new PGC, not the previous one.
    session.tracksShown = {titleSet, pgc};
    lists.showSubtitles(subtitleNames(reader, titleSet, pgc), entry ? entry->subtitleChoice : 0);
    lists.showAudio(audioNames(reader, titleSet, pgc), entry ? entry->audioChoice : 0);
}

void rowPressed(Session& session, TrackLists& lists, int row)
{
    if (TreeNode* node = row < 0 ? nullptr : session.titleRows.nodeAtRow(row))
        fillTrackLists(session, lists, node->titleSetIndex, node->pgcIndex);
}

void audioSelectionChanged(Session& session, int position)
{
    if (PgcEntry* pgc = shownPgc(session))
        pgc->audioChoice = position;
}

void subtitleSelectionChanged(Session& session, int position)
{
    if (PgcEntry* pgc = shownPgc(session))
        pgc->subtitleChoice = position;
}
