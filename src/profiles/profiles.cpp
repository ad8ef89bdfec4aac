/*
 * Loads, edits and saves the conversion profiles kept in an XML file. Loading fills fixed-width
 * texts in a zeroed table and then resolves them into list positions; before a save or an add,
 * applyChoices turns the positions back into texts. Each change to the file reads the document
 * again, alters one element and replaces the file as a whole, so attributes and elements unknown
 * to this code survive. Adding, renaming and deleting touch the table only after the file has been
 * dealt with, so a failed write leaves both as they were. The functions that change the file
 * return an empty string on success and otherwise the message for the user.
 */
#include "profiles/profiles.h"

#include "platform/notice.h"
#include "platform/file_places.h"
#include "platform/regular_file.h"
#include "platform/text.h"
#include "platform/trace.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>


namespace {

// Ties an XML attribute to a character array in ProfileRecord by its byte offset and size, so that
// one loop can read or write many fields.
struct TextField {
    const char* attribute;
    size_t offset;
    size_t width;
};

// The attribute takes its name from the field itself, so renaming a record field also changes the
// file format. The field must be an array, since sizeof has to give its full width.
#define PROFILE_TEXT(field) TextField{#field, offsetof(ProfileRecord, field), sizeof(ProfileRecord::field)}

// Every text attribute the loader takes, in the record's order.
constexpr TextField kLoadedTexts[] = {
    PROFILE_TEXT(name),       PROFILE_TEXT(type),        PROFILE_TEXT(ext),         PROFILE_TEXT(vcodec),
    PROFILE_TEXT(vbitrate),   PROFILE_TEXT(size),        PROFILE_TEXT(framerate),   PROFILE_TEXT(aspect),
    PROFILE_TEXT(acodec),     PROFILE_TEXT(abitrate),    PROFILE_TEXT(achannel),    PROFILE_TEXT(samplerate),
    PROFILE_TEXT(volume),     PROFILE_TEXT(info_title),  PROFILE_TEXT(info_author), PROFILE_TEXT(info_album),
    PROFILE_TEXT(info_year),  PROFILE_TEXT(info_genre),  PROFILE_TEXT(info_comment), PROFILE_TEXT(info_copyright),
    PROFILE_TEXT(vprofile),   PROFILE_TEXT(vlevel),      PROFILE_TEXT(deinterlace),
};

// What saveProfile writes, by the record's type.
constexpr TextField kSavedVideoTexts[] = {
    PROFILE_TEXT(vcodec), PROFILE_TEXT(vbitrate), PROFILE_TEXT(size), PROFILE_TEXT(framerate), PROFILE_TEXT(aspect),
    PROFILE_TEXT(vprofile),
};
// Kept as the file has them: written back only where the record holds a text.
constexpr TextField kSavedOptionalVideoTexts[] = {
    PROFILE_TEXT(vlevel),
    PROFILE_TEXT(deinterlace),
};
constexpr TextField kSavedAudioTexts[] = {
    PROFILE_TEXT(acodec), PROFILE_TEXT(abitrate), PROFILE_TEXT(achannel), PROFILE_TEXT(samplerate),
    PROFILE_TEXT(volume),
};
constexpr TextField kSavedTagTexts[] = {
    PROFILE_TEXT(info_title), PROFILE_TEXT(info_author),  PROFILE_TEXT(info_album),     PROFILE_TEXT(info_year),
    PROFILE_TEXT(info_genre), PROFILE_TEXT(info_comment), PROFILE_TEXT(info_copyright),
};

#undef PROFILE_TEXT

// The offset must come from PROFILE_TEXT or CHOICE, as nothing here checks that it lies on a
// character array.
char* fieldText(ProfileRecord& record, const TextField& field)
{
    return reinterpret_cast<char*>(&record) + field.offset;
}

void traceLoadFailure(const tinyxml2::XMLDocument& doc)
{
    traceLine(0, "Could not load config file. Error='%s'. \n", doc.ErrorStr());
}

// profiles.xml is read only when it is a regular file: anything else in its
// place (a FIFO would hold the program forever) counts as a missing file.
tinyxml2::XMLError loadDocument(tinyxml2::XMLDocument& doc, const std::string& path)
{
    FILE* file = openRegularFileStream(path);
    if (!file)
        return tinyxml2::XML_ERROR_FILE_NOT_FOUND;
    tinyxml2::XMLError rc = doc.LoadFile(file);
    std::fclose(file);
    return rc;
}

// The root's first child element named ZUNE in any letter case, or null.
tinyxml2::XMLElement* profileContainer(tinyxml2::XMLDocument& doc)
{
    tinyxml2::XMLElement* root = doc.RootElement();
    if (!root)
        return nullptr;
    for (tinyxml2::XMLElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement())
        if (equalsNoCase(e->Name(), "ZUNE"))
            return e;
    return nullptr;
}

// An attribute that is absent leaves its field untouched, which after loadProfiles has zeroed the
// table means an empty text or 0. Texts longer than their field are cut by copyText.
void readRecord(const tinyxml2::XMLElement& element, ProfileRecord& record)
{
    for (const TextField& field : kLoadedTexts)
        if (const char* value = element.Attribute(field.attribute))
            copyText(fieldText(record, field), field.width, value);
    if (const char* value = element.Attribute("keepaspect"))
        record.keepaspect = leadingInt(value);
    if (const char* value = element.Attribute("info_flag"))
        record.info_flag = leadingInt(value);
}

// A text that is not in the list leaves the position as it was, so the caller's earlier value acts
// as the default: 0 for a freshly loaded record.
void resolvePosition(int& position, ChoiceList list, const char* text)
{
    int found = choicePosition(list, text);
    if (found >= 0)
        position = found;
}

// The reverse of resolvePosition. A position outside the list, or an empty list, leaves the text
// alone, so a value the lists do not cover is not overwritten by a bad index.
void applyPosition(char* text, size_t width, ChoiceList list, int position)
{
    if (position >= 0 && static_cast<size_t>(position) < list.size())
        copyText(text, width, list[static_cast<size_t>(position)]);
}

// Brings the level into 0 to kVolumeMax. A text without a number reads as 0, and "-5" also gives
// 0.
int volumeLevelOf(const char* volume)
{
    int level = leadingInt(volume);
    return level > kVolumeMax ? kVolumeMax : (level < 0 ? 0 : level);
}

bool isVideoSaveType(const char* type)
{
    return equalsNoCase(type, "wmv") || equalsNoCase(type, "mp4");
}

void setTexts(tinyxml2::XMLElement& element, ProfileRecord& record, std::span<const TextField> fields)
{
    for (const TextField& field : fields)
        element.SetAttribute(field.attribute, fieldText(record, field));
}

// Returns the first element whose name matches in any letter case. Elements without a name are
// passed over, and a null container gives null, so the result of profileContainer can be handed in
// directly.
tinyxml2::XMLElement* findByName(tinyxml2::XMLElement* container, const char* name)
{
    if (!container)
        return nullptr;
    for (tinyxml2::XMLElement* e = container->FirstChildElement(); e; e = e->NextSiblingElement()) {
        const char* value = e->Attribute("name");
        if (value && equalsNoCase(value, name))
            return e;
    }
    return nullptr;
}

} // namespace

