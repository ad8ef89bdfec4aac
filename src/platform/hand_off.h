// The DVD hand-off lock. The description in the key store and the
// placeholder input are shared by every conversion of the user (a second
// velmora-cli, the desktop program), so a run holds this lock from writing
// them until its DVD input has read them, or until the run has ended; a
// run of another process waits for it meanwhile.
//
// An advisory file lock in configDir(), held by this process alone: a
// second acquire while held does nothing, release when not held does
// nothing. Without a lock file to take (no configuration folder) the run
// goes on unlocked, as it would have without this lock.
#pragma once

// Blocks until no other process holds the lock.
void acquireDvdHandOff();
void releaseDvdHandOff();
