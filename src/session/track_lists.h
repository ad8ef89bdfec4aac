// The audio and subtitle choice of each PGC: the two lists the main window
// shows for the PGC of the last pressed row (the first PGC when a disc has
// just opened), and storing a changed selection into the PGC the lists
// show, whatever row is selected by then. A chapter row uses, and changes,
// the choice of its PGC.
#pragma once

#include <string>
#include <vector>

struct Session;

// The PGC whose tracks the lists show; -1 before any.
struct ShownTracks {
    int titleSet = -1;
    int pgc = -1;
};

// The two drop-down lists, as the window (or a test) shows them.
class TrackLists {
public:
    virtual ~TrackLists() = default;
    // Replaces the list's entries and selects position `selected`.
    virtual void showSubtitles(const std::vector<std::string>& names, int selected) = 0;
    virtual void showAudio(const std::vector<std::string>& names, int selected) = 0;
};

// Subtitle list: "None" then the PGC's subtitle streams; Audio Track list:
// its audio streams; each with the PGC's stored choice selected. Nothing
// for a title set the reader does not have.
void fillTrackLists(Session& session, TrackLists& lists, int titleSet, int pgc);

// The title list reported a press on `row`: the lists show that row's PGC.
// A row without a node is ignored.
void rowPressed(Session& session, TrackLists& lists, int row);

// A new position in one list: stored into the PGC the lists show.
void audioSelectionChanged(Session& session, int position);
void subtitleSelectionChanged(Session& session, int position);