std::string profilesPath()
{
    return userFile("profiles.xml");
}

bool loadProfiles(ProfileTable& table)
{
    return loadProfiles(table, profilesFile());
}

bool loadProfiles(ProfileTable& table, const std::string& path)
{
    // Zeroing comes first because readRecord skips absent attributes: the cleared bytes supply
    // terminated empty texts and position 0. It also means that a failed load leaves an empty
    // table, not the previous one.
    table.count = 0;
    std::memset(table.records, 0, sizeof table.records);

    tinyxml2::XMLDocument doc;
    if (loadDocument(doc, path) != tinyxml2::XML_SUCCESS) {
        traceLoadFailure(doc);
        showNotice("Configuration file had been destroied, please reinstall!", NoticeIcon::Error);
        return false;
    }
    if (tinyxml2::XMLElement* container = profileContainer(doc)) {
        // Profiles beyond kMaxProfiles stay out of the table but are not lost from the file, since
        // a save edits a freshly read document instead of writing the table out.
        for (tinyxml2::XMLElement* e = container->FirstChildElement(); e && table.count < kMaxProfiles;
             e = e->NextSiblingElement())
            readRecord(*e, table.records[table.count++]);
    }
    // Positions are resolved once the texts are in, because the type decides which lists the other
    // fields are looked up in.
    for (int i = 0; i < table.count; ++i)
        resolveChoices(table.records[i]);
    return true;
}

