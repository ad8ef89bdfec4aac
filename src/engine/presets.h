// The -target presets (vcd, svcd, dvd, dv with an optional pal-, ntsc- or
// film- prefix): the norm, then the option values of that target, set as if
// their options had been given. Engine thread only.
#pragma once

extern "C" {
#include <libavutil/rational.h>
}

// Frame rate x 1000 of a norm, or 0 when the rate belongs to none.
enum class TargetNorm { Unknown, Pal, Ntsc, Film };
TargetNorm engine_norm_of_rate(AVRational rate);
