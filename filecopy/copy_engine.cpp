// The copy of one file through the transfer buffer.
#include <algorithm>

#include "filecopy/trafil.h"

namespace filecopy {

namespace {

// The system's number for a write fault, given to a write that the disk
// could not take whole.
constexpr dos::ErrorCode short_write_error = dos::error::write_fault;

// Two path texts for one host file (another drive letter on the same
// directory, a link, "." or ".." in a typed directory) pass the comparison of
// texts; creating the destination would then empty the source. So the host
// identity of an existing destination is compared as well, before anything
// is opened, with the identity of the source as it was found (the file that
// will be opened: no second look at the disk). A destination that the
// look-up just before did not find is not looked up again: were the source
// to take that name meanwhile, the copy would still take the name only once
// whole, and nothing would be lost.
bool same_file(dos::Machine& machine, const CopyRun& run) {
    if (toolframe::texts_equal(run.source_path, run.destination_path)) return true;
    if (!run.destination_exists) return false;
    const auto destination = machine.identify(run.destination_path.view());
    return destination.ok() && destination.value == run.source_record.identity;
}

std::pair<std::uint64_t, std::uint64_t> key_of(const dos::FileIdentity& identity) {
    return {identity.device, identity.inode};
}

// A destination that exists and is another of this run's sources under a
// second name (a symbolic or hard link in the destination directory): the
// copy would be written into that source, whose own turn, before or after,
// would then copy the wrong text or find it gone. The sources are those the
// pattern matches now, found once per run by a search of their own.
bool destination_is_a_source(dos::Machine& machine, CopyRun& run) {
    if (!run.destination_exists) return false;
    const auto destination = machine.identify(run.destination_path.view());
    if (!destination.ok()) return false;
    if (!run.source_identities_taken) {
        run.source_identities_taken = true;
        dos::FindRecord found;
        if (machine.find_first(run.search_path.view(), 0, found) == dos::error::none) {
            do {
                run.source_identities.push_back(key_of(found.identity));
            } while (machine.find_next(found) == dos::error::none);
        }
        std::sort(run.source_identities.begin(), run.source_identities.end());
    }
    return std::binary_search(run.source_identities.begin(), run.source_identities.end(), key_of(destination.value));
}

void add_to_totals(CopyRun& run, std::size_t bytes_written) {
    CopyTotals& totals = run.totals;
    const std::uint64_t sum = totals.byte_remainder + bytes_written;
    totals.kbytes_copied += sum / 1024;
    totals.byte_remainder = sum % 1024;
    run.copy.bytes_counted += bytes_written;
}

// A copy that could not take its name because the destination changed
// after it was judged never landed: its bytes leave the totals again.
void take_from_totals(CopyRun& run) {
    CopyTotals& totals = run.totals;
    const std::uint64_t all = totals.kbytes_copied * 1024 + totals.byte_remainder - run.copy.bytes_counted;
    totals.kbytes_copied = all / 1024;
    totals.byte_remainder = all % 1024;
    run.copy.bytes_counted = 0;
}

// Steps 6 and 7: the data, then the source's date and time on the copy.
// Each chunk is one read of the buffer's size and one write of what came,
// made by the machine as one transfer: inside the host where it can copy
// there, so the bytes need not pass through the buffer, with the counts and
// errors a read and a write would give. There the machine may take many
// chunks in one step (a file of up to about a gigabyte in one; 256 chunks
// make whole pages of memory, so the host copies whole pages), and the
// totals count them as chunk after chunk.
constexpr std::size_t chunks_per_step = 256 * 64;
// While a progress line is wanted the steps are shorter (about 4 MB with the
// largest buffer), so that even a slow disk gives the line a few updates a
// second; the totals count the chunks the same way.
constexpr std::size_t chunks_per_progress_step = 64;

void copy_contents(CopyRun& run) {
    dos::Machine& machine = run.frame.machine;
    CopyState& copy = run.copy;
    std::uint8_t* buffer = run.frame.transfer_buffer.data();
    const std::size_t buffer_size = run.frame.work.transfer_size;
    const std::size_t chunks = run.progress.wanted ? chunks_per_progress_step : chunks_per_step;
    for (;;) {
        const auto moved = machine.transfer(copy.source_handle, copy.destination_handle, buffer, buffer_size, chunks);
        if (!moved.ok() || moved.value.written < moved.value.read) {
            // The whole chunks before the failing one count; the part of a
            // chunk that a full disk cut short does not.
            add_to_totals(run, moved.value.written / buffer_size * buffer_size);
            if (copy.first_error == dos::error::none) {
                if (moved.ok()) copy.cause = toolframe::Cause::disk_full;
                copy.failed_at_source = !moved.ok() && moved.error == dos::error::read_fault;
            }
            record_error(copy, moved.ok() ? short_write_error : moved.error);
            break;
        }
        if (moved.value.read == 0) break;
        add_to_totals(run, moved.value.written);
        advance_progress(run, moved.value.written);
    }
    if (copy.first_error == dos::error::none) {
        // The date comes from the search, not from the open file: a source
        // changed during the run still gives its copy the date it was found
        // with.
        record_error(copy,
                     machine.set_file_time(copy.destination_handle, run.source_record.date, run.source_record.time));
    }
}

}  // namespace

void record_error(CopyState& copy, dos::ErrorCode error) {
    if (copy.first_error == dos::error::none) copy.first_error = error;
}

CopyOutcome copy_one_file(CopyRun& run) {
    dos::Machine& machine = run.frame.machine;
    if (same_file(machine, run)) return CopyOutcome::same_path;
    if (destination_is_a_source(machine, run)) return CopyOutcome::into_sources;

    CopyState& copy = run.copy;
    copy = CopyState{};
    // The copy's time runs from here: the opening of its files is part of it.
    start_progress(run);
    const bool verify_writes = run.options.verify_writes;
    if (verify_writes) {
        copy.saved_verify_state = machine.verify();
        machine.set_verify(true);
    }

    // The very file the search found, not another that took its name.
    const auto source = machine.open_found(run.source_path.view(), run.source_record);
    if (!source.ok()) {
        copy.failed_at_source = true;
        record_error(copy, source.error);
    } else {
        copy.source_handle = source.value;
        // The copy is written as a file without a name (or under a hidden
        // temporary one) and takes the destination's name only when it is
        // whole and dated, and only if the destination is still as the
        // decision saw it: until then an old destination stays as it was,
        // a kill leaves no short file under its name, and a file that
        // another program put there meanwhile is never overwritten.
        const auto destination = machine.create_replacement(run.destination_path.view(),
                                                            run.destination_exists ? &run.destination_record : nullptr);
        if (!destination.ok()) {
            record_error(copy, destination.error);
            (void)machine.close(copy.source_handle);
        } else {
            copy.destination_handle = destination.value;
            copy_contents(run);
            if (copy.first_error == dos::error::none) {
                record_error(copy, machine.commit_replacement(copy.destination_handle));
                if (copy.first_error == dos::error::file_exists) take_from_totals(run);
            } else {
                record_error(copy, machine.discard_replacement(copy.destination_handle));
            }
            record_error(copy, machine.close(copy.source_handle));
        }
    }

    if (verify_writes && !copy.saved_verify_state) machine.set_verify(false);
    end_progress(run);
    return copy.first_error == dos::error::none ? CopyOutcome::copied : CopyOutcome::failed;
}

}  // namespace filecopy
