// The program's session: the one instance of the program's state, owned
// here and handed to whoever uses it, and the presenters both front ends
// call (the desktop program's window and velmora-cli). No Qt: a front end
// hands each control its model (titleRows to the title list, a TrackLists
// to the two drop-down lists) and forwards the user's commands.
//
//   session.h      Session and the settings load and save
//   title_rows.h   opening a disc, the title rows, check all, the job's rows
//   track_lists.h  the audio and subtitle lists of the pressed row's PGC
//   rename.h       rename, output names and a profile of another type
//   start.h        the Start command
//   preview.h      four pictures of a row as its file will show them
//
// User-interface thread (the command line's main thread), except what the
// conversion worker reads while a job runs (see conversion/job.h).
#pragma once

#include "controls/tree_list_model.h"
#include "conversion/engine_runner.h"
#include "conversion/job.h"
#include "conversion/job_control.h"
#include "conversion/job_progress.h"
#include "dvd/title_model.h"
#include "profiles/profiles.h"
#include "profiles/settings.h"
#include "session/track_lists.h"

#include <string>
#include <vector>

struct Session {
    // `engine`: the engine's entry points (tests put a fake behind them).
    explicit Session(EngineEntryPoints engine = {});
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    OpenedDisc disc;
    // The rows the title list shows: one per PGC, its chapters as children.
    TreeListModel titleRows;
    ProfileTable profiles{};
    ProgramSettings settings;
    // The PGC whose tracks the window's lists show.
    ShownTracks tracksShown;
    // The type of the profile whose extension the output names carry.
    std::string rememberedType;
    JobTotals jobTotals;
    JobProgress jobProgress{jobTotals};
    JobControl control;
    EngineRunner runner;
    // The last job's failed rows and the files its Stop cut short, in job order.
    std::vector<RowFailure> failures;
    std::vector<CutShortFile> cutShort;
};

// The state as the desktop program starts it: the settings path, the
// profiles, then settings.ini; the remembered type from the current profile.
void loadProgramState(Session& session);
// Writes settings.ini as the main window does when it closes.
void saveProgramState(const Session& session);
