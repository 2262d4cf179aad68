// The wrappers of a host (the look-up memo, the faulty host) pass every call
// they do not change to the host they wrap: each call sent through a wrapper
// arrives at the wrapped host with its arguments, and the wrapped host's
// answer comes back. The table has a row for every call that HostCalls
// declares, which the last test reads from the header itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "host/forwarding_host.h"
#include "volume/lookup_memo.h"
#include "testing/faulty_host.h"
#include "tests/support/declarations.h"
#include "tests/support/scratch_dir.h"

namespace dos {
namespace {

// What every call of the recording host answers: a number that no wrapper
// makes up, so that seeing it means the answer came from the wrapped host.
constexpr int answer = 4321;

// Numbers and flags as numbers, text as it is.
template <class Value>
auto shown(const Value& value) {
    // The unary plus promotes small types to int, so that a byte-sized value prints as a number
    // and not as a character, and true as 1.
    if constexpr (std::is_arithmetic_v<Value>) {
        return +value;
    } else {
        return value;
    }
}

// A host that notes each call with its arguments and answers each with
// values of its own. Written over `Calls` for the same reason as
// BasicForwardingHost: over HostCalls the compiler checks that it answers
// every call itself (below), so no call reaches a default of Host unseen.
template <class Calls>
class Recording : public Calls {
public:
    // One text for each call, in order of arrival. The test compares the whole list, so an
    // additional call shows as well as a missing one.
    std::vector<std::string> arrived;