namespace {

// A text kept twice: as the file's text and as a position in its list.
struct ChoiceField {
    // The text's location, the member that holds the position and the list that links the two;
    // resolveAll and applyAll walk the same rows, so both directions stay in step.
    TextField text;
    int ProfileRecord::*position;
    const ChoiceList* list;
};

#define CHOICE(field, positionField, choices) \
    ChoiceField{TextField{#field, offsetof(ProfileRecord, field), sizeof(ProfileRecord::field)}, \
                &ProfileRecord::positionField, &choices}

// The sound bitrate has its own list here: "128" is position 8 among the choices for video sound,
// as it is for audio profiles, but the audio list goes on to "576" where this one ends at "256".
const ChoiceField kVideoChoices[] = {
    CHOICE(vcodec, vcodecIndex, VideoCodecChoices),
    CHOICE(vbitrate, vbitrateIndex, VideoBitrateChoices),
    CHOICE(size, sizeIndex, ResolutionChoices),
    CHOICE(framerate, framerateIndex, FramerateChoices),
    CHOICE(aspect, aspectIndex, AspectChoices),
    CHOICE(vprofile, vprofileIndex, H264ProfileChoices),
    CHOICE(acodec, acodecIndex, VideoAudioCodecChoices),
    CHOICE(abitrate, abitrateIndex, VideoAudioBitrateChoices),
    CHOICE(achannel, achannelIndex, ChannelChoices),
    CHOICE(samplerate, samplerateIndex, SampleRateChoices),
};

// The audio codec and the genre of audio types are handled beside these.
const ChoiceField kAudioChoices[] = {
    CHOICE(abitrate, abitrateIndex, AudioBitrateChoices),
    CHOICE(achannel, achannelIndex, ChannelChoices),
    CHOICE(samplerate, samplerateIndex, SampleRateChoices),
};

#undef CHOICE

void resolveAll(ProfileRecord& r, std::span<const ChoiceField> fields)
{
    for (const ChoiceField& f : fields)
        resolvePosition(r.*f.position, *f.list, fieldText(r, f.text));
}

void applyAll(ProfileRecord& r, std::span<const ChoiceField> fields)
{
    for (const ChoiceField& f : fields)
        applyPosition(fieldText(r, f.text), f.text.width, *f.list, r.*f.position);
}

} // namespace

// Goes from texts to positions, and is needed after texts were set from outside, as loading does.
// Any type that isAudioType does not know is treated as video.
void resolveChoices(ProfileRecord& r)
{
    if (isAudioType(r.type)) {
        if (equalsNoCase(r.type, "wma"))
            resolvePosition(r.acodecIndex, WmaCodecChoices, r.acodec);
        else
            r.acodecIndex = 0;
        // The codec is settled above because its list depends on the type: WMA has two codecs to
        // look up, while the others have a list of one, where 0 is the only valid position.
        resolveAll(r, kAudioChoices);
        resolvePosition(r.genreIndex, GenreNames, r.info_genre);
    } else {
        resolveAll(r, kVideoChoices);
    }
    r.volumeLevel = volumeLevelOf(r.volume);
}

// Goes from positions to texts, so a position changed by the caller wins over the text beside it.
// It must use the same lists as resolveChoices, or a position would come back as a different
// value.
void applyChoices(ProfileRecord& r)
{
    if (isAudioType(r.type)) {
        bool wma = equalsNoCase(r.type, "wma");
        // Passing 0 for the types other than WMA matches their one-entry list, whatever position
        // was left over from an earlier type.
        applyPosition(r.acodec, sizeof r.acodec, audioCodecChoices(r.type), wma ? r.acodecIndex : 0);
        applyAll(r, kAudioChoices);
        // The genre position counts only while info_flag is 1; otherwise the genre text stays as
        // it was read, including one that is not in the list.
        if (r.info_flag == 1)
            applyPosition(r.info_genre, sizeof r.info_genre, GenreNames, r.genreIndex);
    } else {
        applyAll(r, kVideoChoices);
    }
    copyText(r.volume, std::to_string(r.volumeLevel));
}

void applyChoices(ProfileTable& table, int index)
{
    applyChoices(table.records[index]);
}

std::string saveProfile(ProfileTable& table, int index)
{
    return saveProfile(table.records[index], profilesPath());
}

namespace {

// Sets attributes on an existing element and removes none, so those not listed for the type keep
// their values from the file. Sound settings are written for every type, tags only for audio
// types.
void writeSettings(tinyxml2::XMLElement& target, ProfileRecord& record)
{
    if (isVideoSaveType(record.type)) {
        setTexts(target, record, kSavedVideoTexts);
        // An empty text is skipped so that saving does not add an attribute the file never had.
        for (const TextField& field : kSavedOptionalVideoTexts)
            if (*fieldText(record, field))
                target.SetAttribute(field.attribute, fieldText(record, field));
        target.SetAttribute("keepaspect", std::to_string(record.keepaspect).c_str());
    }
    setTexts(target, record, kSavedAudioTexts);
    if (isAudioType(record.type))
        setTexts(target, record, kSavedTagTexts);
}

std::string systemReason(const std::string& path, int error)
{
    return "The profiles could not be saved to " + path + ": " + std::strerror(error) + ".";
}

// Empty, or why the file cannot be read for a change. The user's file of an
// installed program starts as a copy of the shipped one.
std::string loadForChange(tinyxml2::XMLDocument& doc, const std::string& path)
{
    // This has to come before the load, so that a user's file that does not exist yet can be put
    // in place and then read.
    prepareUserFile(path);
    if (loadDocument(doc, path) == tinyxml2::XML_SUCCESS)
        return {};
    traceLoadFailure(doc);
    return "The profiles could not be saved: " + path + " cannot be read (" + doc.ErrorStr() + ").";
}

// The document goes to a temporary file beside `path` that then takes its
// place, so a failed write (a full disk) leaves the old file whole. A file
// the user made read-only stays as it is.
std::string writeAtomically(const tinyxml2::XMLDocument& doc, const std::string& path)
{
    struct stat old{};
    bool exists = stat(path.c_str(), &old) == 0;
    // The rename below needs write permission on the folder, not on the file, so without this test
    // a read-only file would be replaced all the same.
    if (exists && !(old.st_mode & S_IWUSR))
        return "The profiles could not be saved: " + path + " is read-only.";
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    // The printer's size counts the closing NUL, which must not end up in the file.
    std::string text(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1));

