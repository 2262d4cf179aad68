// The wrappers of a volume (the forwarding base, the faulty volume) pass
// every call they do not change to the volume they wrap: each call sent
// through a wrapper arrives at the wrapped volume with its arguments, and
// the wrapped volume's answer comes back. The table has a row for every
// call that VolumeCalls declares, which the last test reads from the header
// itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "testing/faulty_volume.h"
#include "volume/forwarding_volume.h"
#include "tests/support/declarations.h"

namespace dos {
namespace {

// What every call of the recording volume answers (an errno value or a DOS
// error): a number that no wrapper makes up, so that seeing it means the
// answer came from the wrapped volume.
constexpr int answer = 4321;

// Numbers and flags as numbers, text as it is, the volume's own types field
// by field, so that a changed argument shows.
template <class Value>
auto shown(const Value& value) {
    // The unary plus promotes narrow integers to int: the one-byte mask 0x16 of the search row
    // then prints as 22, where a stream would write the byte itself as a character. A bool prints
    // as 0 or 1. Text takes the other branch and stays as it is.
    if constexpr (std::is_arithmetic_v<Value>) {
        return +value;
    } else {
        return value;
    }
}
// Device and inode joined by a point, so {7, 70} reads "7.70".
std::string shown(const FileIdentity& identity) {
    return std::to_string(identity.device) + "." + std::to_string(identity.inode);
}
// The path and the list of names are both written out, as a wrapper could change one and leave the
// other: {{"SUB", "D"}, "/v/SUB/D"} reads "/v/SUB/D{SUB;D;}", and a directory without names reads
// "/v{}".
std::string shown(const VolumeDirectory& directory) {
    std::string text = directory.path + "{";
    for (const std::string& name : directory.names) text += name + ";";
    return text + "}";
}
std::string shown(const VolumeEntry& entry) {
    std::ostringstream text;
    // The kind is cast and the attributes are promoted so that both print as numbers. Date and
    // time appear as their packed values, so 0x5021 shows as 20513 and 0x6000 as 24576.
    text << entry.name << '|' << static_cast<int>(entry.kind) << '|' << +entry.attributes << '|' << entry.date << '|'
         << entry.time << '|' << entry.size << '|' << shown(entry.identity) << '|' << entry.change_stamp;
    return text.str();
}
// For an argument of this pointer type the overload is preferred to the template above, which
// would hand back the pointer and put an address in the text. A null entry is a valid argument of
// create and create_replacement, and reads "null".
std::string shown(const VolumeEntry* entry) { return entry == nullptr ? "null" : shown(*entry); }

// A volume that notes each call with its arguments and answers each with
// values of its own. Written over `Calls` for the same reason as
// BasicForwardingVolume: over VolumeCalls the compiler checks that it
// answers every call itself (below), so no call reaches a default of Volume
// unseen.
template <class Calls>
class Recording : public Calls {
public:
    // What its label answers: tells this volume from another.
    explicit Recording(std::string name) : name_(std::move(name)) {}
    // The calls in the order they came, one text each. The tests compare the whole list, so a call
    // made twice, or one that a wrapper adds, fails as surely as a missing one.
    std::vector<std::string> arrived;

