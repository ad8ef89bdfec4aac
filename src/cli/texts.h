// The texts velmora-cli writes from what a disc or a profiles file holds:
// JSON strings for its machine-readable output (the listings and
// --progress=json), and text fit for a terminal.
#pragma once

#include <string>

// `text` as a JSON string, quotes included. The text need not be UTF-8: a
// byte that is not part of a well-formed sequence is written as the
// character of that number, so the output stays valid JSON.
std::string jsonString(const std::string& text);

// A control byte would move a terminal's cursor or change its colours: each
// shows as "?".
std::string printable(std::string text);
