// The volumes behind the drive letters: every drive on a host directory is
// served by the one volume of the host's directories, and each drive on a
// disk image by a volume of its own. The machine asks for a drive's volume
// by its letter and keeps the volume of each open file, so a call goes
// straight to the volume it is for.
#pragma once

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
// choice (a test's faults, a fuzzer's scratch directory; MachineOnHost).
class OneVolume : public DriveVolumes {
public:
    explicit OneVolume(Volume& volume) : volume_(volume) {}
    Volume& volume(char) override { return volume_; }

private:
    Volume& volume_;
};

}  // namespace dos
