// Makes the profile of a name the session's current one, as choosing it in
// the profile box does. Header-only; for tests that link the session.
#pragma once

#include "session/rename.h"
#include "session/session.h"

#include <string>

// False when the session has no profile of that name.
inline bool chooseProfile(Session& session, const std::string& name)
{
    const ProfileTable& t = session.profiles;
    for (int i = 0; i < t.count; ++i)
        if (name == t.records[i].name) {
            profileChanged(session, i);
            return true;
        }
    return false;
}
