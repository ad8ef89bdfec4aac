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

// The label is read from the medium itself: here an ext2 image whose
// superblock names it, with a character beyond ASCII.
TEST(Volume, DeviceLabelIsTheFileSystemsOwn)
{
    testsupport::TempDir dir;
    std::string image(64 * 1024, '\0');
    const size_t superblock = 1024;
    image[superblock + 4] = 64;                       // blocks
    image.replace(superblock + 56, 2, "\x53\xef");    // ext2 magic
    image.replace(superblock + 120, 11, "MY MOVIE \xc3\x9c"); // volume name
    testsupport::writeFile(dir.file("ext2.img"), image);
    EXPECT_EQ(deviceLabel(dir.file("ext2.img")), "MY MOVIE \xc3\x9c");

    testsupport::writeFile(dir.file("plain.img"), std::string(64 * 1024, '\0'));
    EXPECT_EQ(deviceLabel(dir.file("plain.img")), "");
    EXPECT_EQ(deviceLabel(dir.file("missing.img")), "");
    EXPECT_EQ(deviceMountPoint(dir.file("ext2.img")), ""); // not mounted
}
