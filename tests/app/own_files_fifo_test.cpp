// The Tip of the Day with a FIFO as its tips file and as the profile store
// (velmora.ini): it opens at once and says the tips file is missing, as it
// does without one. An alarm ends the test program should it wait instead.
#include "app/tip_dialog.h"
#include "platform/app_profile.h"
#include "qt_app.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

TEST(OwnFilesFifo, TheTipOfTheDayOverFifosSaysItsFileIsMissing)
{
    testsupport::qtApp();
    testsupport::TempDir config, files;
    setenv("VELMORA_CONFIG_DIR", config.path().c_str(), 1);
    std::string tips = files.file("tips.txt");
    ASSERT_EQ(mkfifo(tips.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(appProfilePath().c_str(), 0600), 0);
    alarm(20);
    {
        TipDialog tip(nullptr, tips);
        EXPECT_EQ(tip.tipText(), "Tips file does not exist in the prescribed directory");
    }
    EXPECT_FALSE(writeAppProfileInt("Tip", "StartUp", 1));
    alarm(0);
    unsetenv("VELMORA_CONFIG_DIR");
}
