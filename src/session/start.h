// The Start command: refuses without a disc or profile (with a message),
// takes the output folder, builds the job from the checked rows, refuses a
// job that cannot convert anything (the message, and the job failed; see
// jobRefusal, an empty output folder, one that is too long or cannot be
// made, two checked rows that would write the same file, and a file name
// longer than the output folder's file system allows, each named in the
// message) before any row runs, keeps the screen saver off while the front
// end runs the job and shows the outcome; a finished job that asked for it
// powers the computer off instead (the outcome still shows when the
// power-off is declined or fails).
//
// Before Start a front end may ask which of the files to write are there
// already (the window asks the user; velmora-cli replaces them, or skips
// their rows with --no-overwrite).
#pragma once

#include "conversion/job.h"

#include <string>
#include <vector>

struct Session;
class DesktopServices;

// The job of the checked rows, over the session's disc, current profile,
// output folder, totals, control and runner.
Job makeJob(Session& session);

// The folder the outputs of `outputBoxText` go to: one trailing "/" less,
// anchored at the working folder when relative.
std::string jobOutputFolder(const std::string& outputBoxText);

// The files of the checked rows that something already holds the name of
// in the folder `outputBoxText` names, in job order (none for an empty box).
std::vector<std::string> existingOutputFiles(const Session& session, const std::string& outputBoxText);
// Unticks the rows whose files existingOutputFiles lists and returns those files.
std::vector<std::string> skipExistingOutputFiles(Session& session, const std::string& outputBoxText);

// Afterwards session.control.result(), session.failures and
// session.cutShort tell how the job went (untouched when Start refused for
// want of a disc or profile).
void OnStart(Session& session, const std::string& outputBoxText, bool shutdownWhenDone, JobFront& front,
             DesktopServices& desktop);
