// Preview over the generated discs, whose pictures carry a frame code (a
// white square that steps 6 pixels right per frame and 40 down per second
// of the title): the four pictures are the frames at 1/8, 3/8, 5/8 and 7/8
// of the row, in the profile's frame size with the engine's pad bands, with
// the chosen subtitle burnt in.
#include "session/preview.h"

#include "formats/dvd/dvd_input.h"
#include "platform/notice.h"
#include "session/session.h"
#include "session/title_rows.h"
#include "session/track_lists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

const std::string kDiscs = std::string(VELMORA_BINARY_DIR) + "/discs/";

struct NoTracks : TrackLists {
    void showSubtitles(const std::vector<std::string>&, int) override {}
    void showAudio(const std::vector<std::string>&, int) override {}
};

struct RecordedNotice : NoticeSink {
    void show(const std::string&, NoticeIcon) override {}
};

struct Rgb {
    int r, g, b;
};

Rgb pixel(const PreviewPicture& p, int x, int y)
{
    const uint8_t* at = p.rgb.data() + (static_cast<size_t>(y) * p.width + x) * 3;
    return {at[0], at[1], at[2]};
}

bool white(Rgb c)
{
    return c.r > 225 && c.g > 225 && c.b > 225;
}

bool black(Rgb c)
{
    return c.r < 12 && c.g < 12 && c.b < 12;
}

// The frame of the title whose white square lies where the picture shows
// it, for a source of `width` x `height` shown in the rows [top, top +
// shownHeight) of the picture; none without a square.
std::optional<int> frameCode(const PreviewPicture& p, int width, int height, int perSecond, int top, int shownHeight)
{
    int left = p.width, upper = p.height;
    for (int y = top; y < top + shownHeight; ++y)
        for (int x = 0; x < p.width; ++x)
            if (white(pixel(p, x, y))) {
                left = std::min(left, x);
                upper = std::min(upper, y);
            }
    if (left == p.width)
        return std::nullopt;
    const double sx = double(p.width) / width, sy = double(shownHeight) / height;
    int best = -1;
    double bestDistance = 1e9;
    for (int n = 0; n < 2000; ++n) {
        double x = (8 + (n * 6) % (width - 64)) * sx;
        double y = top + (8 + (n / perSecond * 40) % (height - 64)) * sy;
        double d = std::abs(x - left) + std::abs(y - upper);
        if (d < bestDistance) {
            bestDistance = d;
            best = n;
        }
    }
    return bestDistance < 4 ? std::optional<int>(best) : std::nullopt;
}

class PreviewOnDisc : public ::testing::Test {
protected:
    static void SetUpTestSuite() { dvd_input_register(); }
    void SetUp() override
    {
        setNoticeSink(&notices);
        ProfileRecord& r = session.profiles.records[0];
        for (auto [field, text] : {std::pair{r.type, "mp4"}, {r.ext, ".mp4"}, {r.vcodec, "mpeg4"}, {r.size, "320x240"},
                                   {r.framerate, "29.97"}, {r.abitrate, "128"}, {r.samplerate, "44100"}})
            std::strcpy(field, text);
        r.keepaspect = 1;
        session.profiles.count = 1;
    }
    void TearDown() override { setNoticeSink(nullptr); }
    void open(const char* disc) { ASSERT_TRUE(OpenDVDFolder(session, kDiscs + disc + "/VIDEO_TS", tracks)); }

    Session session;
    NoTracks tracks;
    RecordedNotice notices;
};

} // namespace

TEST_F(PreviewOnDisc, FourPicturesAreTheFramesSpreadOverTheRow)
{
    open("ntsc_multi");
    struct Case {
        int row;
        int firstFrame; // of the row in its title
        int frames;
    };
    session.titleRows.expandNode(session.titleRows.nodeAtRow(0), 0);
    // The whole title 0 (60 + 90 + 45 frames), then its second chapter.
    for (const Case& c : {Case{0, 0, 195}, Case{2, 60, 90}}) {
        SCOPED_TRACE(c.row);
        Preview preview = previewRow(session, c.row);
        ASSERT_EQ(preview.failure, "");
        ASSERT_EQ(preview.pictures.size(), 4u);
        const double seconds = c.frames * 1001 / 30000.0;
        for (int k = 0; k < 4; ++k) {
            const PreviewPicture& p = preview.pictures[static_cast<size_t>(k)];
            EXPECT_EQ(p.width, 320);
            EXPECT_EQ(p.height, 240); // 4:3 in 4:3: no pad bands
            EXPECT_NEAR(p.seconds, seconds * (2 * k + 1) / 8, 0.05);
            int expected = c.firstFrame + static_cast<int>(std::lround(p.seconds * 30000 / 1001));
            std::optional<int> shown = frameCode(p, 720, 480, 30, 0, 240);
            ASSERT_TRUE(shown) << k;
            EXPECT_NEAR(*shown, expected, 1) << k;
        }
    }
}

// A 16:9 PAL disc in a 320x240 profile: letterboxed by the engine's rule
// (a 320x180 picture between 30-line bands); its English subtitle, a white
// bar in the lower third from 0.2 to 1.0 s of every cell, burnt in where it
// shows.
TEST_F(PreviewOnDisc, PadBandsAsTheFileHasThemAndTheSubtitleBurntIn)
{
    open("pal_wide_subs");
    Preview plain = previewRow(session, 0);
    ASSERT_EQ(plain.failure, "");
    ASSERT_EQ(plain.pictures.size(), 4u);
    for (const PreviewPicture& p : plain.pictures) {
        EXPECT_EQ(p.width, 320);
        EXPECT_EQ(p.height, 240);
        for (int y : {0, 29, 210, 239})
            EXPECT_TRUE(black(pixel(p, 160, y))) << y;
        EXPECT_FALSE(black(pixel(p, 160, 31))); // the picture's border
        EXPECT_TRUE(frameCode(p, 720, 576, 25, 30, 180));
        EXPECT_FALSE(white(pixel(p, 160, 156)));
    }

    subtitleSelectionChanged(session, 1); // English, for the PGC the lists show
    Preview subtitled = previewRow(session, 0);
    ASSERT_EQ(subtitled.failure, "");
    ASSERT_EQ(subtitled.pictures.size(), 4u);
    // At 0.625, 1.875, 3.125 and 4.375 s: 0.625, 1.875, 1.125 and 0.375 s into their cells.
    const bool bar[] = {true, false, false, true};
    for (size_t k = 0; k < 4; ++k)
        EXPECT_EQ(white(pixel(subtitled.pictures[k], 160, 156)), bar[k]) << k;
}

TEST_F(PreviewOnDisc, SaysWhyThereIsNothingToShow)
{
    EXPECT_EQ(previewRow(session, 0).failure, "Please open dvd disc or dvd folder first!");
    open("one_chapter");
    EXPECT_EQ(previewRow(session, 5).failure, "Please select a title or a chapter to preview.");
    std::strcpy(session.profiles.records[0].type, "mp3");
    EXPECT_EQ(previewRow(session, 0).failure,
              "The current profile makes audio files: choose a video profile to see the pictures.");
    EXPECT_TRUE(previewRow(session, 0).pictures.empty());
}