    // The temporary file lies in the same folder because rename can replace a file in one step
    // only within one file system. mkstemp fills in the X characters in place, so `temp` then
    // holds the real name.
    std::string temp = std::filesystem::path(path).replace_filename(".profiles.xml.XXXXXX").string();
    int fd = mkstemp(temp.data());
    if (fd < 0)
        return systemReason(path, errno);
    // mkstemp creates the file for its owner alone, so the old file's mode is carried over, or
    // 0644 is set for a new file.
    int error = fchmod(fd, exists ? (old.st_mode & 07777) : 0644) == 0 ? 0 : errno;
    // A write may take fewer bytes than asked, so the loop goes on from where it stopped. A result
    // of 0 counts as an I/O error, as it would otherwise repeat forever.
    for (size_t done = 0; !error && done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else
            error = n < 0 ? errno : EIO;
    }
    // The data must reach the disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    if (!error && fsync(fd) != 0)
        error = errno;
    // The descriptor is closed on failure too, but an earlier error is kept because it names the
    // real cause.
    if (close(fd) != 0 && !error)
        error = errno;
    if (!error && rename(temp.c_str(), path.c_str()) != 0)
        error = errno;
    if (!error)
        return {};
    unlink(temp.c_str());
    return systemReason(path, error);
}

} // namespace