    std::optional<VolumeEntry> find(const VolumeDirectory& directory, std::string_view name) override {
        note("find", directory, name);
        // find has no error number to return, so the entry's name alone shows whose answer it is.
        // It differs from the name the table asks for (a.dat), so an echo of the argument would
        // not pass.
        return named("INNER.DAT");
    }
    ErrorCode find_exact(const VolumeDirectory& directory, std::string_view name, VolumeEntry& out) override {
        note("find_exact", directory, name);
        out = named("EXACT.DAT");
        return answer;
    }
    ErrorCode directory_entry(const VolumeDirectory& directory, VolumeEntry& out) override {
        note("directory_entry", directory);
        out = named("DIR");
        return answer;
    }
    // The entry is appended, not assigned: the row passes a fresh Listing and expects exactly one
    // element in both entries and order.
    ErrorCode search(const VolumeDirectory& directory, std::string_view pattern, std::uint8_t mask,
                     Listing& out) override {
        note("search", directory, pattern, mask);
        out.entries.push_back(named("FOUND.DAT"));
        out.order.push_back(0);
        return answer;
    }
    ErrorCode open(const VolumeDirectory& directory, const VolumeEntry& entry, VolumeFile& file) override {
        note("open", directory, entry);
        // The five calls that hand out a file give five different numbers, 41 to 45, so an answer
        // taken from the wrong one of them shows in the handle as well as in the noted name.
        file = 41;
        return answer;
    }
    ErrorCode open_found(const VolumeDirectory& directory, std::string_view name, const FileIdentity& identity,
                         VolumeFile& file, std::uint64_t& size) override {
        note("open_found", directory, name, identity);
        file = 42;
        // The size is an output, so it is not noted with the arguments; the row sees it come back
        // behind the handle, as "4321 42 77".
        size = 77;
        return answer;
    }
    ErrorCode create(const VolumeDirectory& directory, std::string_view name, const VolumeEntry* existing,
                     VolumeFile& file) override {
        note("create", directory, name, existing);
        file = 43;
        return answer;
    }
    ErrorCode create_working_copy(const VolumeDirectory& directory, std::string_view name, VolumeFile& file) override {
        note("create_working_copy", directory, name);
        file = 44;
        return answer;
    }
    ErrorCode create_replacement(const VolumeDirectory& directory, std::string_view name, const VolumeEntry* judged,
                                 VolumeFile& file) override {
        note("create_replacement", directory, name, judged);
        file = 45;
        return answer;
    }
    ErrorCode commit_replacement(VolumeFile file) override { return noted("commit_replacement", file); }
    ErrorCode flush_names() override { return noted("flush_names"); }
    ErrorCode discard_replacement(VolumeFile file) override { return noted("discard_replacement", file); }
    bool is_replacement(VolumeFile file) override {
        note("is_replacement", file);
        // A bool cannot carry the number 4321, so the row expects "1" here, and the noted call is
        // the firmer evidence that the question arrived.
        return true;
    }
    ErrorCode remove(const VolumeDirectory& directory, const VolumeEntry& entry) override {
        return noted("remove", directory, entry);
    }
    ErrorCode rename(const VolumeDirectory& from, const VolumeEntry& entry, const VolumeDirectory& to,
                     std::string_view name) override {
        return noted("rename", from, entry, to, name);
    }
    ErrorCode replace_file(const VolumeDirectory& copy_directory, const VolumeEntry& copy,
                           const VolumeDirectory& original_directory, const VolumeEntry& original) override {
        return noted("replace_file", copy_directory, copy, original_directory, original);
    }
    ErrorCode set_file_time(VolumeFile file, PackedDate date, PackedTime time) override {
        return noted("set_file_time", file, date, time);
    }
    ErrorCode file_identity(VolumeFile file, FileIdentity& identity) override {
        note("file_identity", file);
        identity = {9, 99};
        return answer;
    }
    ErrorCode file_entry(VolumeFile file, VolumeEntry& out) override {
        note("file_entry", file);
        // Not the pair that file_identity gives (9, 99), so that one of these calls passed on as
        // the other is seen. The rest of `out` stays as the caller had it.
        out.identity = {9, 98};
        return answer;
    }
    ErrorCode hold(VolumeFile file) override { return noted("hold", file); }
    // Puts two bytes into the buffer whatever `n` is, so a caller must offer room for at least
    // two. The buffer's address is left out of the note, since it is not the same from run to run;
    // the bytes that come back show that the right buffer was handed on.
    int read(VolumeFile file, void* buffer, std::size_t n, std::size_t& got) override {
        note("read", file, n);
        std::memcpy(buffer, "in", 2);
        got = 2;
        return answer;
    }
    int read_at(VolumeFile file, void* buffer, std::size_t n, std::uint64_t offset, std::size_t& got) override {
        note("read_at", file, n, offset);
        // Other bytes than read gives, so that a read_at turned into a plain read is seen in the
        // data too.
        std::memcpy(buffer, "at", 2);
        got = 2;
        return answer;
    }
    int write(VolumeFile file, const void* buffer, std::size_t n, std::size_t& put) override {
        // The text is built from exactly `n` bytes, as the buffer need not end in a zero. This
        // notes the content itself, so changed or shortened data shows.
        note("write", file, std::string(static_cast<const char*>(buffer), n));
        // Fewer than the three bytes the table sends: a wrapper that reported `n` as written, in
        // place of this count, would be caught.
        put = 1;
        return answer;
    }
    int seek(VolumeFile file, std::int64_t offset, int whence, std::uint64_t& position) override {
        note("seek", file, offset, whence);
        position = 99;
        return answer;
    }
    int sync(VolumeFile file) override { return noted("sync", file); }
    int start_write_back(VolumeFile file) override { return noted("start_write_back", file); }
    int close(VolumeFile file) override { return noted("close", file); }
    int copy_range(VolumeFile from, VolumeFile to, std::size_t n, std::size_t& moved) override {
        note("copy_range", from, to, n);
        // Neither the 64 asked for nor the 5 that copy_in answers, so a count made up by a wrapper
        // or taken from the other copy call shows.
        moved = 3;
        return answer;
    }
    // The volume `from` shows by its label which volume it is; asking it
    // changes nothing here.
    int copy_in(Volume& from, VolumeFile source, VolumeFile to, std::size_t n, std::size_t& moved) override {
        std::string from_name;
        bool kept = false;
        (void)from.label("", from_name, kept);
        // The source is noted by its label, since a reference has no text of its own. A wrapper
        // that passed itself or the wrapped volume in its place would leave "inner" here where the
        // table expects "source".
        note("copy_in", from_name, source, to, n);
        moved = 5;
        return answer;
    }
    // An answer that Volume's default (-1) is not.
    int host_descriptor(VolumeFile file) override { return noted("host_descriptor", file); }
    ErrorCode label(const std::string& root, std::string& out, bool& kept) override {
        // Only a call that names a root is noted. copy_in asks its source for the label in
        // passing, and the forwarding test expects the source's list to stay empty.
        if (!root.empty()) note("label", root);
        out = name_;
        kept = true;
        return answer;
    }
    ErrorCode space(const std::string& root, DiskSpace& out) override {
        note("space", root);
        // One field is enough to recognise the answer; the others keep what the caller put there.
        out.available_clusters = 79;
        return answer;
    }

private:
    // An entry with a name and a size, its other fields at their defaults. The rows compare the
    // name alone.
    static VolumeEntry named(const char* name) {
        VolumeEntry entry;
        entry.name = name;
        entry.size = 12;
        return entry;
    }
    // "call(argument, argument)".
    template <class... Arguments>
    void note(const char* call, const Arguments&... arguments) {
        std::ostringstream text;
        text << call << '(';
        // Empty before the first argument and ", " after it, as the comma fold below runs from
        // left to right. For a call without arguments, such as flush_names, the fold is empty and
        // the variable goes unused, hence the attribute; the text is then "flush_names()".
        [[maybe_unused]] const char* separator = "";
        ((text << separator << shown(arguments), separator = ", "), ...);
        text << ')';
        arrived.push_back(text.str());
    }
    // For the calls whose whole answer is the number: notes the call and returns it. Calls with
    // outputs use note and fill those in themselves.
    template <class... Arguments>
    int noted(const char* call, const Arguments&... arguments) {
        note(call, arguments...);
        return answer;
    }

