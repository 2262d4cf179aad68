// The run's drives as the program composes them: the volume of the host's
// folders for every drive on a folder, and a FAT image volume for each
// drive whose root is a regular file; and a machine whose every drive is a
// folder of a host of its maker's choice. The settings that shape the
// volumes are read once by the program entry and given here as values.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "host/host.h"
#include "machine/drive_volumes.h"
#include "machine/machine.h"
#include "volume/volume.h"

namespace dos {

// What the run's settings ask of its volumes (DOS_COPY_FALLBACK).
struct VolumeSettings {
    // The host's own copy: into an image from a host file, and within the
    // host.
    bool kernel_copy = true;
    // Files without a name for copies (where the host has them).
    bool unnamed_files = true;
};

// DOS_COPY_FALLBACK's words, separated by commas: "1" turns the kernel's
// copy off (the bytes go through the program's buffer), "named" the files
// without a name (a copy is written under a named temporary), so that the
// ways a host without them takes can be run on purpose. Null: neither.
VolumeSettings volume_settings(const char* copy_fallback);

// The volumes of a drive map: `directories` (the caller's, living as long
// as the map) for the drives on host directories, and a FAT image volume
// for each drive whose root is a regular file. Every image is checked now
// (its boot sector, partition table and size, without a lock) and opened
// and locked when its drive is first used (SetupFailure when it cannot be
// then). On a failed check, or one image file under two letters, null, and
// `problem` is the one-line message naming the drive map entry and why.
std::unique_ptr<DriveVolumes> make_drive_volumes(const std::map<char, std::string>& drives, Volume& directories,
                                                 std::string& problem, VolumeSettings settings = {});

namespace detail {
// The folder volume over `host` and the one-volume map on it, made before
// the machine that uses them (MachineOnHost).
struct HostDrives {
    HostDrives(Host& host, const ShortMemory& memory);
    ~HostDrives();
    std::unique_ptr<Volume> volume;
    std::unique_ptr<DriveVolumes> drives;
};
}  // namespace detail

// A machine whose every drive is a folder of `host` (a test's faults, a
// fuzzer's scratch directory, a benchmark's data): the folder volume over
// it, with the machine's short memory, serves them all.
class MachineOnHost : private detail::HostDrives, public Machine {
public:
    MachineOnHost(MachineConfig config, Host& host, Console& console)
        : detail::HostDrives(host, config.short_memory), Machine(std::move(config), *drives, console) {}
};

}  // namespace dos
