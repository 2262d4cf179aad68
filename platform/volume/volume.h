// The seam between the DOS machine and what holds a drive's files: a volume
// answers in DOS terms (entries with their DOS name, attributes, packed date
// and time, size and identity, listed in the order DOS shows them), and acts
// on files within itself. The machine maps drive letters to volumes and
// keeps the paths, the handles, the memory and the clock.
//
// Two kinds exist: the host's own directories (HostDirectoryVolume, one for
// every drive mapped to a host directory, as they share the host's feed of
// name changes) and a FAT disk image (FatVolume, one per image drive).
//
// A directory is named to a volume by a VolumeDirectory: the names below the
// drive's root that lead to it, as the volume gave them, and its path as the
// machine joins them to the drive's root with '/'. Each volume reads the one
// that suits it.
//
// Failures of what a file or directory is (a missing name, a refusal, a
// name taken since it was judged) come back as DOS error numbers. The bytes
// of open files (read, write, seek, flush, close, copy) answer as the host
// does: 0 or an errno value, so that the machine can tell a full disk (a
// short write on DOS, no error) from a failure, and a read fault from a
// write fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_types.h"

namespace dos {

enum class EntryKind { file, directory, device };

// One directory entry as DOS shows it.
struct VolumeEntry {
    std::string name;  // the entry's own name on the volume, in its own case
    EntryKind kind = EntryKind::file;
    std::uint8_t attributes = 0;  // attribute:: bits
    PackedDate date = 0;
    PackedTime time = 0;
    std::uint64_t size = 0;  // 0 for a directory
    // Tells this file from every other file of any volume for as long as it
    // exists; `change_stamp` moves whenever its bytes or its size change.
    FileIdentity identity;
    std::int64_t change_stamp = 0;
    // The host's status change time in ns where it keeps one (0 elsewhere).
    std::int64_t status_change = 0;

    bool is_file() const { return kind == EntryKind::file; }
    bool is_directory() const { return kind == EntryKind::directory; }
    bool read_only() const { return (attributes & attribute::read_only) != 0; }
};

struct VolumeDirectory {
    std::vector<std::string> names;  // below the drive's root
    std::string path;                // the drive's root, then the names
    bool at_root() const { return names.empty(); }
};

// What a search of a directory found: the entries as the volume read them,
// and `order`, the indices of those the search finds, in the order it finds
// them. A large directory is kept once, never copied into another list.
struct Listing {
    std::vector<VolumeEntry> entries;
    std::vector<std::uint32_t> order;
};

// A search's attribute mask: plain files are always found; hidden, system
// and directory entries only when the mask asks for them.
inline bool search_wants(std::uint8_t attributes, std::uint8_t mask) {
    constexpr std::uint8_t searched = attribute::hidden | attribute::system | attribute::directory;
    return (attributes & searched & ~mask) == 0;
}

// A volume's number for one of its open files.
using VolumeFile = int;

class Volume;

// Every call a volume answers. Volumes derive from Volume below, which gives
// the defaults these comments name; a wrapper of another volume derives from
// ForwardingVolume (forwarding_volume.h), which passes every call on and is
// checked against this list, so that a call added here cannot be forgotten
// there.
class VolumeCalls {
public:
    virtual ~VolumeCalls() = default;

    // ------------------------------------------------------------ entries

    // The entry `name` of `directory`: the exact name first, else the first
    // entry equal to it without regard to the case of a-z, in the order the
    // directory lists them. Empty when there is none (or the directory
    // cannot be read).
    virtual std::optional<VolumeEntry> find(const VolumeDirectory& directory, std::string_view name) = 0;
    // The entry of exactly the name `name` (no case-blind fallback): 2 when
    // there is none.
    virtual ErrorCode find_exact(const VolumeDirectory& directory, std::string_view name, VolumeEntry& out) = 0;
    // The directory itself as an entry (what "." and ".." show); its name is
    // the last of `directory.names` (empty at the root). 3 when it is gone.
    virtual ErrorCode directory_entry(const VolumeDirectory& directory, VolumeEntry& out) = 0;
    // Searches `directory` for `pattern` (wildcards, or "." or "..") with
    // the attribute mask `mask` (search_wants): the entries found, "." and
    // ".." where DOS shows them (never at the root), in the order DOS finds
    // them. 3 when the directory cannot be found.
    virtual ErrorCode search(const VolumeDirectory& directory, std::string_view pattern, std::uint8_t mask,
                             Listing& out) = 0;

    // ------------------------------------------------------------ files

