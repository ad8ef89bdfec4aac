// Platform layer: the small stand-ins for the operating-system services the
// program names. Every function here may be called from any thread unless
// its own comment says otherwise; none of them throws.
//
//   program_dir.h      GetProgramDir(): the folder of the running executable
//   file_places.h      where each of the program's files lives (portable or installed)
//   volume.h           the medium holding a path: its root and label
//   optical_drives.h   the optical drives with their mount points and labels
//   desktop.h          screen-saver inhibit and power-off (D-Bus)
//   opener.h           starting programs; the desktop's opener for addresses
//   private_profile.h  INI files with the private-profile read/write rules
//   app_profile.h      the application's own profile store (Tip of the Day)
//   registry.h         the per-user key store that carries DVDPARAM
//   regular_file.h     the program's own files, read only when they are files
//   text.h             fixed-width text copies that never split a character;
//                      labels as UTF-8
//   notice.h           user messages (message boxes on the desktop)
//   trace.h            traceLine(), the trace hook that keeps nothing
#pragma once

#include "platform/app_profile.h"
#include "platform/desktop.h"
#include "platform/file_places.h"
#include "platform/notice.h"
#include "platform/opener.h"
#include "platform/optical_drives.h"
#include "platform/private_profile.h"
#include "platform/program_dir.h"
#include "platform/registry.h"
#include "platform/regular_file.h"
#include "platform/text.h"
#include "platform/trace.h"
#include "platform/volume.h"
