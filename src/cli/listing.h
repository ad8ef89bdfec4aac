// The title list as velmora-cli prints it: every PGC row with its "Source"
// label, "Time Length" and "Output File Name", its audio and subtitle
// streams and its chapter rows; as text or as one JSON object.
#pragma once

struct Session;

void printTitleList(Session& session);
// {"titleSets":[{"titleSet":i,"pgcs":[{"titleSet","pgc","label","duration",
//  "time","output","audio":[...],"subtitles":[...],"chapters":[{"chapter",
//  "label","duration","time","output"}]}]}],"warnings":[...]}; "warnings"
// only when a title set could not be read. Both forms also print each
// warning on standard error.
void printTitleListJson(Session& session);
