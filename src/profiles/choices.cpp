/*
 * Holds the fixed lists of values a profile setting may take, and the lookups that turn a text
 * into a position in such a list. The public lists are views of constant arrays that last as long
 * as the program, so they can be passed by value. A position means something only together with
 * its list, which makes the order of the entries part of the data: moving an entry changes what a
 * stored position selects. Comparisons ignore ASCII letter case.
 */
#include "profiles/profiles.h"

#include "platform/text.h"

#include <array>

namespace {

constexpr std::array kVideoCodecs{"mpeg4", "h264"};
constexpr std::array kVideoBitrates{"128", "192", "256", "384", "512", "640", "768", "900", "1200", "1500", "2500"};
constexpr std::array kResolutions{"160x120", "176x120", "240x176", "320x176", "320x180", "320x240",
                                  "368x208", "384x160", "400x192", "416x176", "480x160", "480x480",
                                  "640x272", "640x360", "720x306", "720x320"};
constexpr std::array kFramerates{"14.985", "23.976", "29.97"};
constexpr std::array kAspects{"auto", "4:3", "16:9"};
constexpr std::array kH264Profiles{"auto", "baseline", "main", "high"};
// With a single entry, position 0 is the one valid choice for the sound of a video profile.
constexpr std::array kVideoAudioCodecs{"aac"};
constexpr std::array kVideoAudioBitrates{"32", "48", "56", "64", "80", "96", "112", "128", "160", "192", "224", "256"};
// The order matters beyond this list: nameContradiction takes position 0 for mono and any other
// position for stereo.
constexpr std::array kChannels{"1 (Mono)", "2 (Stereo)"};
constexpr std::array kSampleRates{"24000", "44100", "48000"};
constexpr std::array kWmaCodecs{"wmav1", "wmav2"};
constexpr std::array kAudioBitrates{"32", "48", "56", "64", "80", "96", "112", "128", "160", "192", "224", "256",
                                    "320", "384", "576"};
// Each entry serves both as a profile type and as the name of that type's codec, which is what
// lets audioCodecChoices search this list by type.
constexpr std::array kSingleAudioCodecs{"mp3", "m4a", "aac"};

// ID3v1 genres with the Winamp extensions, in genre-number order.
constexpr std::array kGenres{
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
    "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop",
    "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game",
    "Sound Clip", "Gospel", "Noise", "Alt. Rock", "Bass", "Soul", "Punk", "Space", "Meditative",
    "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial",
    "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta Rap",
    "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American", "Cabaret", "New Wave",
    "Psychedelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka",
    "Retro", "Musical", "Rock & Roll", "Hard Rock", "Folk", "Folk/Rock", "National Folk", "Swing",
    "Fast-Fusion", "Bebob", "Latin", "Revival", "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock",
    "Progressive Rock", "Psychedelic Rock", "Symphonic Rock", "Slow Rock", "Big Band", "Chorus",
    "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera", "Chamber Music", "Sonata",
    "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba",
    "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo",
    "A Cappella", "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House", "Hardcore", "Terror",
    "Indie", "BritPop", "Afro-Punk", "Polsk Punk", "Beat", "Christian Gangsta Rap", "Heavy Metal",
    "Black Metal", "Crossover", "Contemporary Christian", "Christian Rock", "Merengue", "Salsa",
    "Thrash Metal", "Anime", "JPop", "Synthpop"};
// A genre's position is its number, so "Blues" is 0 and "Rock" is 17. An entry lost or added by
// mistake would shift those after it, and a changed total stops the build here.
static_assert(kGenres.size() == 148);

} // namespace

const ChoiceList VideoCodecChoices{kVideoCodecs};
const ChoiceList VideoBitrateChoices{kVideoBitrates};
const ChoiceList ResolutionChoices{kResolutions};
const ChoiceList FramerateChoices{kFramerates};
const ChoiceList AspectChoices{kAspects};
const ChoiceList VideoAudioCodecChoices{kVideoAudioCodecs};
const ChoiceList VideoAudioBitrateChoices{kVideoAudioBitrates};
const ChoiceList ChannelChoices{kChannels};
const ChoiceList SampleRateChoices{kSampleRates};
const ChoiceList WmaCodecChoices{kWmaCodecs};
const ChoiceList AudioBitrateChoices{kAudioBitrates};
const ChoiceList GenreNames{kGenres};
const ChoiceList H264ProfileChoices{kH264Profiles};

// WMA offers a real choice of codecs, while the other audio types get a list of just their own.
// "M4A" is found at position 1, so the result is the one-entry view {"m4a"}, whose valid position
// is 0 and not 1. A type that is not audio gets an empty list.
ChoiceList audioCodecChoices(std::string_view type)
{
    if (equalsNoCase(type, "wma"))
        return WmaCodecChoices;
    int i = choicePosition(kSingleAudioCodecs, type);
    return i < 0 ? ChoiceList{} : ChoiceList{kSingleAudioCodecs}.subspan(static_cast<size_t>(i), 1);
}

// Returns the first match, or -1 when the text is not in the list; callers must test for that
// before they use the result as an index.
int choicePosition(ChoiceList list, std::string_view text)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (equalsNoCase(list[i], text))
            return static_cast<int>(i);
    return -1;
}

bool isAudioType(std::string_view type)
{
    return equalsNoCase(type, "mp3") || equalsNoCase(type, "m4a") || equalsNoCase(type, "aac") ||
           equalsNoCase(type, "wma");
}

// An unknown type gives an empty string, not null, so the result can be appended to a file name
// without a check.
const char* outputExtension(std::string_view type)
{
    static constexpr std::array<std::array<const char*, 2>, 6> kExtensions{{
        {"mp3", ".mp3"}, {"m4a", ".m4a"}, {"aac", ".aac"}, {"mp4", ".mp4"}, {"wma", ".wma"}, {"wmv", ".wmv"}}};
    for (const auto& [t, ext] : kExtensions)
        if (equalsNoCase(type, t))
            return ext;
    return "";
}
