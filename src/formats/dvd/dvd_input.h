// The DVD input: serves the placeholder input "input.avs", or that of
// another hand-off lane (claimed by its name and its first line "welcome"),
// by reading that lane's description (subkeys path, ifo, pgc, subtitle,
// audio, start, end, framerate, audioripflag) and opening that range of the
// disc: the video stream and the chosen audio stream, demuxed by
// libavformat's "mpeg" demuxer from the PGC's sectors (see pgc_stream.h).
// Once it has read the description it releases the lane's hold on the DVD
// hand-off lock (disc/dvd_hand_off.h).
// The chapters that reach into the range are the input's chapters ("Chapter
// K", K counted in the title), cut to the range, on the input's clock.
//
// The host calls dvd_input_register() once at start-up; the engine then
// opens and closes the input through its input openers (engine thread).
// A bad description or disc is refused with an AVERROR; the reason goes to
// the library log and into the run's DvdReadReport (disc/dvd_read_report.h,
// keyed by the placeholder's path), in words that name the disc's own files.
// Packets end with AVERROR_EOF after the range's end. Sectors that cannot
// be read are gaps the input reads on over and reports (pgc_stream.h); an
// encrypted disc is refused, or stops reading with AVERROR(EACCES). With a subtitle chosen (k >= 1), the
// input delivers raw pictures with subpicture stream k - 1 burnt in instead
// of the MPEG-2 packets, demuxed from NUT (burn_in_stream.h); the stream is
// the one the PGC's subpicture control names for the title set's display
// format (subtitleStreams). The frame-rate position and audioripflag are
// checked as numbers and not used.
#pragma once

#include "disc/dvd_hand_off.h"

void dvd_input_register();
void dvd_input_unregister();
