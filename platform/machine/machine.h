// The DOS machine the tools run on: the one narrow interface through which
// every tool reaches files, directories, memory, the clock and the console.
// DOS semantics (drives, case-blind names, wildcards, attributes, error
// numbers, read-only) are written here once, on top of each drive's Volume.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "dos/dos_names.h"
#include "dos/dos_types.h"
#include "dos/packed_time.h"
#include "dos/short_memory.h"

namespace dos {

class DriveVolumes;

struct MachineConfig {
    // Drive letter (upper case) -> absolute host directory.
    std::map<char, std::string> drives{{'C', "/"}};
    // Drive letter -> volume label (already upper-cased, at most 11 chars).
    std::map<char, std::string> labels;
    std::uint8_t version_major = 5;
    std::uint8_t version_minor = 0;
    // Conventional memory and what the program image takes of it.
    std::uint32_t memory_paragraphs = 40960;
    std::uint32_t image_paragraphs = 2048;
    // The host working directory; picks the current drive and directory
    // when `current` is empty.
    std::string host_working_directory = "/";
    // The current drive and its current directory as a DOS path from a
    // drive's root ("A:\SRC", DOS_CURRENT); empty: the drive that holds the
    // host working directory.
    std::string current;
    // Program parameters (argv without the program name).
    std::vector<std::string> parameters;
    // Whether a listing pauses after each screenful: from DOS_PAUSE, else
    // whether standard output is a terminal.
    bool page_pause = true;
    // Local date and time now; the host clock when empty.
    std::function<std::pair<DosDate, DosTime>()> clock;
    // The run's short memory: how long the directories a path walked
    // through, and the path of a listed directory, are taken as found
    // without asking the host again (zero: every path is walked anew). The
    // run gives its host the same one.
    ShortMemory short_memory;
    // The clock for how long something has taken (a copy's run), which no
    // change of the date moves; the host's steady clock when empty.
    MonotonicClock monotonic_clock;
    // Where Machine::report's lines go; standard error as they stand when
    // empty.
    std::function<void(std::string_view)> report;
    // Where the lines that say why a file failed go (a tool's text in code
    // page 437, without the program's name or a line end); none: nowhere.
    std::function<void(std::string_view line)> cause_lines;
};

// What one transfer moved (Machine::transfer).
struct Transfer {
    std::size_t read = 0;     // taken from the source; 0 at its end
    std::size_t written = 0;  // put into the destination; fewer on a full disk
};

// The machine itself cannot go on, whatever the tool does: the directory
// that DOS_CURRENT names does not exist, or a disk image cannot be opened
// when its drive is first used (another program holds it). what() is the
// one line for standard error; the program ends with exit code 2, its
// terminal restored and its gathered output written.
class SetupFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Machine {
public:
    // Takes the current drive and directory from `config.current` when it is
    // given (SetupFailure when its directory does not exist), else from the
    // host working directory.
    // Each drive on its own volume (the program's drive map, or one volume
    // for every drive: MachineOnHost).
    Machine(MachineConfig config, DriveVolumes& drives, Console& console);
    ~Machine();  // closes every file still open
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // --- program (30h, 48h, 4Ch, command tail) ---
    std::uint8_t version_major() const { return config_.version_major; }
    std::uint8_t version_minor() const { return config_.version_minor; }
    // Whether a listing's page pause happens (it is for a person reading a
    // screen, not for a pipe or a file).
    bool page_pause() const { return config_.page_pause; }
    // 48h: allocates paragraphs from the bookkeeping of conventional memory.
    // On failure: error 8 and `largest_free` the largest free block.
    Result<std::uint16_t> allocate(std::uint32_t paragraphs, std::uint32_t& largest_free);
    // The host arguments, one parameter each. A tool that joins them into one
    // command text writes a blank inside a parameter (a quoted argument such
    // as "B:\MY DIR") as `parameter_blank`, so that its word splitting keeps
    // the parameter one word, and turns it back into a blank per word.
    const std::vector<std::string>& parameters() const { return config_.parameters; }
    // The parameters, each preceded by one blank; not cut.
    std::string command_tail() const;
    // 4Ch: flushes the console and ends the program (throws ProgramExit).
    [[noreturn]] void exit_program(int code);

