// Why a file failed, for the person running the tool: one line beside the
// tool's output (the machine's report_cause, standard error in the real
// programs), "A:\LONG.TEXT: name not allowed on this drive (error 5)", in
// the build's language. The tools' own lines stay as they are; this only
// says what their error words cannot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dos/dos_types.h"
#include "dos/refusal.h"
#include "machine/machine.h"

namespace toolframe {

// What went wrong, where the DOS error number alone does not say it.
enum class Cause : std::uint8_t {
    of_error,             // the number's own words (or the reason kept beside it)
    same_file,            // source and destination are one file
    not_sayable,          // a host name that a DOS path cannot name
    disk_full,            // a write the disk could not take whole
    destination_changed,  // the destination changed while the copy was made
    link_into_sources,    // the destination is a link to another source of the run
};

// The catalogue's entries, one per language build (cause_texts_*.cpp).
enum class CauseText : std::uint8_t {
    file_not_found,
    path_not_found,
    too_many_open_files,
    access_denied,
    invalid_handle,
    not_enough_memory,
    no_such_drive,
    not_same_drive,
    no_more_files,
    write_protected,
    write_fault,
    read_fault,
    general_failure,
    file_exists,
    other_error,
    name_not_short,
    name_not_in_code_page,
    directory_full,
    same_file,
    not_sayable,
    disk_full,
    destination_changed,
    link_into_sources,
    count
};
// The words of each entry, code page 437, in the build's language.
extern const char* const cause_texts[static_cast<std::size_t>(CauseText::count)];
// The word before the number: "error" in "(error 5)".
extern const char cause_error_word[];

// The entry that says `cause` of a failure numbered `code`; for a bare number,
// the reason a volume kept beside a refusal (dos::last_refusal) comes first.
CauseText cause_text_for(Cause cause, dos::ErrorCode code, dos::Refusal refusal);

// Reports "PATH: words (error N)" through the machine (without the path when
// `dos_path` is empty, without the number for a failure that no service
// gave, `code` 0), then forgets the kept reason.
void report_cause(dos::Machine& machine, std::string_view dos_path, dos::ErrorCode code, Cause cause = Cause::of_error);

}  // namespace toolframe
