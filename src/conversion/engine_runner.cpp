#include "conversion/engine_runner.h"

#include "conversion/job_control.h"
#include "disc/dvd_hand_off.h"
#include "engine/codecs.h"
#include "engine/run_log.h"
#include "platform/text.h"
#include "platform/trace.h"
#include "profiles/profiles.h"

#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/parseutils.h>
}

namespace {

// The engine reports 1e10 s before any stream has output.
constexpr double kNothingOutputYet = 1e9;
constexpr size_t kExplainingLines = 3;
constexpr double kMaxFrameRate = 120;

// A profile's H.264 profile as the profile_idc that -vprofile takes; 0 for
// the encoder's own ("auto" or none), -1 for a text that names none.
int h264ProfileIdc(const char* text)
{
    if (!*text || equalsNoCase(text, "auto"))
        return 0;
    const std::pair<const char*, int> known[] = {
        {"baseline", FF_PROFILE_H264_BASELINE}, {"main", FF_PROFILE_H264_MAIN}, {"high", FF_PROFILE_H264_HIGH}};
    for (const auto& [name, idc] : known)
        if (equalsNoCase(text, name))
            return idc;
    return -1;
}

// "3.1" as the level_idc 31 that -vlevel takes; 0 for none, -1 for a text
// that is no H.264 level.
int h264LevelIdc(const char* text)
{
    if (!*text)
        return 0;
    if (equalsNoCase(text, "1b"))
        return 9;
    static const char* const kLevels[] = {"1",   "1.1", "1.2", "1.3", "2",   "2.1", "2.2", "3",  "3.1",
                                          "3.2", "4",   "4.1", "4.2", "5",   "5.1", "5.2"};
    for (const char* level : kLevels)
        if (std::string_view(text) == level)
            return 10 * (level[0] - '0') + (level[1] == '.' ? level[2] - '0' : 0);
    return -1;
}

// The deinterlacing option of a profile's rule: none for "auto" (pictures
// marked interlaced), "-deinterlace" for "on", "-nodeinterlace" for "off";
// null for a text that is none of them.
const char* deinterlaceOption(const char* text)
{
    if (!*text || equalsNoCase(text, "auto"))
        return "";
    if (equalsNoCase(text, "on"))
        return "-deinterlace";
    if (equalsNoCase(text, "off"))
        return "-nodeinterlace";
    return nullptr;
}

bool isH264(const ProfileRecord& profile)
{
    return equalsNoCase(profile.vcodec, "h264");
}

bool isRoutine(const std::string& line)
{
    for (const char* start : {"video:", "Stream mapping:", "Stream #", "frame=", "size=", "Received signal"})
        if (line.rfind(start, 0) == 0)
            return true;
    return false;
}

std::string trimmed(const std::string& line)
{
    size_t from = line.find_first_not_of(" \t");
    size_t to = line.find_last_not_of(" \t");
    return from == std::string::npos ? std::string() : line.substr(from, to - from + 1);
}

// The last lines of `messages` (at most `count`) that explain an outcome:
// without the summary and stream-mapping lines every run prints.
std::vector<std::string> explainingLines(const std::string& messages, size_t count)
{
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < messages.size()) {
        size_t to = messages.find_first_of("\r\n", from);
        if (to == std::string::npos)
            to = messages.size();
        std::string line = trimmed(messages.substr(from, to - from));
        if (!line.empty() && !isRoutine(line))
            lines.push_back(line);
        from = to + 1;
    }
    if (lines.size() > count)
        lines.erase(lines.begin(), lines.end() - static_cast<long>(count));
    return lines;
}

} // namespace

ParamList::ParamList()
    : texts_{kProgramName}
{
}

bool ParamList::add(std::string_view text)
{
    if (count() >= kSlots - 1)
        return false;
    texts_.emplace_back(text);
    return true;
}

void ParamList::clear()
{
    texts_.resize(1);
}

char** ParamList::argv()
{
    argv_.clear();
    for (std::string& text : texts_)
        argv_.push_back(text.data());
    argv_.push_back(nullptr);
    return argv_.data();
}

// The libraries of today have no global clean-up to call: what a run opened
// it frees itself.
EngineRunner::EngineRunner(JobControl& control, EngineEntryPoints engine)
    : control_(control)
    , engine_(engine)
{
    engine_initialise();
}

