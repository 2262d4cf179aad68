/*
 * Turns a failure into one line of text and hands it to the machine. The text is chosen in three
 * steps, from the most exact knowledge to the least: a cause named by the caller, then the refusal
 * behind an access-denied error, then the error number alone. The last refusal is state shared
 * with the dos layer, so it is read once for each report and then cleared.
 */
#include "toolframe/cause.h"

#include <string>

namespace toolframe {

namespace {

// A number without a text of its own becomes other_error; report_cause still prints the number, so
// it is not lost.
CauseText text_of_number(dos::ErrorCode code) {
    switch (code) {
        case dos::error::file_not_found: return CauseText::file_not_found;
        case dos::error::path_not_found: return CauseText::path_not_found;
        case dos::error::too_many_open_files: return CauseText::too_many_open_files;
        case dos::error::access_denied: return CauseText::access_denied;
        case dos::error::invalid_handle: return CauseText::invalid_handle;
        case dos::error::insufficient_memory: return CauseText::not_enough_memory;
        case dos::error::invalid_drive: return CauseText::no_such_drive;
        case dos::error::not_same_device: return CauseText::not_same_drive;
        case dos::error::no_more_files: return CauseText::no_more_files;
        case dos::error::write_protect: return CauseText::write_protected;
        case dos::error::write_fault: return CauseText::write_fault;
        case dos::error::read_fault: return CauseText::read_fault;
        case dos::error::general_failure: return CauseText::general_failure;
        case dos::error::file_exists: return CauseText::file_exists;
        default: return CauseText::other_error;
    }
}

}  // namespace

// A cause other than of_error wins over both the code and the refusal: disk_full with
// access_denied gives the disk-full text.
CauseText cause_text_for(Cause cause, dos::ErrorCode code, dos::Refusal refusal) {
    switch (cause) {
        case Cause::same_file: return CauseText::same_file;
        case Cause::not_sayable: return CauseText::not_sayable;
        case Cause::disk_full: return CauseText::disk_full;
        case Cause::destination_changed: return CauseText::destination_changed;
        case Cause::link_into_sources: return CauseText::link_into_sources;
        case Cause::of_error: break;
    }
    // A refusal counts just together with access_denied, so one left from an earlier call can't
    // explain, say, file_not_found. With Refusal::none the plain access-denied text is used.
    if (code == dos::error::access_denied) {
        switch (refusal) {
            case dos::Refusal::name_not_short: return CauseText::name_not_short;
            case dos::Refusal::name_not_in_code_page: return CauseText::name_not_in_code_page;
            case dos::Refusal::directory_full: return CauseText::directory_full;
            case dos::Refusal::none: break;
        }
    }
    return text_of_number(code);
}

void report_cause(dos::Machine& machine, std::string_view dos_path, dos::ErrorCode code, Cause cause) {
    const CauseText which = cause_text_for(cause, code, dos::last_refusal());
    // Cleared even when the text didn't use it, or it could be taken as the reason for a later
    // access-denied error.
    dos::clear_refusal();
    std::string line;
    if (!dos_path.empty()) line.append(dos_path).append(": ");
    // The enum value is the index, so cause_texts must keep the order of CauseText.
    line.append(cause_texts[static_cast<std::size_t>(which)]);
    // A cause found without a system error has code none and gets no number in brackets.
    if (code != dos::error::none) {
        line.append(" (").append(cause_error_word).append(" ").append(std::to_string(code)).append(")");
    }
    machine.report_cause(line);
}

}  // namespace toolframe