// The record's texts are updated from its positions before anything is read or written, so they
// stay updated even when saving fails.
std::string saveProfile(ProfileRecord& record, const std::string& path)
{
    applyChoices(record);
    tinyxml2::XMLDocument doc;
    if (std::string reason = loadForChange(doc, path); !reason.empty())
        return reason;
    if (tinyxml2::XMLElement* target = findByName(profileContainer(doc), record.name))
        writeSettings(*target, record);
    return writeAtomically(doc, path);
}

// Keeps names unique in any letter case, which matters because findByName identifies a profile by
// name alone. `renamed` is the index of the profile being renamed, which may keep its own name or
// change just its letter case.
std::string profileNameRefusal(const ProfileTable& table, const std::string& name, int renamed)
{
    if (name.empty())
        return "Please input a profile name!";
    // A name that fills the array leaves no room for the NUL. It is refused, not cut, because a
    // cut name in the record would no longer match the one in the file.
    if (name.size() >= sizeof(ProfileRecord::name))
        return "A profile name holds at most " + std::to_string(sizeof(ProfileRecord::name) - 1) + " bytes.";
    for (int i = 0; i < table.count; ++i)
        if (i != renamed && equalsNoCase(table.records[i].name, name))
            return "There is already a profile named \"" + std::string(table.records[i].name) + "\".";
    return {};
}

// `from` must be the index of an existing record: its name picks the element to copy, while the
// values come from `settings`. On success the new profile goes to the end of the table and becomes
// the current one.
std::string addProfile(ProfileTable& table, int from, const ProfileRecord& settings, const std::string& name,
                       const std::string& path)
{
    if (table.count >= kMaxProfiles)
        return "There is no room for another profile: the list holds " + std::to_string(kMaxProfiles) + ".";
    if (std::string refusal = profileNameRefusal(table, name); !refusal.empty())
        return refusal;
    ProfileRecord added = settings;
    copyText(added.name, name);
    applyChoices(added);
    tinyxml2::XMLDocument doc;
    if (std::string reason = loadForChange(doc, path); !reason.empty())
        return reason;
    tinyxml2::XMLElement* container = profileContainer(doc);
    // A document that has a root but no container gets one, so the first profile can be added to
    // it.
    if (!container && doc.RootElement())
        container = doc.RootElement()->InsertNewChildElement("ZUNE");
    if (!container)
        return "The profiles could not be saved: " + path + " holds no profile list.";
    // A copy of the profile it was made from keeps what this program does not know of it.
    tinyxml2::XMLElement* source = findByName(container, table.records[from].name);
    // The clone belongs to the same document but hangs nowhere until InsertEndChild. Without a
    // source in the file, a bare element takes its place.
    tinyxml2::XMLElement* element =
        source ? source->DeepClone(&doc)->ToElement() : doc.NewElement("profile");
    // All loaded texts are written, empty ones too, so that no value of the cloned source, its
    // name above all, shows through.
    for (const TextField& field : kLoadedTexts)
        element->SetAttribute(field.attribute, fieldText(added, field));
    element->SetAttribute("keepaspect", std::to_string(added.keepaspect).c_str());
    element->SetAttribute("info_flag", std::to_string(added.info_flag).c_str());
    container->InsertEndChild(element);
    if (std::string reason = writeAtomically(doc, path); !reason.empty())
        return reason;
    table.records[table.count] = added;
    table.currentProfile = table.count++;
    return {};
}

