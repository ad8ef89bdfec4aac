/*
 * Turns each profile into one ordered list of settings, from which both printers work, so text and
 * JSON show the same settings in the same order. The index printed is the profile's position in
 * the table.
 */
#include "cli/profile_listing.h"

#include "cli/texts.h"
#include "profiles/profiles.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Setting {
    const char* name;
    std::string text;
    // Makes the JSON form write the text bare instead of as a quoted string; the text form does
    // not look at it.
    bool number;
};

// The type decides the list: a video profile gives 13 entries, an audio profile 8, or 15 with its
// tags.
std::vector<Setting> settingsOf(const ProfileRecord& p)
{
    std::vector<Setting> s{{"type", p.type, false}, {"ext", p.ext, false}};
    if (!isAudioType(p.type))
        s.insert(s.end(), {{"vcodec", p.vcodec, false},
                           {"vbitrate", p.vbitrate, false},
                           {"size", p.size, false},
                           {"framerate", p.framerate, false},
                           {"aspect", p.aspect, false},
                           {"keepaspect", std::to_string(p.keepaspect), true}});
    s.insert(s.end(), {{"acodec", p.acodec, false},
                       {"abitrate", p.abitrate, false},
                       {"achannel", p.achannel, false},
                       {"samplerate", p.samplerate, false},
                       {"volume", p.volume, false}});
    if (!isAudioType(p.type))
        return s;
    // Listed whatever its value, so a reader can tell tags that are switched off from tags that
    // are empty. Just the value 1 adds the seven tags.
    s.push_back({"info_flag", std::to_string(p.info_flag), true});
    if (p.info_flag == 1)
        s.insert(s.end(), {{"info_title", p.info_title, false},
                           {"info_author", p.info_author, false},
                           {"info_album", p.info_album, false},
                           {"info_year", p.info_year, false},
                           {"info_genre", p.info_genre, false},
                           {"info_copyright", p.info_copyright, false},
                           {"info_comment", p.info_comment, false}});
    return s;
}

// name=value, the value quoted when it holds a blank or is empty.
std::string textSetting(const Setting& s)
{
    std::string value = printable(s.text);
    // An empty value prints as size="" and not as a bare size=, and a value with blanks stays
    // recognisable as one among the settings on the line.
    bool quote = value.empty() || value.find_first_of(" \t\"") != std::string::npos;
    return std::string(s.name) + "=" + (quote ? "\"" + value + "\"" : value);
}

} // namespace

void printProfiles(const ProfileTable& profiles)
{
    for (int i = 0; i < profiles.count; ++i) {
        const ProfileRecord& p = profiles.records[i];
        std::string line;
        for (const Setting& s : settingsOf(p))
            line += (line.empty() ? "" : " ") + textSetting(s);
        std::printf("%2d  %s\n    %s\n", i, printable(p.name).c_str(), line.c_str());
    }
}

void printProfilesJson(const ProfileTable& profiles)
{
    std::string out = "{\"profiles\":[";
    for (int i = 0; i < profiles.count; ++i) {
        const ProfileRecord& p = profiles.records[i];
        out += (i ? ",{" : "{") + std::string("\"index\":") + std::to_string(i) + ",\"name\":" + jsonString(p.name);
        for (const Setting& s : settingsOf(p))
            out += ",\"" + std::string(s.name) + "\":" + (s.number ? s.text : jsonString(s.text));
        out += "}";
    }
    // An empty table gives {"profiles":[]}.
    std::printf("%s]}\n", out.c_str());
}
