// The Start command: refuses without a disc or profile (with a message),
// takes the output folder, builds the job from the checked rows, refuses a
// job that cannot convert anything (the message, and the job failed; see
// jobRefusal, an output folder that is too long or cannot be made, and two
// checked rows that would write the same file, named in the message),
// keeps the screen saver off while the front end runs the job and shows the
// outcome; a finished job that asked for it powers the computer off instead
// (the outcome still shows when the power-off is declined or fails).
#pragma once

#include "conversion/job.h"

#include <string>

struct Session;
class DesktopServices;

// The job of the checked rows, over the session's disc, current profile,
// output folder, totals, control and runner.
Job makeJob(Session& session);

// Afterwards session.control.result(), session.failures and
// session.cutShort tell how the job went (untouched when Start refused for
// want of a disc or profile).
void OnStart(Session& session, const std::string& outputBoxText, bool shutdownWhenDone, JobFront& front,
             DesktopServices& desktop);
