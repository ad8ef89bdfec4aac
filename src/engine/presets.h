// The -target presets (vcd, svcd, dvd, dv with an optional pal-, ntsc- or
// film- prefix): the norm, then the option values of that target, set as if
// their options had been given (the handler, opt_target, is declared with
// the other handlers in aux_options.h). The run's thread only.
#pragma once

extern "C" {
#include <libavutil/rational.h>
}

enum class TargetNorm { Unknown, Pal, Ntsc, Film };
// The norm of a frame rate compared in thousandths: 25 PAL, 29.97 or 23.976
// NTSC, Unknown for any other.
TargetNorm engine_norm_of_rate(AVRational rate);
