/*
 * Ties the engine runner to the session's control, and loads the profiles before the settings,
 * which are read and written together with the profile table.
 */
#include "session/session.h"

Session::Session(EngineEntryPoints engine)
    : runner(control, engine)
{
}

void loadProgramState(Session& session)
{
    setSettingsPath(session.settings);
    loadProfiles(session.profiles);
    loadSettings(session.settings, session.profiles);
    if (session.profiles.count > 0)
        session.rememberedType = session.profiles.current().type;
}

void saveProgramState(const Session& session)
{
    saveSettings(session.settings, session.profiles);
}