void EngineRunner::AddParam(std::string_view option, std::string_view value)
{
    traceLine(2, "AddParam: %s = %s", std::string(option).c_str(), std::string(value).c_str());
    if (value.empty())
        return;
    appendParam(option);
    appendParam(value);
}

void EngineRunner::AddParam(std::string_view option)
{
    traceLine(2, "AddParam: %s", std::string(option).c_str());
    appendParam(option);
}

void EngineRunner::appendParam(std::string_view text)
{
    if (!text.empty() && !params_.add(text))
        traceLine(0, "AddParam: no slot left for %s", std::string(text).c_str());
}

void EngineRunner::ClearParams()
{
    params_.clear();
}

int EngineRunner::EncodeItem(const ProfileRecord& profile)
{
    traceLine(2, "Velmora start!\n");
    if (equalsNoCase(profile.type, "wmv") || equalsNoCase(profile.type, "mp4"))
        return EncodeVideo(profile);
    return EncodeAudio(profile);
}

void EngineRunner::startBuild(const char* trace)
{
    traceLine(2, "%s", trace);
    ClearParams();
    std::string placeholder = inputPlaceholderPath(handOffLane);
    WriteInputPlaceholder(placeholder);
    AddParam("-i", placeholder);
}

// The audio numbers and the output name close both lists. The profile holds
// the total audio rate; the engine takes it per channel.
int EngineRunner::finishAndRun(const ProfileRecord& profile)
{
    // A channel position below 0 would divide by zero: count it as mono.
    int channels = profile.achannelIndex >= 0 ? profile.achannelIndex + 1 : 1;
    AddParam("-ab", std::to_string(leadingInt(profile.abitrate) / channels));
    AddParam("-ac", std::to_string(channels));
    AddParam("-ar", profile.samplerate);
    AddParam("-vol", profile.volume);
    if (threads != 1)
        AddParam("-threads", std::to_string(threads));
    AddParam("-segment", segment);
    AddParam("-segment_from", segmentFrom);
    AddParam(outputPath);
    return StartWork();
}

int EngineRunner::EncodeVideo(const ProfileRecord& profile)
{
    startBuild("Velmora_Video start!\n");
    AddParam("-bitexact");
    AddParam("-bufsize", "4096");
    AddParam("-f", "mp4");
    AddParam("-vcodec", profile.vcodec);
    addPictureRules(profile);
    AddParam("-b", profile.vbitrate);
    AddParam("-r", profile.framerate);
    if (profile.keepaspect)
        AddParam("-fixaspect");
    AddParam("-s", profile.size);
    AddParam("-acodec", "aac");
    return finishAndRun(profile);
}

// What the player needs of the stream: the H.264 profile and level, and
// whether pictures are deinterlaced. Texts that name none were refused
// before the job started (refusedProfileValue).
void EngineRunner::addPictureRules(const ProfileRecord& profile)
{
    if (isH264(profile)) {
        if (int idc = h264ProfileIdc(profile.vprofile); idc > 0)
            AddParam("-vprofile", std::to_string(idc));
        if (int idc = h264LevelIdc(profile.vlevel); idc > 0)
            AddParam("-vlevel", std::to_string(idc));
    }
    if (const char* option = deinterlaceOption(profile.deinterlace); option && *option)
        AddParam(option);
}

int EngineRunner::EncodeAudio(const ProfileRecord& profile)
{
    startBuild("Velmora_Audio start!\n");
    if (profile.info_flag)
        addTags(profile);
    AddParam("-vn");
    AddParam("-acodec", profile.acodec);
    if (equalsNoCase(profile.acodec, "aac"))
        AddParam("-f", "mp4");
    return finishAndRun(profile);
}

// A chapter of an audio profile is a numbered track of an album: named after
// its row and the disc unless the profile names title and album itself.
void EngineRunner::addTags(const ProfileRecord& profile)
{
    bool chapterTrack = track.number > 0;
    auto orTrack = [&](const char* text, const std::string& fallback) {
        return chapterTrack && !*text ? std::string_view(fallback) : std::string_view(text);
    };
    AddParam("-title", orTrack(profile.info_title, track.title));
    AddParam("-author", profile.info_author);
    AddParam("-comment", profile.info_comment);
    AddParam("-copyright", profile.info_copyright);
    AddParam("-album", orTrack(profile.info_album, track.album));
    AddParam("-year", profile.info_year);
    AddParam("-genre", profile.info_genre);
    if (chapterTrack)
        AddParam("-track", std::to_string(track.number) + "/" + std::to_string(track.count));
}

