// The disk formats' readers and writers over damaged files: VHD (fixed,
// dynamic, differencing) and qcow2 (version 2 and 3, compressed clusters)
// headers, tables and blocks. Input: a whole disk file, kept in memory and
// let grow as a file does. probe_disk_bytes opens it as a drive would,
// reads sectors all over the disk, writes some and reads them back (a
// sector that reads back otherwise than written is a finding), and looks
// for a file system on it.
#include <cstddef>
#include <cstdint>

#include "fat/fat_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)dos::fat::probe_disk_bytes(data, size);
    return 0;
}
