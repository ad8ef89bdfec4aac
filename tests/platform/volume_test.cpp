#include "platform/volume.h"
#include "test_support.h"

#include <gtest/gtest.h>

TEST(Volume, RootIsTheMountPointHoldingThePath)
{
    EXPECT_EQ(mediumRoot("/proc/self"), "/proc");
    testsupport::TempDir dir;
    std::string root = mediumRoot(dir.path().string());
    ASSERT_FALSE(root.empty());
    EXPECT_EQ(dir.path().string().rfind(root == "/" ? "/" : root + "/", 0), 0u);
    EXPECT_EQ(mediumRoot(dir.file("missing")), "");
    EXPECT_EQ(mediumLabel("/proc/self"), ""); // not a device: no label
}