    std::string name_;
};

// The check must be made over VolumeCalls: Volume overrides some of the calls itself, hold among
// them, so RecordingVolume would still compile with its own hold missing.
static_assert(!std::is_abstract_v<Recording<VolumeCalls>>, "the recording volume must answer every call itself");

using RecordingVolume = Recording<Volume>;

// A number and what came back beside it, as text.
template <class... Parts>
std::string said(const Parts&... parts) {
    // The parts go through shown, as the arguments of a noted call do, and are parted by single
    // spaces: the number 4321 and the handle 41 give "4321 41".
    std::ostringstream text;
    [[maybe_unused]] const char* separator = "";
    ((text << separator << shown(parts), separator = " "), ...);
    return text.str();
}

// One call: sent through a volume (with `source`, another volume, for the
// one call that names two), the call as it must arrive at the wrapped
// volume, and the answer that must come back.
struct Row {
    // Spelled as volume.h declares it: the last test compares these names with the header's, and a
    // failing row is reported under this name.
    const char* call;
    // Makes the call and returns its answer as said writes it. The second volume is used by the
    // copy_in row alone.
    std::function<std::string(Volume&, Volume& source)> send;
    std::string arrives;
    std::string answers;
};

// Every call of VolumeCalls, with arguments that no wrapper makes up.
std::vector<Row> every_call() {
    // The two directories differ in path and names, so a wrapper that swapped the source and the
    // target of a rename would be noticed. The rows outlive this function, which is why the
    // lambdas that use these locals capture them by copy.
    const VolumeDirectory d{{"SUB", "D"}, "/v/SUB/D"};
    const VolumeDirectory o{{"O"}, "/v/O"};
    // The fields are set to values that differ from one another, so one that is lost or exchanged
    // on the way changes the text.
    VolumeEntry a;
    a.name = "A.DAT";
    a.attributes = attribute::hidden;
    a.date = 0x5021;
    a.time = 0x6000;
    a.size = 1234;
    a.identity = {7, 70};
    a.change_stamp = 555;
    // Differs from `a` in name and identity, enough to tell the copy from the original in
    // replace_file.
    VolumeEntry b = a;
    b.name = "B.DAT";
    b.identity = {7, 71};
    // Made by the same functions that the recording volume notes with, so a change to the format
    // of shown reaches both sides, and these rows need no change for it.
    const std::string ds = shown(d);
    const std::string os = shown(o);
    const std::string as = shown(a);
    const std::string bs = shown(b);
    using S = Volume&;
    // One row a call, each call's lines as they read best: laid out by hand.
    // clang-format off
    return {
        {"find", [=](S v, S) { auto found = v.find(d, "a.dat"); return said(found ? found->name : "none"); },
         "find(" + ds + ", a.dat)", "INNER.DAT"},
        {"find_exact", [=](S v, S) { VolumeEntry out; const auto failure = v.find_exact(d, "A.DAT", out);
             return said(failure, out.name); },
         "find_exact(" + ds + ", A.DAT)", "4321 EXACT.DAT"},
        {"directory_entry", [=](S v, S) { VolumeEntry out; const auto failure = v.directory_entry(d, out);
             return said(failure, out.name); },
         "directory_entry(" + ds + ")", "4321 DIR"},
        {"search", [=](S v, S) { Listing out; const auto failure = v.search(d, "*.DAT", 0x16, out);
             // The check for an empty list lets a wrapper that loses the entries fail by
             // comparison instead of reading an element that is not there.
             return said(failure, out.entries.size(), out.entries.empty() ? "" : out.entries[0].name,
                         out.order.size()); },
         "search(" + ds + ", *.DAT, 22)", "4321 1 FOUND.DAT 1"},
        {"open", [=](S v, S) { VolumeFile file = -1; const auto failure = v.open(d, a, file);
             // The handle starts at -1, so an output that was never filled in reads "4321 -1" and
             // not "4321 41".
             return said(failure, file); },
         "open(" + ds + ", " + as + ")", "4321 41"},
        {"open_found", [=](S v, S) { VolumeFile file = -1; std::uint64_t size = 0;
             const auto failure = v.open_found(d, "A.DAT", {7, 70}, file, size);
             return said(failure, file, size); },
         "open_found(" + ds + ", A.DAT, 7.70)", "4321 42 77"},
        {"create", [=](S v, S) { VolumeFile file = -1; const auto failure = v.create(d, "a.dat", &a, file);
             return said(failure, file); },
         "create(" + ds + ", a.dat, " + as + ")", "4321 43"},
        {"create_working_copy", [=](S v, S) { VolumeFile file = -1;
             const auto failure = v.create_working_copy(d, "W.DAT", file);
             return said(failure, file); },
         "create_working_copy(" + ds + ", W.DAT)", "4321 44"},
        {"create_replacement", [=](S v, S) { VolumeFile file = -1;
             // `&a` is the address of the lambda's own copy, which lives as long as the row does,
             // not of the local in every_call.
             const auto failure = v.create_replacement(d, "A.DAT", &a, file);
             return said(failure, file); },
         "create_replacement(" + ds + ", A.DAT, " + as + ")", "4321 45"},
        {"commit_replacement", [](S v, S) { return said(v.commit_replacement(45)); }, "commit_replacement(45)", "4321"},
        {"flush_names", [](S v, S) { return said(v.flush_names()); }, "flush_names()", "4321"},
        {"discard_replacement", [](S v, S) { return said(v.discard_replacement(45)); }, "discard_replacement(45)",
         "4321"},
        {"is_replacement", [](S v, S) { return said(v.is_replacement(45)); }, "is_replacement(45)", "1"},
        {"remove", [=](S v, S) { return said(v.remove(d, a)); }, "remove(" + ds + ", " + as + ")", "4321"},
        {"rename", [=](S v, S) { return said(v.rename(d, a, o, "NEW.DAT")); },
         "rename(" + ds + ", " + as + ", " + os + ", NEW.DAT)", "4321"},
        {"replace_file", [=](S v, S) { return said(v.replace_file(d, b, o, a)); },
         "replace_file(" + ds + ", " + bs + ", " + os + ", " + as + ")", "4321"},
        {"set_file_time", [](S v, S) { return said(v.set_file_time(41, 0x5021, 0x6000)); },
         "set_file_time(41, 20513, 24576)", "4321"},
        {"file_identity", [](S v, S) { FileIdentity identity; const auto failure = v.file_identity(41, identity);
             return said(failure, shown(identity)); },
         "file_identity(41)", "4321 9.99"},
        {"file_entry", [](S v, S) { VolumeEntry entry; const auto failure = v.file_entry(41, entry);
             return said(failure, shown(entry.identity)); },
         "file_entry(41)", "4321 9.98"},
        {"hold", [](S v, S) { return said(v.hold(41)); }, "hold(41)", "4321"},
        {"read", [](S v, S) { char buffer[8] = {}; std::size_t got = 0;
             // The call has a statement of its own because C++ leaves the order of arguments open:
             // inside said's argument list, the string could be built before the bytes had
             // arrived.
             const int failure = v.read(5, buffer, sizeof buffer, got);
             return said(failure, got, std::string(buffer, got)); },
         "read(5, 8)", "4321 2 in"},
        {"read_at", [](S v, S) { char buffer[8] = {}; std::size_t got = 0;
             const int failure = v.read_at(5, buffer, sizeof buffer, 1000, got);
             return said(failure, got, std::string(buffer, got)); },
         "read_at(5, 8, 1000)", "4321 2 at"},
        {"write", [](S v, S) { std::size_t put = 0; const int failure = v.write(6, "xyz", 3, put);
             return said(failure, put); },
         "write(6, xyz)", "4321 1"},
        {"seek", [](S v, S) { std::uint64_t position = 0; const int failure = v.seek(5, -4, 2, position);
             // The offset is negative so that a lost sign would show, and the position that comes
             // back, 99, does not follow from it.
             return said(failure, position); },
         "seek(5, -4, 2)", "4321 99"},
        {"sync", [](S v, S) { return said(v.sync(6)); }, "sync(6)", "4321"},
        {"start_write_back", [](S v, S) { return said(v.start_write_back(6)); }, "start_write_back(6)", "4321"},
        {"close", [](S v, S) { return said(v.close(6)); }, "close(6)", "4321"},
        {"copy_range", [](S v, S) { std::size_t moved = 0; const int failure = v.copy_range(5, 6, 64, moved);
             return said(failure, moved); },
         "copy_range(5, 6, 64)", "4321 3"},
        {"copy_in", [](S v, S source) { std::size_t moved = 0;
             // Three different handles and counts are in play (7, 8 and 64), so exchanged
             // arguments show in the note.
             const int failure = v.copy_in(source, 7, 8, 64, moved);
             return said(failure, moved); },
         "copy_in(source, 7, 8, 64)", "4321 5"},
        {"host_descriptor", [](S v, S) { return said(v.host_descriptor(41)); }, "host_descriptor(41)", "4321"},
        {"label", [](S v, S) { std::string out; bool kept = false; const auto failure = v.label("/v", out, kept);
             return said(failure, out, kept); },
         "label(/v)", "4321 inner 1"},
        {"space", [](S v, S) { DiskSpace out; const auto failure = v.space("/v", out);
             return said(failure, out.available_clusters); },
         "space(/v)", "4321 79"},
    };
    // clang-format on
}

struct Wrapper {
    // Becomes the last part of the test's name, where googletest takes letters, digits and
    // underscores, and no name twice.
    const char* name;
    // Builds the wrapper around the given volume, which it refers to and does not own: that volume
    // must outlive the result.
    std::function<std::unique_ptr<Volume>(Volume&)> wrap;
};

// Each wrapper as a test uses it when it changes nothing: the faulty volume
// with no fault set.
const Wrapper wrappers[] = {
    {"Forwarding", [](Volume& inner) -> std::unique_ptr<Volume> { return std::make_unique<ForwardingVolume>(inner); }},
    {"Faulty", [](Volume& inner) -> std::unique_ptr<Volume> { return std::make_unique<FaultyVolume>(inner); }},
};

// The parameter is the wrapper under test. One more entry in `wrappers` runs the whole table
// through another wrapper.
class Forwarding : public ::testing::TestWithParam<Wrapper> {};

TEST_P(Forwarding, EveryCallReachesTheWrappedVolumeAndItsAnswerComesBack) {
    for (const Row& row : every_call()) {
        SCOPED_TRACE(row.call);
        // New volumes for each row, so that `arrived` holds that row's call alone. They are
        // declared before the wrapper and so destroyed after it, as it keeps a reference to
        // `inner`.
        RecordingVolume inner("inner");
        RecordingVolume source("source");
        const std::unique_ptr<Volume> wrapper = GetParam().wrap(inner);
        // Sends the call, so it has to come before the two comparisons of what arrived.
        EXPECT_EQ(row.send(*wrapper, source), row.answers);
        EXPECT_EQ(inner.arrived, std::vector<std::string>{row.arrives});
        EXPECT_EQ(source.arrived, std::vector<std::string>{});
    }
}

// Files that the faulty volume opened and notes are passed on as any other:
// with no fault set, nothing of a file's bytes or its end changes.
TEST(FaultyVolumeWithoutFaults, PassesOnTheCallsOfTheFilesItOpened) {
    RecordingVolume inner("inner");
    FaultyVolume faulty(inner);
    const VolumeDirectory d{{}, "/v"};
    VolumeFile file = -1;
    // An assertion that ends the test on failure, as the steps below need the handle. The wrapped
    // volume answers 4321 even here, so the test also asks that a nonzero answer leaves the handle
    // passed on.
    ASSERT_EQ(faulty.create_replacement(d, "A.DAT", nullptr, file), answer);
    ASSERT_EQ(file, 45);
    std::size_t put = 0;
    EXPECT_EQ(faulty.write(file, "xyz", 3, put), answer);
    // One of the three bytes: the wrapped volume's short count must come back as it is.
    EXPECT_EQ(put, 1u);
    char bytes[8] = {};
    std::size_t got = 0;
    EXPECT_EQ(faulty.read_at(file, bytes, sizeof bytes, 0, got), answer);
    EXPECT_EQ(std::string(bytes, got), "at");
    EXPECT_EQ(faulty.host_descriptor(file), answer);
    EXPECT_EQ(faulty.sync(file), answer);
    EXPECT_EQ(faulty.commit_replacement(file), answer);
    // The commit is expected to be counted although the wrapped volume answered it with a nonzero
    // number.
    EXPECT_EQ(faulty.commits_made, 1u);
    // The full sequence in order: the counting and noting of files must not lead to calls of the
    // faulty volume's own.
    EXPECT_EQ(inner.arrived,
              (std::vector<std::string>{"create_replacement(/v{}, A.DAT, null)", "write(45, xyz)", "read_at(45, 8, 0)",
                                        "host_descriptor(45)", "sync(45)", "commit_replacement(45)"}));
}

INSTANTIATE_TEST_SUITE_P(Wrappers, Forwarding, ::testing::ValuesIn(wrappers),
                         [](const ::testing::TestParamInfo<Wrapper>& info) { return std::string(info.param.name); });

// The calls that `class class_name` of volume/volume.h declares with `ending`.
std::vector<std::string> calls_declared(const std::string& class_name, const char* ending) {
    // DOSTOOLS_SOURCE_DIR has to be a string literal from the build, since it is joined to the
    // path at compile time. The header must still be at that place when the test runs.
    return support::calls_declared(DOSTOOLS_SOURCE_DIR "/platform/volume/volume.h", class_name, ending);
}

TEST(ForwardingTable, HasOneRowForEveryCallOfTheVolume) {
    std::vector<std::string> declared = calls_declared("VolumeCalls", "= 0");
    std::vector<std::string> rows;
    for (const Row& row : every_call()) rows.push_back(row.call);
    // Both lists are sorted because the table need not follow the header's order. Duplicates
    // survive sorting, so a call with two rows fails the comparison too. The binary search further
    // down also relies on `declared` being sorted.
    std::sort(declared.begin(), declared.end());
    std::sort(rows.begin(), rows.end());
    // A call added to VolumeCalls needs a row in every_call and this number raised by one.
    EXPECT_EQ(rows.size(), 32u);
    EXPECT_EQ(rows, declared);
    // Volume adds no call of its own, which the forwarding base would not
    // know of: every call it declares overrides one of VolumeCalls.
    std::vector<std::string> defaults = calls_declared("Volume", "override");
    // Compared in the order the scan returns, without sorting. A further default in Volume has to
    // be entered here.
    EXPECT_EQ(defaults, (std::vector<std::string>{"copy_in", "host_descriptor", "file_entry", "hold", "flush_names"}));
    for (const std::string& name : defaults)
        EXPECT_TRUE(std::binary_search(declared.begin(), declared.end(), name)) << name;
    // Expected to find nothing. ADD_FAILURE does not end the test, so all such calls are named in
    // one run.
    for (const std::string& name : calls_declared("Volume", "virtual")) {
        ADD_FAILURE() << "Volume declares a call of its own: " << name;
    }
}

}  // namespace
}  // namespace dos