std::string renameProfile(ProfileTable& table, int index, const std::string& name, const std::string& path)
{
    if (std::string refusal = profileNameRefusal(table, name, index); !refusal.empty())
        return refusal;
    ProfileRecord& record = table.records[index];
    tinyxml2::XMLDocument doc;
    if (std::string reason = loadForChange(doc, path); !reason.empty())
        return reason;
    tinyxml2::XMLElement* element = findByName(profileContainer(doc), record.name);
    if (!element)
        return "The profile \"" + std::string(record.name) + "\" is not in " + path + ".";
    // The file gets the new name first; the record keeps the old one until the write has
    // succeeded, as the two must match for the next lookup.
    element->SetAttribute("name", name.c_str());
    if (std::string reason = writeAtomically(doc, path); !reason.empty())
        return reason;
    copyText(record.name, name);
    return {};
}

std::string deleteProfile(ProfileTable& table, int index, const std::string& path)
{
    if (table.count <= 1)
        return "The last profile cannot be deleted.";
    tinyxml2::XMLDocument doc;
    if (std::string reason = loadForChange(doc, path); !reason.empty())
        return reason;
    tinyxml2::XMLElement* container = profileContainer(doc);
    // A profile that the file does not hold needs no write and just leaves the table.
    if (tinyxml2::XMLElement* element = findByName(container, table.records[index].name)) {
        container->DeleteChild(element);
        if (std::string reason = writeAtomically(doc, path); !reason.empty())
            return reason;
    }
    std::copy(table.records + index + 1, table.records + table.count, table.records + index);
    --table.count;
    // Keeps the same profile current when one before it goes: deleting 1 moves current 3 to 2.
    // Deleting the current one selects its successor, now at the same index, or the new last one:
    // with three profiles, deleting current 2 gives 1.
    if (table.currentProfile > index || table.currentProfile >= table.count)
        --table.currentProfile;
    return {};
}

namespace {

// What a name claims about one setting, and what the record holds there.
struct Claim {
    std::string stated;
    std::string held;
};

// Searches the name for settings written out in it and pairs each with the record's value. Sizes,
// frame rates and bitrates come from the texts but channels from the position, so applyChoices
// must have run after a position changed.
std::vector<Claim> nameClaims(const ProfileRecord& r)
{
    std::vector<Claim> claims;
    const std::string name = r.name;
    // Every match counts, so a name that states two sizes yields two claims. The matches point
    // into `name`, and the claims copy their texts out before it goes.
    auto each = [&](const char* pattern, auto claim) {
        const std::regex re(pattern, std::regex::icase);
        for (auto m = std::sregex_iterator(name.begin(), name.end(), re); m != std::sregex_iterator(); ++m)
            claims.push_back(claim(*m));
    };
    if (isAudioType(r.type)) {
        // The unit is put back in one form on both sides, so "128kbit/s" and "128 kbit/s" both
        // compare as "128 kbit/s".
        each(R"((\d+) ?kbit/s)", [&](const std::smatch& m) {
            return Claim{m[1].str() + " kbit/s", std::string(r.abitrate) + " kbit/s"};
        });
    } else {
        each(R"(\b\d+x\d+\b)", [&](const std::smatch& m) { return Claim{m[0], r.size}; });
        each(R"(\b\d+\.\d+\b)", [&](const std::smatch& m) { return Claim{m[0], r.framerate}; });
    }
    each(R"(\b(mono|stereo)\b)", [&](const std::smatch& m) {
        // The channel text reads "1 (Mono)" or "2 (Stereo)" and would not equal the bare word in a
        // name, so the position decides.
        return Claim{m[0], r.achannelIndex == 0 ? "mono" : "stereo"};
    });
    return claims;
}

} // namespace

// Reports the first claim that fails, or nothing when they all hold or the name makes none. A
// profile named "Film 320x240" whose size is now 480x480 is told that the name says 320x240 but
// the profile holds 480x480.
std::string nameContradiction(const ProfileRecord& record)
{
    for (const Claim& c : nameClaims(record))
        if (!equalsNoCase(c.stated, c.held))
            return "The name \"" + std::string(record.name) + "\" says " + c.stated + ", but the profile now holds " +
                   c.held + ". Please use Save As... to keep these settings under a name of their own.";
    return {};
}
