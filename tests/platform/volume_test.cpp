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

// A disc image or a device is opened as "<path>/", like a folder.
TEST(Volume, ImageNamedWithATrailingSlashLiesOnItsMedium)
{
    testsupport::TempDir dir;
    std::string image = dir.file("disc.iso");
    testsupport::writeFile(image, "image");
    EXPECT_EQ(mediumRoot(image + "/"), mediumRoot(dir.path().string()));
    EXPECT_EQ(mediumRoot("/dev/null/"), mediumRoot("/dev/null"));
}