    // Opens the existing file `entry` of `directory` for reading.
    virtual ErrorCode open(const VolumeDirectory& directory, const VolumeEntry& entry, VolumeFile& file) = 0;
    // Opens the file of exactly the name `name` for reading, only while it
    // is the file `identity` (2 otherwise) and a file (5 otherwise); `size`
    // is its size now.
    virtual ErrorCode open_found(const VolumeDirectory& directory, std::string_view name, const FileIdentity& identity,
                                 VolumeFile& file, std::uint64_t& size) = 0;
    // Opens for writing: the file `existing` emptied in place (it keeps its
    // name and permissions), or with no existing file a new one named
    // `name`. The caller has checked that `existing` may be written.
    virtual ErrorCode create(const VolumeDirectory& directory, std::string_view name, const VolumeEntry* existing,
                             VolumeFile& file) = 0;
    // A working copy: `name` created as a new file. An existing entry of
    // that name in any case (its name is kept) is removed first, a link
    // included, so that nothing is written through a link or into another
    // name of a file. An existing read-only file or a directory: 5.
    virtual ErrorCode create_working_copy(const VolumeDirectory& directory, std::string_view name,
                                          VolumeFile& file) = 0;
    // A copy that takes `name`'s place only when committed. `judged` is
    // what the decision to copy saw there: the entry a look-up found
    // (compared by name, identity, size and change stamp), or nothing
    // (null). A judged file gone or changed by now: 80; read-only or a
    // directory: 5. Nothing at `name` changes until the commit.
    virtual ErrorCode create_replacement(const VolumeDirectory& directory, std::string_view name,
                                         const VolumeEntry* judged, VolumeFile& file) = 0;
    // Closes the replacement `file` and gives it its name in one step, only
    // while the destination is still as judged (nothing there in any case,
    // or still the judged file, which it then replaces keeping its name and
    // permissions; read-only by now: 5); otherwise 80 and nothing there
    // changes. On any failure the replacement is gone and the file at the
    // name stays as it was.
    virtual ErrorCode commit_replacement(VolumeFile file) = 0;
    // Makes the names that commit_replacement gave since the last call as
    // lasting as their bytes (the flush of their directories): what a move
    // asks for before it deletes a source, so that a power cut never leaves
    // the file in neither place. The first failure; none (this default)
    // where names need no flush of their own.
    virtual ErrorCode flush_names() = 0;
    // Closes the replacement `file` and deletes it; the first error of the two.
    virtual ErrorCode discard_replacement(VolumeFile file) = 0;
    virtual bool is_replacement(VolumeFile file) = 0;
    // Deletes the file `entry` (the caller has checked that DOS allows it).
    virtual ErrorCode remove(const VolumeDirectory& directory, const VolumeEntry& entry) = 0;
    // Gives the entry `entry` of `from` the name `name` in `to` (the caller
    // has checked that the name is free, or the same entry's in another case).
    virtual ErrorCode rename(const VolumeDirectory& from, const VolumeEntry& entry, const VolumeDirectory& to,
                             std::string_view name) = 0;
    // Puts the closed file `copy` in the place of `original` in one step,
    // flushed first, with the original's permissions (the caller has checked
    // both are files and the original may be written).
    virtual ErrorCode replace_file(const VolumeDirectory& copy_directory, const VolumeEntry& copy,
                                   const VolumeDirectory& original_directory, const VolumeEntry& original) = 0;
    virtual ErrorCode set_file_time(VolumeFile file, PackedDate date, PackedTime time) = 0;
    virtual ErrorCode file_identity(VolumeFile file, FileIdentity& identity) = 0;
    // What an open file is now: its identity, size and stamps as an entry
    // (no name, attributes or date). This default gives the identity alone,
    // the rest 0, which a caller takes as not known.
    virtual ErrorCode file_entry(VolumeFile file, VolumeEntry& out) = 0;
    // Holds the open file against other runs that hold it (for as long as
    // it is open): 5 when one does. This default holds nothing and
    // succeeds (an image drive is the run's alone already).
    virtual ErrorCode hold(VolumeFile file) = 0;

    // ------------------------------------------------------------ bytes

    // Up to n bytes; `got` is 0 at the end of the file.
    virtual int read(VolumeFile file, void* buffer, std::size_t n, std::size_t& got) = 0;
    virtual int read_at(VolumeFile file, void* buffer, std::size_t n, std::uint64_t offset, std::size_t& got) = 0;
    // Up to n bytes; `put` may be short (a full disk: ENOSPC).
    virtual int write(VolumeFile file, const void* buffer, std::size_t n, std::size_t& put) = 0;
    // SEEK_SET, SEEK_CUR or SEEK_END.
    virtual int seek(VolumeFile file, std::int64_t offset, int whence, std::uint64_t& position) = 0;
    virtual int sync(VolumeFile file) = 0;
    // Starts writing the file's data to the disk without waiting; promises
    // nothing.
    virtual int start_write_back(VolumeFile file) = 0;
    // Closes a file that is no replacement.
    virtual int close(VolumeFile file) = 0;
    // Moves up to n bytes from `from` to `to`, each at its own position,
    // inside the volume; `moved` may be short and is 0 at the end of `from`.
    // ENOSYS, EXDEV, EINVAL or EOPNOTSUPP when it cannot, and the caller
    // moves the bytes itself.
    virtual int copy_range(VolumeFile from, VolumeFile to, std::size_t n, std::size_t& moved) = 0;
    // The one crossing between volumes: up to n bytes of the file `source`
    // of the volume `from` into this volume's file `to`, as copy_range.
    // ENOSYS (this default) where the two cannot.
    virtual int copy_in(Volume& from, VolumeFile source, VolumeFile to, std::size_t n, std::size_t& moved) = 0;
    // The kernel's descriptor of an open file where the volume's files are
    // the host's own (what a copy_in of another volume reads); -1 (this
    // default) elsewhere.
    virtual int host_descriptor(VolumeFile file) = 0;

    // ------------------------------------------------------------ the volume

    // The label of the drive whose root is `root`; `kept` false when the
    // volume keeps no labels (the machine then shows the one it was given).
    virtual ErrorCode label(const std::string& root, std::string& out, bool& kept) = 0;
    virtual ErrorCode space(const std::string& root, DiskSpace& out) = 0;
};

// A volume: the calls above, with the defaults they name for those a volume
// that cannot do better leaves to them.
class Volume : public VolumeCalls {
public:
    int copy_in(Volume& from, VolumeFile source, VolumeFile to, std::size_t n, std::size_t& moved) override;
    int host_descriptor(VolumeFile file) override;
    ErrorCode file_entry(VolumeFile file, VolumeEntry& out) override;
    ErrorCode hold(VolumeFile file) override;
    ErrorCode flush_names() override;
};

}  // namespace dos
