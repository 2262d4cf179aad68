// The hosts behind the drive letters: every drive on a host directory is
// served by the one POSIX host, and each drive on a disk image by a host of
// its own. The machine asks for a drive's host by its letter and keeps the
// host of each open file, so a call goes straight to the host it is for.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "host/host.h"

namespace dos {

class DriveHosts {
public:
    virtual ~DriveHosts() = default;
    // The host of drive `letter` (a mapped drive). An image's host is opened
    // and its image locked at the first call; when it cannot be (another
    // program holds it), the machine cannot go on: SetupFailure.
    virtual Host& host(char letter) = 0;
    // The one way bytes go from one host to another inside the kernel: up
    // to n bytes of the file `source` of `from` (from its position on, which
    // moves on) into the file `destination` of `to` at its position, as
    // Host::copy_range does within one host. ENOSYS (this default) where the
    // two hosts cannot, and the caller moves the bytes itself.
    virtual int copy_across(Host& from, int source, Host& to, int destination, std::size_t n,
                            std::size_t& moved);
};

// One host for every drive: a machine built on a host of its maker's choice
// (a test's faults, a fuzzer's scratch directory).
class OneHost : public DriveHosts {
public:
    explicit OneHost(Host& host) : host_(host) {}
    Host& host(char) override { return host_; }

private:
    Host& host_;
};

// The hosts of a drive map: `directories` (the caller's, living as long as
// the map) for the host directories, and a FAT image host for each drive
// whose root is a regular file. Every image is checked now (its boot
// sector, partition table and size, without a lock) and opened and locked
// when its drive is first used. On a failed check, or one image file under
// two letters, null, and `problem` is the one-line message naming the drive
// map entry and why.
std::unique_ptr<DriveHosts> make_drive_hosts(const std::map<char, std::string>& drives, Host& directories,
                                             std::string& problem);

}  // namespace dos
