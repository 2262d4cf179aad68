// The volumes behind the drive letters: every drive on a host directory is
// served by the one volume of the host's directories, and each drive on a
// disk image by a volume of its own. The machine asks for a drive's volume
// by its letter and keeps the volume of each open file, so a call goes
// straight to the volume it is for.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "volume/volume.h"

namespace dos {

class DriveVolumes {
public:
    virtual ~DriveVolumes() = default;
    // The volume of drive `letter` (a mapped drive). An image's volume is
    // opened and its image locked at the first call; when it cannot be
    // (another program holds it), the machine cannot go on: SetupFailure.
    virtual Volume& volume(char letter) = 0;
};

// One volume for every drive: a machine built on a host of its maker's
// choice (a test's faults, a fuzzer's scratch directory).
class OneVolume : public DriveVolumes {
public:
    explicit OneVolume(Volume& volume) : volume_(volume) {}
    Volume& volume(char) override { return volume_; }

private:
    Volume& volume_;
};

// The volumes of a drive map: `directories` (the caller's, living as long
// as the map) for the drives on host directories, and a FAT image volume
// for each drive whose root is a regular file. Every image is checked now (its boot sector, partition
// table and size, without a lock) and opened and locked when its drive is
// first used. On a failed check, or one image file under two letters,
// null, and `problem` is the one-line message naming the drive map entry
// and why.
std::unique_ptr<DriveVolumes> make_drive_volumes(const std::map<char, std::string>& drives, Volume& directories,
                                                 std::string& problem);

}  // namespace dos
