/*
 * Answers questions about mounts and file-system labels by combining libmount's mount table with
 * libblkid's superblock probing. Each call reads the mount table afresh, so nothing is cached
 * between calls and a newly inserted medium is seen. Paths are made canonical before they are
 * looked up, and failures along the way come out as empty strings.
 */
#include "platform/volume.h"

#include <blkid/blkid.h>
#include <libmount/libmount.h>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

struct TableFree {
    void operator()(libmnt_table* table) const { mnt_unref_table(table); }
};
using MountTable = std::unique_ptr<libmnt_table, TableFree>;

struct ProbeFree {
    void operator()(blkid_struct_probe* probe) const { blkid_free_probe(probe); }
};
using Probe = std::unique_ptr<blkid_struct_probe, ProbeFree>;

// This process's view of the mounts; sources compare as canonical paths.
MountTable readMounts()
{
    MountTable table(mnt_new_table_from_file("/proc/self/mountinfo"));
    if (table) {
        libmnt_cache* cache = mnt_new_cache();
        mnt_table_set_cache(table.get(), cache);
        mnt_unref_cache(cache); // the table holds its own reference
    }
    return table;
}

// A device or image comes named like a folder, with a trailing "/", which
// a file's path may not carry.
std::string canonicalPath(std::string path)
{
    // "/dev/sr0/" becomes "/dev/sr0", while "/" itself stays because the loop needs more than one
    // character.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    std::error_code ec;
    std::string canonical = fs::canonical(path, ec).string();
    return ec ? std::string() : canonical;
}

// The mount holding `path`: the last one mounted there, as it hides the others.
libmnt_fs* holdingMount(libmnt_table* table, const std::string& path)
{
    std::string canonical = canonicalPath(path);
    if (!table || canonical.empty())
        return nullptr;
    // The lookup climbs from the path through its parent folders until one is a mount point. The
    // result belongs to the table, so callers copy what they need while the table lives.
    return mnt_table_find_mountpoint(table, canonical.c_str(), MNT_ITER_BACKWARD);
}

std::string textOf(const char* text)
{
    return text ? text : "";
}

std::string targetOf(libmnt_fs* mount)
{
    return mount ? textOf(mnt_fs_get_target(mount)) : std::string();
}

} // namespace

std::string mediumRoot(const std::string& path)
{
    MountTable table = readMounts();
    return targetOf(holdingMount(table.get(), path));
}

std::string mediumLabel(const std::string& path)
{
    MountTable table = readMounts();
    libmnt_fs* mount = holdingMount(table.get(), path);
    // A mount without a source path, such as a pseudo file system, gives an empty text here, and
    // no device is probed.
    std::string device = mount ? textOf(mnt_fs_get_srcpath(mount)) : std::string();
    return device.empty() ? std::string() : deviceLabel(device);
}

std::string deviceLabel(const std::string& device)
{
    Probe probe(blkid_new_probe_from_filename(device.c_str()));
    if (!probe)
        return {};
    blkid_probe_enable_superblocks(probe.get(), 1);
    blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_LABEL);
    const char* label = nullptr;
    // Zero is the one result that means a clear find; nothing found, conflicting signatures and
    // errors all give an empty label.
    if (blkid_do_safeprobe(probe.get()) != 0 || blkid_probe_lookup_value(probe.get(), "LABEL", &label, nullptr) != 0)
        return {};
    // The label's bytes belong to the probe, and the returned string copies them before the probe
    // is freed.
    return textOf(label);
}

std::string deviceMountPoint(const std::string& device)
{
    MountTable table = readMounts();
    std::string canonical = canonicalPath(device);
    if (!table || canonical.empty())
        return {};
    return targetOf(mnt_table_find_srcpath(table.get(), canonical.c_str(), MNT_ITER_FORWARD));
}
