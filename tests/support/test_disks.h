// File systems for the tests that need one of a kind: a small ext4 with
// time stamps in whole seconds on a loop device, and a FUSE mirror
// (bindfs) of a scratch directory, whose changes pass through a program in
// user space as on a network file system. Each needs root and the tools;
// where it cannot be made, ready() is false and reason() says why, for the
// test's skip message.
#pragma once

#include <string>

#include "tests/support/scratch_dir.h"

namespace support {

// The path of a system tool in the usual places; empty when there is none.
std::string find_tool(const std::string& name);

class TestDisk {
public:
    enum class Kind { coarse_stamps, fuse_mirror };
    explicit TestDisk(Kind kind);
    ~TestDisk();
    TestDisk(const TestDisk&) = delete;
    TestDisk& operator=(const TestDisk&) = delete;

    bool ready() const { return mounted_; }
    const std::string& reason() const { return reason_; }
    // Where the tests make their files.
    std::string path() const { return holder_.path_of("mnt"); }

private:
    ScratchDir holder_;
    bool mounted_ = false;
    std::string reason_;
};

}  // namespace support