    // --- console ---
    Console& console() { return console_; }
    // One line beside the tool's output for the person running it: why a
    // file failed ("A:\LONG.TEXT: ... (error 5)"). Standard output never
    // sees it; the program entry puts it on standard error.
    void report_cause(std::string_view line) const {
        if (config_.cause_lines) config_.cause_lines(line);
    }

    // --- files ---
    // 3Dh: opens an existing regular file for reading.
    Result<FileHandle> open(std::string_view path);
    // 3Ch: creates a file or empties an existing one in place (which keeps its
    // host name and permissions); read-only file or directory: 5.
    Result<FileHandle> create(std::string_view path);
    // 3Fh: reads up to n bytes; 0 at the end of the file.
    Result<std::size_t> read(FileHandle handle, void* buffer, std::size_t n);
    // 40h: writes; a full disk gives a short count and no error. With verify
    // on, the bytes are flushed, read back and compared (29 on a difference).
    Result<std::size_t> write(FileHandle handle, const void* buffer, std::size_t n);
    // 3Fh from `source` into `buffer` (n bytes at most, no more than the
    // buffer holds) and 40h of what came to `destination`, as one step with
    // the same counts and errors. Where the host can copy inside itself the
    // bytes go straight from file to file and the buffer is not used; they
    // go through it where the host cannot, while verify is on (so that the
    // written bytes are read back and compared), and for what is left of a
    // step whose host copy failed, so that a failure is told as the read's
    // or the write's and a full disk is a short write.
    // Where the host copies, up to `chunks` such steps go in one, as if made
    // one after the other: the counts are their sums, and the steps end
    // with one that reads fewer than n bytes, writes fewer than it read or
    // fails. A failing step gives its error and the counts of the steps
    // before it.
    Result<Transfer> transfer(FileHandle source, FileHandle destination, void* buffer, std::size_t n,
                              std::size_t chunks = 1);
    // 3Eh
    [[nodiscard]] ErrorCode close(FileHandle handle);
    // 41h
    [[nodiscard]] ErrorCode remove(std::string_view path);
    // 56h: an existing target gives 5, another drive 17.
    [[nodiscard]] ErrorCode rename(std::string_view from, std::string_view to);
    // Puts `copy` in the place of `original` in one atomic step: flushes the
    // copy, gives it the original's permission bits and renames it over the
    // original's host name. A read-only original or a directory: 5, nothing
    // changed. The copy must be closed.
    [[nodiscard]] ErrorCode replace_file(std::string_view copy, std::string_view original);
    // The same, only while `original` is still the very file `read`
    // describes (read_state of it when it was opened): the same identity,
    // size, modification and change time, reached through the name now.
    // Otherwise 80 (2 when nothing has the name) and the original stays.
    [[nodiscard]] ErrorCode replace_file(std::string_view copy, std::string_view original, const FindRecord& read);
    // What the open file is now (identity, size, stamps), for a later
    // replace_file; the name is left empty.
    Result<FindRecord> read_state(FileHandle handle);
    // Holds the open file for the run against other runs that hold it too
    // (a lock the host's other programs may ignore): 0, or 5 when another
    // run holds it. Where the host has no such lock it always succeeds.
    [[nodiscard]] ErrorCode hold(FileHandle handle);
    // One line on standard error, beside what the tool writes: the program
    // entry puts the program's name before it.
    void report(std::string_view line);
    // A working copy: `path` created as a new regular file. An existing entry
    // of that name (case-blind; its host name is kept) is removed first, a
    // symbolic link included, so that nothing is written through a link or
    // into another name of a file. An existing read-only file or a
    // directory: 5, nothing changed.
    Result<FileHandle> create_new(std::string_view path);
    // A copy that takes `path`'s place only once it is whole: a file without
    // a name (or, where the host has none, a hidden one under a name that no
    // DOS path can name) in `path`'s directory. `judged` is what the
    // decision to copy saw at `path`: the file a look-up found there, or
    // nothing (null). The checks of create apply to `path` (read-only file
    // or directory: 5, missing directory: 3; a judged file gone or changed
    // by now: 80); nothing at `path` changes until the commit. A destination
    // that is a symbolic link stays one: the file it names takes the copy.
    Result<FileHandle> create_replacement(std::string_view path, const FindRecord* judged);
    // The same, judged by a look-up made now.
    Result<FileHandle> create_replacement(std::string_view path);
    // Closes a replacement and gives it its path's name in one step, only if
    // the destination is still as judged: nothing there in any case, or
    // still the judged file (device, inode, size, modification time), which
    // the copy then replaces keeping its host name, permission bits and,
    // where the user may set them, owner and group (read-only by now: 5).
    // Otherwise error 80 and nothing of the file there changes. On any
    // failure the replacement is deleted and the file at the path stays as
    // it was.
    [[nodiscard]] ErrorCode commit_replacement(FileHandle handle);
    // Closes a replacement and deletes it; the first error of the two.
    [[nodiscard]] ErrorCode discard_replacement(FileHandle handle);
    // Acting on a file a search found: `path` ends in the found host name,
    // which is taken exactly (no case-blind fallback); the entry must still
    // be the file the search saw, else 2.
    Result<FileHandle> open_found(std::string_view path, const FindRecord& found);
    [[nodiscard]] ErrorCode remove_found(std::string_view path, const FindRecord& found);
    // 57h/01h
    [[nodiscard]] ErrorCode set_file_time(FileHandle handle, PackedDate date, PackedTime time);
    // 54h, 2Eh
    bool verify() const { return verify_; }
    void set_verify(bool on) { verify_ = on; }
    // Host identity of an existing file (same device and inode = same file).
    Result<FileIdentity> identify(std::string_view path);
    Result<FileIdentity> identify(FileHandle handle);

