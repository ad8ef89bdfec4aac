// The Start command: refuses without a disc or profile, or when two checked
// rows would write the same output file (with a message naming it),
// takes the output folder, builds the job from the checked rows, keeps the
// screen saver off while the front end runs the job, shows the outcome and,
// for a finished job that asked for it, powers the computer off.
#pragma once

#include "conversion/job.h"

#include <string>

struct Session;
class DesktopServices;

// The job of the checked rows, over the session's disc, current profile,
// output folder, totals, control and runner.
Job makeJob(Session& session);

// Afterwards session.control.result() and session.failedOutputs tell how
// the job went (untouched when Start refused).
void OnStart(Session& session, const std::string& outputBoxText, bool shutdownWhenDone, JobFront& front,
             DesktopServices& desktop);
