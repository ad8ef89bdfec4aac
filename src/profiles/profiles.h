// Profiles: the profile record, the table of the profiles read from
// "profiles.xml" (platform/file_places.h says which), the choice lists the dialogs show,
// and the file's load and save.
//
// The program's session owns the one table. It is filled once at start-up
// by loadProfiles() and afterwards
// changed only by the profile dialogs, on the user-interface thread; the
// conversion worker reads the current record while a job runs (no dialog
// can change it then). A file that cannot be loaded leaves the table empty
// and tells the user through showNotice(); a failed save returns its
// reason for the caller to show, and the table keeps the edited values.
#pragma once

#include <span>
#include <string>
#include <string_view>

struct ProfileRecord {
    char name[100];
    char type[20];
    char ext[20];
    char vcodec[50];
    char vbitrate[50];
    char size[50];
    char framerate[50];
    char aspect[50];
    int keepaspect;
    char acodec[50];
    char abitrate[50];
    char achannel[50];
    char samplerate[50];
    char volume[50];
    int vcodecIndex;
    int vbitrateIndex;
    int sizeIndex;
    int framerateIndex;
    int aspectIndex;
    int acodecIndex;
    int abitrateIndex;
    int achannelIndex; // the channel count is this plus 1
    int samplerateIndex;
    int volumeLevel; // VolumeScale: 256 is 100 %, 0 to 768
    int info_flag;
    char info_title[256];
    char info_author[256];
    char info_album[256];
    char info_year[5];
    char info_genre[32];
    char info_copyright[256];
    char info_comment[256];
    int genreIndex;
    // Optional video attributes; empty when the file has none.
    char vprofile[20];    // H.264 profile: "auto" (the encoder's own), "baseline", "main", "high"
    char vlevel[10];      // H.264 level: "1.3", "3", "3.1", "4", ...
    char deinterlace[10]; // "auto" (pictures marked interlaced), "on", "off"
    int vprofileIndex;    // position of vprofile in H264ProfileChoices
};

inline constexpr int kMaxProfiles = 20;
inline constexpr int kVolumeMax = 768;

struct ProfileTable {
    ProfileRecord records[kMaxProfiles];
    int count = 0;
    int currentProfile = 0;

    ProfileRecord& current() { return records[currentProfile]; }
};

using ChoiceList = std::span<const char* const>;

extern const ChoiceList VideoCodecChoices;
extern const ChoiceList VideoBitrateChoices;
extern const ChoiceList ResolutionChoices;
extern const ChoiceList FramerateChoices;
extern const ChoiceList AspectChoices;
extern const ChoiceList VideoAudioCodecChoices;
extern const ChoiceList VideoAudioBitrateChoices;
extern const ChoiceList ChannelChoices;
extern const ChoiceList SampleRateChoices;
extern const ChoiceList WmaCodecChoices;
extern const ChoiceList AudioBitrateChoices;
extern const ChoiceList GenreNames; // position n is ID3 genre n
extern const ChoiceList H264ProfileChoices; // "auto" first: no profile asked for

// The audio codec list of an audio profile type: WmaCodecChoices for "wma",
// else one entry equal to the type.
ChoiceList audioCodecChoices(std::string_view type);

// Position of the first entry equal to `text` without regard to case, or -1.
int choicePosition(ChoiceList list, std::string_view text);

bool isAudioType(std::string_view type);
// ".mp4", ".mp3", ... for the six known types; empty for any other.
const char* outputExtension(std::string_view type);

// Loads profilesFile() (platform/file_places.h) into `table`.
bool loadProfiles(ProfileTable& table);
bool loadProfiles(ProfileTable& table, const std::string& path);

void resolveChoices(ProfileRecord& record);
void applyChoices(ProfileRecord& record);
void applyChoices(ProfileTable& table, int index);

// Writes record `index` of `table` into profilesPath(). A save into the
// user's profiles.xml of an installed program first makes it from the
// shipped one. Every change of the file is written to a temporary file that then takes
// the file's place; each returns empty, or why the file stayed as it was
// (it cannot be read, it is read-only, the disk is full, ...).
std::string saveProfile(ProfileTable& table, int index);
std::string saveProfile(ProfileRecord& record, const std::string& path);

// Why `name` cannot name a profile, or empty: empty, longer than the field,
// or the name of another profile than `renamed` (case ignored).
std::string profileNameRefusal(const ProfileTable& table, const std::string& name, int renamed = -1);
// Save As: `settings` under `name` as a new last profile, which becomes the
// current one. Its element is a copy of profile `from`'s (attributes this
// program does not know are kept) with every setting written. Refused when
// the table is full or the name is taken.
std::string addProfile(ProfileTable& table, int from, const ProfileRecord& settings, const std::string& name,
                       const std::string& path);
// A name that states a setting the record does not hold (its frame size,
// frame rate or audio bit rate, mono or stereo): why the settings need a
// name of their own, or empty. Reads the record's texts (applyChoices
// first for the positions a dialog set).
std::string nameContradiction(const ProfileRecord& record);
// Gives profile `index` a new name, in the table and in the file.
std::string renameProfile(ProfileTable& table, int index, const std::string& name, const std::string& path);
// Removes profile `index` (never the last one left); the current profile
// stays the same record, or becomes the one that took the removed one's
// place (the one before it at the end).
std::string deleteProfile(ProfileTable& table, int index, const std::string& path);

// The profiles.xml saves go to: the program folder's, or the user's.
std::string profilesPath();
