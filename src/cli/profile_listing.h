// velmora-cli profiles: every profile of profiles.xml with its position
// (what --profile takes), its name and the settings a conversion uses,
// named as the file names them: as text, or as one JSON object
//   {"profiles":[{"index","name","type","ext",<setting>:"<text>",...}]}
// where keepaspect and info_flag are numbers and every other setting the
// text the file holds. Video profiles list their picture and sound
// settings, audio profiles their sound settings and, with info_flag 1,
// their tags.
#pragma once

struct ProfileTable;

void printProfiles(const ProfileTable& profiles);
void printProfilesJson(const ProfileTable& profiles);