int engineThreadCount(std::optional<int> setting)
{
    return setting.value_or(0) > 0 ? *setting : engine_automatic_threads();
}

int EngineRunner::StartWork()
{
    encodedSeconds_ = 0;
    faulted_ = false;
    EngineLog log(echoEngineMessages);
    segmentReport_ = {};
    const EngineRunHooks hooks{&control_, &EngineRunner::onProgress, this, &log, &segmentReport_};
    int result = 0;
    try {
        result = engine_.run(params_.count(), params_.argv(), hooks);
    } catch (...) {
        traceLine(0, "[ERROR] ffmpeg_main exception in StartWork!");
        faulted_ = true;
        control_.fail();
    }
    engineLines_ = explainingLines(log.engine_text(), kExplainingLines);
    return result;
}

void EngineRunner::SetProgressCallback(ProgressCallback callback, void* context)
{
    callback_ = callback;
    callbackContext_ = context;
}

void EngineRunner::onProgress(const ProgressReport* report, void* context)
{
    auto* runner = static_cast<EngineRunner*>(context);
    if (!report || !runner)
        return;
    ProgressReport seen = *report;
    if (seen.encoded_time >= kNothingOutputYet)
        seen.encoded_time = 0;
    runner->encodedSeconds_ = seen.encoded_time;
    if (runner->callback_)
        runner->callback_(&seen, runner->callbackContext_);
}

namespace {

std::string quoted(const char* what, const char* value)
{
    return std::string(what) + " \"" + value + "\"";
}

// A codec name the engine finds an encoder for; `ownType` also passes, as
// the engine then takes the container's own codec.
bool encoderKnown(const char* name, AVMediaType kind, const char* ownType)
{
    if (!*name || equalsNoCase(name, ownType))
        return true;
    AVCodecID id = engine_find_codec_id(name, kind);
    return id != AV_CODEC_ID_NONE && avcodec_find_encoder(id);
}

// An audio type's files hold one kind of sound: MP3, WMA, or AAC (m4a and
// aac). Another known codec would make a file of the wrong kind under the
// type's extension (AAC in an MP4 container named .mp3), or none at all.
bool audioCodecFitsType(const ProfileRecord& p)
{
    if (!*p.acodec || equalsNoCase(p.acodec, p.type))
        return true;
    AVCodecID id = engine_find_codec_id(p.acodec, AVMEDIA_TYPE_AUDIO);
    if (equalsNoCase(p.type, "mp3"))
        return id == AV_CODEC_ID_MP3;
    if (equalsNoCase(p.type, "wma"))
        return id == AV_CODEC_ID_WMAV1 || id == AV_CODEC_ID_WMAV2;
    return id == AV_CODEC_ID_AAC;
}

std::string refusedPictureValue(const ProfileRecord& p)
{
    if (!encoderKnown(p.vcodec, AVMEDIA_TYPE_VIDEO, ""))
        return quoted("video codec", p.vcodec) + " is unknown";
    int width = 0, height = 0;
    if (*p.size && av_parse_video_size(&width, &height, p.size) < 0)
        return quoted("size", p.size) + " is not a frame size";
    if (width % 2 || height % 2)
        return quoted("size", p.size) + " is not a multiple of 2";
    AVRational rate{};
    if (*p.framerate && (av_parse_video_rate(&rate, p.framerate) < 0 || av_q2d(rate) < 1 ||
                         av_q2d(rate) > kMaxFrameRate))
        return quoted("frame rate", p.framerate) + " is not between 1 and 120";
    if (isH264(p) && h264ProfileIdc(p.vprofile) < 0)
        return quoted("H.264 profile", p.vprofile) + " is not auto, baseline, main or high";
    if (isH264(p) && h264LevelIdc(p.vlevel) < 0)
        return quoted("H.264 level", p.vlevel) + " is not an H.264 level";
    if (!deinterlaceOption(p.deinterlace))
        return quoted("deinterlace", p.deinterlace) + " is not auto, on or off";
    return {};
}

} // namespace

std::string refusedProfileValue(const ProfileRecord& profile)
{
    if (!isAudioType(profile.type))
        return refusedPictureValue(profile);
    if (!encoderKnown(profile.acodec, AVMEDIA_TYPE_AUDIO, profile.type))
        return quoted("audio codec", profile.acodec) + " is unknown";
    if (!audioCodecFitsType(profile))
        return quoted("audio codec", profile.acodec) + " does not go into " + profile.type + " files";
    return {};
}