    int list_directory(const std::string& dir, std::vector<std::string>& names) override {
        note("list_directory", dir);
        // Added to the caller's list and not put in its place: a wrapper that added names of its
        // own would leave more than one, which only() turns into an empty item.
        names.push_back("INNER.DAT");
        return answer;
    }
    int scan_directory(const std::string& dir, DirectoryScan& scan) override {
        // The two questions are asked in order to record the answers of the caller's filter. "1,
        // 0" in the note shows that the filter itself arrived, not merely some scan object.
        note("scan_directory", dir, scan.wanted("KEEP"), scan.wanted("DROP"));
        scan.found("INNER.DAT", {});
        return answer;
    }
    int status(const std::string& path, HostStat& out) override {
        note("status", path);
        // The values given back differ between similar calls: 77 here, 78 from file_status and 79
        // from space. A call passed to the wrong neighbour therefore shows in its answer as well
        // as in its note.
        out.size = 77;
        return answer;
    }
    int open_read(const std::string& path, int& fd) override {
        note("open_read", path);
        // The calls that open a file give descriptors 41 to 45, a different one for each, so that
        // they cannot be mistaken for each other. No file is opened.
        fd = 41;
        return answer;
    }
    int open_write(const std::string& path, bool truncate, int& fd) override {
        note("open_write", path, truncate);
        fd = 42;
        return answer;
    }
    int read(int fd, void* buffer, std::size_t n, std::size_t& got) override {
        note("read", fd, n);
        // Writes two bytes whatever n is, so the buffer must have room for them. The text differs
        // from that of read_at for the same reason as the numbers do.
        std::memcpy(buffer, "in", 2);
        got = 2;
        return answer;
    }
    int read_at(int fd, void* buffer, std::size_t n, std::uint64_t offset, std::size_t& got) override {
        note("read_at", fd, n, offset);
        std::memcpy(buffer, "at", 2);
        got = 2;
        return answer;
    }
    int write(int fd, const void* buffer, std::size_t n, std::size_t& put) override {
        // The bytes are noted as text, which checks the buffer's contents along with its length.
        note("write", fd, std::string(static_cast<const char*>(buffer), n));
        // Less than the three bytes the table sends, to show that a short count comes back
        // unchanged.
        put = 1;
        return answer;
    }
    int copy_range(int from, int to, std::size_t n, std::size_t& moved) override {
        note("copy_range", from, to, n);
        moved = 3;
        return answer;
    }
    int seek(int fd, std::int64_t offset, int whence, std::uint64_t& position) override {
        note("seek", fd, offset, whence);
        position = 99;
        return answer;
    }
    int sync(int fd) override { return noted("sync", fd); }
    int close(int fd) override { return noted("close", fd); }
    int unlink(const std::string& path) override { return noted("unlink", path); }
    int rename(const std::string& from, const std::string& to) override { return noted("rename", from, to); }
    int rename_no_replace(const std::string& from, const std::string& to) override {
        return noted("rename_no_replace", from, to);
    }
    int rename_exchange(const std::string& a, const std::string& b) override { return noted("rename_exchange", a, b); }
    int take_owner_and_mode(int fd, const HostStat& like) override {
        // Notes the three fields that the table fills in; the mode appears in decimal, so 0640
        // shows as 416.
        return noted("take_owner_and_mode", fd, like.owner, like.group, like.mode);
    }
    int set_mode(const std::string& path, std::uint32_t mode) override { return noted("set_mode", path, mode); }
    int set_created_mode(int fd) override { return noted("set_created_mode", fd); }
    int set_mtime(int fd, std::int64_t seconds) override { return noted("set_mtime", fd, seconds); }
    int file_status(int fd, HostStat& out) override {
        note("file_status", fd);
        out.size = 78;
        return answer;
    }
    int space(const std::string& path, HostSpace& out) override {
        note("space", path);
        out.available_blocks = 79;
        return answer;
    }
    int sync_directory(const std::string& dir) override { return noted("sync_directory", dir); }
    int is_symbolic_link(const std::string& path, bool& link) override {
        note("is_symbolic_link", path);
        // The opposite of the value the table's variable starts with, so that a result which was
        // never passed back is noticed. may_write does the same with false.
        link = true;
        return answer;
    }
    int open_new(const std::string& path, int& fd) override {
        note("open_new", path);
        fd = 43;
        return answer;
    }
    int real_path(const std::string& path, std::string& out) override {
        note("real_path", path);
        out = "/inner/real";
        return answer;
    }
    std::string temporary_name(const std::string& directory, std::string_view target, unsigned number) override {
        note("temporary_name", directory, target, number);
        // There is no error number here, so the table expects this text alone.
        return "INNER.TMP";
    }
    int open_unnamed(const std::string& directory, int& fd) override {
        note("open_unnamed", directory);
        fd = 44;
        return answer;
    }
    int link_unnamed(int fd, const std::string& path) override { return noted("link_unnamed", fd, path); }
    int start_write_back(int fd) override { return noted("start_write_back", fd); }
    int watch_names(const std::string& dir, std::uint64_t& watch) override {
        note("watch_names", dir);
        // The same watch number appears in name_changes and in the table's unwatch_names row; file
        // watches use 18 to keep the two kinds apart.
        watch = 17;
        return answer;
    }
    void unwatch_names(std::uint64_t watch) override { note("unwatch_names", watch); }
    int name_changes(std::vector<NameChange>& changes) override {
        note("name_changes");
        // The change carries the number that watch_names gave out, as if it came from that watch.
        changes.push_back({17, NameChange::Kind::added, "NEW.DAT"});
        return answer;
    }
    // The answer is one that Host does not give.
    bool stale_temporary(const std::string& dir, std::string_view name) override {
        note("stale_temporary", dir, name);
        return true;
    }
    int hold_file(int fd) override { return noted("hold_file", fd); }
    int copy_attributes(int from, int to) override { return noted("copy_attributes", from, to); }
    int may_write(const std::string& path, bool& allowed) override {
        note("may_write", path);
        allowed = false;
        return answer;
    }
    std::uint32_t new_file_mode() override {
        note("new_file_mode");
        // Octal 0640 is 6 * 64 + 4 * 8 = 416, the number the table expects.
        return 0640;
    }
    int watch_file(int fd, std::uint64_t& watch) override {
        note("watch_file", fd);
        watch = 18;
        return answer;
    }
    bool file_changed(std::uint64_t watch) override {
        note("file_changed", watch);
        return true;
    }
    void unwatch_file(std::uint64_t watch) override { note("unwatch_file", watch); }
    int open_temporary(const std::string& path, int& fd) override {
        note("open_temporary", path);
        fd = 45;
        return answer;
    }
    int show_temporary(int fd) override { return noted("show_temporary", fd); }
    int replace_judged(const std::string& from, const std::string& to, const HostStat& judged) override {
        // Only the inode is noted, enough to tell that the caller's own HostStat arrived.
        return noted("replace_judged", from, to, judged.inode);
    }
    int find_name(const std::string& dir, std::string_view name, std::string& real) override {
        note("find_name", dir, name);
        // Spelled differently from the name the table asks for, so that an answer made by echoing
        // the question would fail.
        real = "Inner.Dat";
        return answer;
    }
    bool own_attributes() override {
        note("own_attributes");
        return true;
    }
    void pack_time(std::int64_t seconds, std::uint16_t& date, std::uint16_t& time) override {
        note("pack_time", seconds);
        // Two different numbers, so that a wrapper which swapped date and time would be noticed.
        date = 81;
        time = 82;
    }
    std::int64_t unpack_time(std::uint16_t date, std::uint16_t time) override {
        note("unpack_time", date, time);
        return 83;
    }

private:
    // "call(argument, argument)".
    template <class... Arguments>
    void note(const char* call, const Arguments&... arguments) {
        std::ostringstream text;
        text << call << '(';
        // Empty before the first argument and ", " from then on, which gives "seek(5, -4, 2)". For
        // a call without arguments the fold expands to nothing and the variable goes unused, hence
        // the attribute.
        [[maybe_unused]] const char* separator = "";
        ((text << separator << shown(arguments), separator = ", "), ...);
        text << ')';
        arrived.push_back(text.str());
    }
    template <class... Arguments>
    int noted(const char* call, const Arguments&... arguments) {
        // For calls that give back nothing but an error number: note and answer in one step.
        note(call, arguments...);
        return answer;
    }
};

// Checked over HostCalls because over Host a forgotten call would quietly take Host's default and
// leave no note.
static_assert(!std::is_abstract_v<Recording<HostCalls>>, "the recording host must answer every call itself");

using RecordingHost = Recording<Host>;

// A number and what came back beside it, as text.
template <class... Parts>
std::string said(const Parts&... parts) {
    std::ostringstream text;
    // Works as in note, with a space between the parts: said(4321, 41) gives "4321 41".
    [[maybe_unused]] const char* separator = "";
    ((text << separator << shown(parts), separator = " "), ...);
    return text.str();
}

// The one item a call gave back; an empty one when it gave back none or
// more than one, which then shows as a wrong answer.
template <class Item>
Item only(const std::vector<Item>& items) {
    // An empty Item prints differently from what the table expects, so the comparison fails
    // without reading past the end of an empty list.
    return items.size() == 1 ? items[0] : Item{};
}

// One call: sent through a host, the call as it must arrive at the wrapped
// host, and the answer that must come back.
struct Row {
    // Names the row in failure messages, and is compared with the calls declared in the header, so
    // it must be spelled exactly as there.
    const char* call;
    // Makes the call on the given host and turns all that came back into one text.
    std::function<std::string(Host&)> send;
    // The text that Recording's note makes for the call, numbers in decimal and flags as 0 or 1.
    std::string arrives;
    // The text that send must return; it is empty for calls that give nothing back.
    std::string answers;
};

// Every call of HostCalls, with arguments that nobody but the recording host
// ever sees (paths in a scratch directory).
std::vector<Row> every_call(const std::string& d) {
    // The rows' functions run after this function has returned, so they capture d, a and b by copy
    // ([=]); captured by reference, the paths would be gone by then.
    const std::string a = d + "/A.DAT";
    const std::string b = d + "/B.DAT";
    // One row a call, each call's lines as they read best: laid out by hand.
    // clang-format off
    return {
        {"list_directory", [=](Host& h) { std::vector<std::string> names;
             const int failure = h.list_directory(d, names);
             return said(failure, only(names)); },
         "list_directory(" + d + ")", "4321 INNER.DAT"},
        {"scan_directory", [=](Host& h) {
             // Accepts KEEP and refuses DROP, which Recording notes as "1, 0". A wrapper that
             // passed on a scan with another filter would change these numbers.
             CollectingScan scan([](std::string_view name) { return name == "KEEP"; });
             const int failure = h.scan_directory(d, scan);
             return said(failure, only(scan.entries).name); },
         "scan_directory(" + d + ", 1, 0)", "4321 INNER.DAT"},
        {"status", [=](Host& h) { HostStat s; const int failure = h.status(a, s);
             return said(failure, s.size); },
         "status(" + a + ")", "4321 77"},
        {"open_read", [=](Host& h) { int fd = -1; const int failure = h.open_read(a, fd);
             return said(failure, fd); },
         "open_read(" + a + ")", "4321 41"},
        {"open_write", [=](Host& h) { int fd = -1; const int failure = h.open_write(a, true, fd);
             return said(failure, fd); },
         "open_write(" + a + ", 1)", "4321 42"},
        {"read", [](Host& h) { char buffer[8] = {}; std::size_t got = 0;
             const int failure = h.read(5, buffer, sizeof buffer, got);
             // Builds the text from got bytes only, so the count and the contents are checked
             // together: "4321 2 in".
             return said(failure, got, std::string(buffer, got)); },
         "read(5, 8)", "4321 2 in"},
        {"read_at", [](Host& h) { char buffer[8] = {}; std::size_t got = 0;
             const int failure = h.read_at(5, buffer, sizeof buffer, 1000, got);
             return said(failure, got, std::string(buffer, got)); },
         "read_at(5, 8, 1000)", "4321 2 at"},
        {"write", [](Host& h) { std::size_t put = 0; const int failure = h.write(6, "xyz", 3, put);
             return said(failure, put); },
         "write(6, xyz)", "4321 1"},
        {"copy_range", [](Host& h) { std::size_t moved = 0; const int failure = h.copy_range(5, 6, 64, moved);
             return said(failure, moved); },
         "copy_range(5, 6, 64)", "4321 3"},
        {"seek", [](Host& h) { std::uint64_t position = 0;
             // A negative offset shows that the sign survives the way through the wrapper.
             const int failure = h.seek(5, -4, 2, position);
             return said(failure, position); },
         "seek(5, -4, 2)", "4321 99"},
        {"sync", [](Host& h) { return said(h.sync(5)); }, "sync(5)", "4321"},
        {"close", [](Host& h) { return said(h.close(5)); }, "close(5)", "4321"},
        {"unlink", [=](Host& h) { return said(h.unlink(a)); }, "unlink(" + a + ")", "4321"},
        {"rename", [=](Host& h) { return said(h.rename(a, b)); }, "rename(" + a + ", " + b + ")", "4321"},
        {"rename_no_replace", [=](Host& h) { return said(h.rename_no_replace(a, b)); },
         "rename_no_replace(" + a + ", " + b + ")", "4321"},
        {"rename_exchange", [=](Host& h) { return said(h.rename_exchange(a, b)); },
         "rename_exchange(" + a + ", " + b + ")", "4321"},
        {"take_owner_and_mode", [](Host& h) { HostStat like;
             // Three different values, so that fields which changed places would show in the note
             // as "1000, 100, 416" in another order.
             like.owner = 1000;
             like.group = 100;
             like.mode = 0640;
             return said(h.take_owner_and_mode(6, like)); },
         "take_owner_and_mode(6, 1000, 100, 416)", "4321"},
        {"set_mode", [=](Host& h) { return said(h.set_mode(a, 0444)); }, "set_mode(" + a + ", 292)", "4321"},
        {"set_created_mode", [](Host& h) { return said(h.set_created_mode(6)); }, "set_created_mode(6)", "4321"},
        {"set_mtime", [](Host& h) { return said(h.set_mtime(6, 1234567890)); }, "set_mtime(6, 1234567890)", "4321"},
        {"file_status", [](Host& h) { HostStat s; const int failure = h.file_status(5, s);
             return said(failure, s.size); },
         "file_status(5)", "4321 78"},
        {"space", [=](Host& h) { HostSpace s; const int failure = h.space(d, s);
             return said(failure, s.available_blocks); },
         "space(" + d + ")", "4321 79"},
        {"sync_directory", [=](Host& h) { return said(h.sync_directory(d)); }, "sync_directory(" + d + ")", "4321"},
        {"is_symbolic_link", [=](Host& h) { bool link = false; const int failure = h.is_symbolic_link(a, link);
             return said(failure, link); },
         "is_symbolic_link(" + a + ")", "4321 1"},
        {"open_new", [=](Host& h) { int fd = -1; const int failure = h.open_new(a, fd);
             return said(failure, fd); },
         "open_new(" + a + ")", "4321 43"},
        {"real_path", [=](Host& h) { std::string out; const int failure = h.real_path(a, out);
             return said(failure, out); },
         "real_path(" + a + ")", "4321 /inner/real"},
        {"temporary_name", [=](Host& h) { return said(h.temporary_name(d, "A.DAT", 3)); },
         "temporary_name(" + d + ", A.DAT, 3)", "INNER.TMP"},
        {"open_unnamed", [=](Host& h) { int fd = -1; const int failure = h.open_unnamed(d, fd);
             return said(failure, fd); },
         "open_unnamed(" + d + ")", "4321 44"},
        {"link_unnamed", [=](Host& h) { return said(h.link_unnamed(6, a)); }, "link_unnamed(6, " + a + ")", "4321"},
        {"start_write_back", [](Host& h) { return said(h.start_write_back(6)); }, "start_write_back(6)", "4321"},
        {"watch_names", [=](Host& h) { std::uint64_t watch = 0; const int failure = h.watch_names(d, watch);
             return said(failure, watch); },
         "watch_names(" + d + ")", "4321 17"},
        {"unwatch_names", [](Host& h) { h.unwatch_names(17); return std::string(); }, "unwatch_names(17)", ""},
        {"name_changes", [](Host& h) { std::vector<NameChange> changes;
             const int failure = h.name_changes(changes);
             // The number of changes comes first, so that a missing or doubled change can be told
             // from a wrong one.
             return said(failure, changes.size(), only(changes).watch, only(changes).name); },
         "name_changes()", "4321 1 17 NEW.DAT"},
        {"stale_temporary", [=](Host& h) { return said(h.stale_temporary(d, ".A.DAT?1-0")); },
         "stale_temporary(" + d + ", .A.DAT?1-0)", "1"},
        {"hold_file", [](Host& h) { return said(h.hold_file(6)); }, "hold_file(6)", "4321"},
        {"copy_attributes", [](Host& h) { return said(h.copy_attributes(5, 6)); }, "copy_attributes(5, 6)", "4321"},
        {"may_write", [=](Host& h) { bool allowed = true; const int failure = h.may_write(a, allowed);
             // The variable starts as true and the recording host answers false, hence the 0 in
             // the expected text.
             return said(failure, allowed); },
         "may_write(" + a + ")", "4321 0"},
        {"new_file_mode", [](Host& h) { return said(h.new_file_mode()); }, "new_file_mode()", "416"},
        {"watch_file", [](Host& h) { std::uint64_t watch = 0; const int failure = h.watch_file(6, watch);
             return said(failure, watch); },
         "watch_file(6)", "4321 18"},
        {"file_changed", [](Host& h) { return said(h.file_changed(18)); }, "file_changed(18)", "1"},
        {"unwatch_file", [](Host& h) { h.unwatch_file(18); return std::string(); }, "unwatch_file(18)", ""},
        {"open_temporary", [=](Host& h) { int fd = -1; const int failure = h.open_temporary(a, fd);
             return said(failure, fd); },
         "open_temporary(" + a + ")", "4321 45"},
        {"show_temporary", [](Host& h) { return said(h.show_temporary(6)); }, "show_temporary(6)", "4321"},
        {"replace_judged", [=](Host& h) { HostStat judged; judged.inode = 9;
             // Recording notes the inode, so 9 in the expected text shows that this HostStat
             // reached the wrapped host.
             return said(h.replace_judged(a, b, judged)); },
         "replace_judged(" + a + ", " + b + ", 9)", "4321"},
        {"find_name", [=](Host& h) { std::string real; const int failure = h.find_name(d, "INNER.DAT", real);
             return said(failure, real); },
         "find_name(" + d + ", INNER.DAT)", "4321 Inner.Dat"},
        {"own_attributes", [](Host& h) { return said(h.own_attributes()); }, "own_attributes()", "1"},
        {"pack_time", [](Host& h) { std::uint16_t date = 0; std::uint16_t time = 0; h.pack_time(77, date, time);
             // Both variables start at 0, so 81 and 82 can only have come from the host that was
             // called.
             return said(date, time); },
         "pack_time(77)", "81 82"},
        {"unpack_time", [](Host& h) { return said(h.unpack_time(5, 6)); }, "unpack_time(5, 6)", "83"},
    };
    // clang-format on
}

// A wrapper to be tested. The name becomes the end of the test's name, so it must keep to letters,
// digits and underscores, as GoogleTest demands; wrap builds a new wrapper around the given host,
// which must outlive it.
struct Wrapper {
    const char* name;
    std::function<std::unique_ptr<Host>(Host&)> wrap;
};

// Each wrapper as the run or a test uses it when it changes nothing: the
// memo with no memory, the faulty host with no fault and every call the
// host can make passed on.
const Wrapper wrappers[] = {
    {"LookupMemo",
     [](Host& inner) -> std::unique_ptr<Host> { return std::make_unique<LookupMemoHost>(inner, ShortMemory{}); }},
    {"Faulty",
     [](Host& inner) -> std::unique_ptr<Host> {
         auto faulty = std::make_unique<FaultyHost>(inner);
         // Set while the object is still known as a FaultyHost; once it is returned as a Host, the
         // faults can no longer be reached.
         faulty->faults.unnamed_files = true;
         return faulty;
     }},
};

// GoogleTest builds a new fixture for each wrapper, so the scratch directory is not shared between
// them.
class Forwarding : public ::testing::TestWithParam<Wrapper> {
protected:
    support::ScratchDir scratch;
};

TEST_P(Forwarding, EveryCallReachesTheWrappedHostAndItsAnswerComesBack) {
    const std::string dir = scratch.path_of("D");
    for (const Row& row : every_call(dir)) {
        // Adds the call's name to any failure below, as all rows share the same two checks.
        SCOPED_TRACE(row.call);
        // New for each row, so that the list of arrived calls holds only this row's. It is
        // declared before the wrapper and therefore destroyed after it, as the wrapper refers to
        // it.
        RecordingHost inner;
        const std::unique_ptr<Host> wrapper = GetParam().wrap(inner);
        // A failed check does not end the loop, so one run shows all the calls that go wrong. This
        // line must come first, since it makes the call whose note is compared next.
        EXPECT_EQ(row.send(*wrapper), row.answers);
        // Exactly one call may arrive: a wrapper that looked something up on its own before
        // passing the call on would fail here even with the right answer.
        EXPECT_EQ(inner.arrived, std::vector<std::string>{row.arrives});
    }
}

// Runs the test once for each entry of wrappers and takes the name from the entry, so that a
// failure says which wrapper it was and not just a number.
INSTANTIATE_TEST_SUITE_P(Wrappers, Forwarding, ::testing::ValuesIn(wrappers),
                         [](const ::testing::TestParamInfo<Wrapper>& info) { return std::string(info.param.name); });

// The calls that `class class_name` of host/host.h declares with `ending`.
std::vector<std::string> calls_declared(const std::string& class_name, const char* ending) {
    // DOSTOOLS_SOURCE_DIR must be a string literal supplied by the build: it is joined with the
    // path at compile time. The header is read as source text when the test runs.
    return support::calls_declared(DOSTOOLS_SOURCE_DIR "/platform/host/host.h", class_name, ending);
}

// Compares the table with the header's own text, so that a call added to HostCalls cannot be left
// out of the table unnoticed.
TEST(ForwardingTable, HasOneRowForEveryCallOfTheHost) {
    std::vector<std::string> declared = calls_declared("HostCalls", "= 0");
    std::vector<std::string> rows;
    // Only the names are used and no call is sent, so the path does not matter.
    for (const Row& row : every_call("/D")) rows.push_back(row.call);
    // Sorting lets the table keep an order of its own. The lists stay vectors and not sets, so
    // that a call with two rows is noticed too; the binary search below also needs this order.
    std::sort(declared.begin(), declared.end());
    std::sort(rows.begin(), rows.end());
    // The number has to be changed by hand along with the table. It also fails if the table and
    // the list read from the header should shrink together.
    EXPECT_EQ(rows.size(), 48u);
    EXPECT_EQ(rows, declared);
    // Host adds no call of its own, which the forwarding base would not
    // know of: every call it declares overrides one of HostCalls.
    std::vector<std::string> defaults = calls_declared("Host", "override");
    // If the reader found nothing, the loop below would pass without checking a single name.
    EXPECT_FALSE(defaults.empty());
    for (const std::string& name : defaults)
        EXPECT_TRUE(std::binary_search(declared.begin(), declared.end(), name)) << name;
    // The loop expects an empty list: each name found is a failure of its own.
    for (const std::string& name : calls_declared("Host", "virtual"))
        ADD_FAILURE() << "Host declares a call of its own: " << name;
}

}  // namespace
}  // namespace dos