    // --- directories and disks ---
    // 19h: 0 = A.
    std::uint8_t current_drive() const { return current_drive_; }
    // 47h: drive 0 = current, 1 = A; host names below the root joined by '\',
    // no leading backslash; 15 for an unmapped drive.
    Result<std::string> current_directory(std::uint8_t drive);
    // 4Eh: pattern with wildcards in the last component; attribute mask as on
    // DOS. Fills `record` with the first match; 2/3/18 on failure.
    [[nodiscard]] ErrorCode find_first(std::string_view pattern, std::uint8_t attributes, FindRecord& record);
    // 4Fh: 18 when no more.
    [[nodiscard]] ErrorCode find_next(FindRecord& record);
    // 11h with attribute 08h: the drive's label (drive 0 = current, 1 = A).
    Result<std::string> volume_label(std::uint8_t drive);
    // 36h (drive 0 = current, 1 = A): 15 for an unmapped drive.
    Result<DiskSpace> disk_free(std::uint8_t drive);

    // --- clock (2Ah, 2Ch) ---
    DosDate date();
    DosTime time();
    // Now, on the steady clock: for measuring how long something takes.
    std::chrono::steady_clock::time_point steady_time() const;

    // Host path that a DOS path resolves to (for diagnostics and tests).
    Result<std::string> host_path(std::string_view path);

    struct Impl;

private:
    MachineConfig config_;
    Console& console_;
    // The drives mapped, the current drive and directory taken, the memory
    // laid out.
    void start();
    // The current drive and directory from config_.current, or from the
    // host working directory.
    void enter_current_directory();
    void enter_working_directory();
    ErrorCode replace_file(std::string_view copy, std::string_view original, const FindRecord* read);

    std::uint8_t current_drive_ = 2;
    bool verify_ = false;
    std::unique_ptr<Impl> impl_;
};

}  // namespace dos
