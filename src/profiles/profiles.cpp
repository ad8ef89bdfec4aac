#include "profiles/profiles.h"

#include "platform/notice.h"
#include "platform/file_places.h"
#include "platform/text.h"
#include "platform/trace.h"

#include <tinyxml2.h>

#include <cstddef>
#include <cstring>
#include <string>


namespace {

struct TextField {
    const char* attribute;
    size_t offset;
    size_t width;
};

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

char* fieldText(ProfileRecord& record, const TextField& field)
{
    return reinterpret_cast<char*>(&record) + field.offset;
}

void traceLoadFailure(const tinyxml2::XMLDocument& doc)
{
    traceLine(0, "Could not load config file. Error='%s'. \n", doc.ErrorStr());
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

void resolvePosition(int& position, ChoiceList list, const char* text)
{
    int found = choicePosition(list, text);
    if (found >= 0)
        position = found;
}

void applyPosition(char* text, size_t width, ChoiceList list, int position)
{
    if (position >= 0 && static_cast<size_t>(position) < list.size())
        copyText(text, width, list[static_cast<size_t>(position)]);
}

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
    table.count = 0;
    std::memset(table.records, 0, sizeof table.records);

    tinyxml2::XMLDocument doc;
    if (doc.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS) {
        traceLoadFailure(doc);
        showNotice("Configuration file had been destroied, please reinstall!", NoticeIcon::Error);
        return false;
    }
    if (tinyxml2::XMLElement* container = profileContainer(doc)) {
        for (tinyxml2::XMLElement* e = container->FirstChildElement(); e && table.count < kMaxProfiles;
             e = e->NextSiblingElement())
            readRecord(*e, table.records[table.count++]);
    }
    for (int i = 0; i < table.count; ++i)
        resolveChoices(table.records[i]);
    return true;
}

namespace {

// A text kept twice: as the file's text and as a position in its list.
struct ChoiceField {
    TextField text;
    int ProfileRecord::*position;
    const ChoiceList* list;
};

#define CHOICE(field, positionField, choices) \
    ChoiceField{TextField{#field, offsetof(ProfileRecord, field), sizeof(ProfileRecord::field)}, \
                &ProfileRecord::positionField, &choices}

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

void resolveChoices(ProfileRecord& r)
{
    if (isAudioType(r.type)) {
        if (equalsNoCase(r.type, "wma"))
            resolvePosition(r.acodecIndex, WmaCodecChoices, r.acodec);
        else
            r.acodecIndex = 0;
        resolveAll(r, kAudioChoices);
        resolvePosition(r.genreIndex, GenreNames, r.info_genre);
    } else {
        resolveAll(r, kVideoChoices);
    }
    r.volumeLevel = volumeLevelOf(r.volume);
}

void applyChoices(ProfileRecord& r)
{
    if (isAudioType(r.type)) {
        bool wma = equalsNoCase(r.type, "wma");
        applyPosition(r.acodec, sizeof r.acodec, audioCodecChoices(r.type), wma ? r.acodecIndex : 0);
        applyAll(r, kAudioChoices);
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

void saveProfile(ProfileTable& table, int index)
{
    saveProfile(table.records[index], profilesPath());
}

void saveProfile(ProfileRecord& record, const std::string& path)
{
    applyChoices(record);
    prepareUserFile(path);
    tinyxml2::XMLDocument doc;
    if (doc.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS) {
        traceLoadFailure(doc);
        return;
    }
    if (tinyxml2::XMLElement* target = findByName(profileContainer(doc), record.name)) {
        if (isVideoSaveType(record.type)) {
            setTexts(*target, record, kSavedVideoTexts);
            for (const TextField& field : kSavedOptionalVideoTexts)
                if (*fieldText(record, field))
                    target->SetAttribute(field.attribute, fieldText(record, field));
            target->SetAttribute("keepaspect", std::to_string(record.keepaspect).c_str());
        }
        setTexts(*target, record, kSavedAudioTexts);
        if (isAudioType(record.type))
            setTexts(*target, record, kSavedTagTexts);
    }
    doc.SaveFile(path.c_str());
}
