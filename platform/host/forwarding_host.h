// A host that passes every call to another host unchanged: the base of the
// wrappers (the look-up memo, the faulty host of the tests), which override
// only the calls they change. A wrapper that wrote out each call itself
// would, for a call added later and forgotten, silently answer with Host's
// default instead of the wrapped host's answer.
#pragma once

#include <type_traits>

#include "host/host.h"

namespace dos {

// Written once over `Calls`, so that the compiler can check it over
// HostCalls, where every call is pure: a call not passed on here leaves
// that check abstract and stops the build (below). The wrappers use it over
// Host.
template <class Calls>
class BasicForwardingHost : public Calls {
public:
    // Keeps a reference and takes no ownership: the wrapped host must outlive the wrapper.
    explicit BasicForwardingHost(Host& inner) : inner_(inner) {}

    // Results come back through the caller's own variables, which are passed on by reference;
    // nothing is copied or cleared here, even when the wrapped host reports a failure.
    int list_directory(const std::string& dir, std::vector<std::string>& names) override {
        return inner_.list_directory(dir, names);
    }
    // The wrapped host works with the caller's scan object itself. A wrapper that wants to change
    // what is found has to pass a scan of its own.
    int scan_directory(const std::string& dir, DirectoryScan& scan) override {
        return inner_.scan_directory(dir, scan);
    }
    int status(const std::string& path, HostStat& out) override { return inner_.status(path, out); }
    int open_read(const std::string& path, int& fd) override { return inner_.open_read(path, fd); }
    int open_write(const std::string& path, bool truncate, int& fd) override {
        return inner_.open_write(path, truncate, fd);
    }
    // A count smaller than n comes back as it is: no call is repeated here to fill the buffer, so
    // handling short reads stays with the caller.
    int read(int fd, void* buffer, std::size_t n, std::size_t& got) override { return inner_.read(fd, buffer, n, got); }
    int read_at(int fd, void* buffer, std::size_t n, std::uint64_t offset, std::size_t& got) override {
        return inner_.read_at(fd, buffer, n, offset, got);
    }
    int write(int fd, const void* buffer, std::size_t n, std::size_t& put) override {
        return inner_.write(fd, buffer, n, put);
    }
    int copy_range(int from, int to, std::size_t n, std::size_t& moved) override {
        return inner_.copy_range(from, to, n, moved);
    }
    int seek(int fd, std::int64_t offset, int whence, std::uint64_t& position) override {
        return inner_.seek(fd, offset, whence, position);
    }
    int sync(int fd) override { return inner_.sync(fd); }
    int close(int fd) override { return inner_.close(fd); }
    int unlink(const std::string& path) override { return inner_.unlink(path); }
    // Each call goes straight to the wrapped host and not through its relatives here. A wrapper
    // that changes rename must change rename_no_replace, rename_exchange and replace_judged as
    // well if they are to behave alike.
    int rename(const std::string& from, const std::string& to) override { return inner_.rename(from, to); }
    int rename_no_replace(const std::string& from, const std::string& to) override {
        return inner_.rename_no_replace(from, to);
    }
    int rename_exchange(const std::string& a, const std::string& b) override { return inner_.rename_exchange(a, b); }
    int take_owner_and_mode(int fd, const HostStat& like) override { return inner_.take_owner_and_mode(fd, like); }
    int set_mode(const std::string& path, std::uint32_t mode) override { return inner_.set_mode(path, mode); }
    int set_created_mode(int fd) override { return inner_.set_created_mode(fd); }
    int set_mtime(int fd, std::int64_t seconds) override { return inner_.set_mtime(fd, seconds); }
    int file_status(int fd, HostStat& out) override { return inner_.file_status(fd, out); }
    int space(const std::string& path, HostSpace& out) override { return inner_.space(path, out); }
    int sync_directory(const std::string& dir) override { return inner_.sync_directory(dir); }
    int is_symbolic_link(const std::string& path, bool& link) override { return inner_.is_symbolic_link(path, link); }
    int open_new(const std::string& path, int& fd) override { return inner_.open_new(path, fd); }
    int real_path(const std::string& path, std::string& out) override { return inner_.real_path(path, out); }
    // One of the calls whose result is a value and not an error number; it is returned as the
    // wrapped host made it.
    std::string temporary_name(const std::string& directory, std::string_view target, unsigned number) override {
        return inner_.temporary_name(directory, target, number);
    }
    int open_unnamed(const std::string& directory, int& fd) override { return inner_.open_unnamed(directory, fd); }
    int link_unnamed(int fd, const std::string& path) override { return inner_.link_unnamed(fd, path); }
    int start_write_back(int fd) override { return inner_.start_write_back(fd); }
    // The watch number is the wrapped host's own and is not translated, so name_changes and
    // unwatch_names must reach that same host for it to mean anything.
    int watch_names(const std::string& dir, std::uint64_t& watch) override { return inner_.watch_names(dir, watch); }
    void unwatch_names(std::uint64_t watch) override { inner_.unwatch_names(watch); }
    int name_changes(std::vector<NameChange>& changes) override { return inner_.name_changes(changes); }
    bool stale_temporary(const std::string& dir, std::string_view name) override {
        return inner_.stale_temporary(dir, name);
    }
    int hold_file(int fd) override { return inner_.hold_file(fd); }
    int copy_attributes(int from, int to) override { return inner_.copy_attributes(from, to); }
    int may_write(const std::string& path, bool& allowed) override { return inner_.may_write(path, allowed); }
    std::uint32_t new_file_mode() override { return inner_.new_file_mode(); }
    // As with watch_names, the number belongs to the wrapped host and goes back to it through
    // file_changed and unwatch_file.
    int watch_file(int fd, std::uint64_t& watch) override { return inner_.watch_file(fd, watch); }
    bool file_changed(std::uint64_t watch) override { return inner_.file_changed(watch); }
    void unwatch_file(std::uint64_t watch) override { inner_.unwatch_file(watch); }
    int open_temporary(const std::string& path, int& fd) override { return inner_.open_temporary(path, fd); }
    int show_temporary(int fd) override { return inner_.show_temporary(fd); }
    // Should the wrapped host carry this out with other calls of its own, those do not come back
    // through the wrapper, whose overrides see only what is called on the wrapper itself.
    int replace_judged(const std::string& from, const std::string& to, const HostStat& judged) override {
        return inner_.replace_judged(from, to, judged);
    }
    int find_name(const std::string& dir, std::string_view name, std::string& real) override {
        return inner_.find_name(dir, name, real);
    }
    bool own_attributes() override { return inner_.own_attributes(); }
    void pack_time(std::int64_t seconds, std::uint16_t& date, std::uint16_t& time) override {
        inner_.pack_time(seconds, date, time);
    }
    std::int64_t unpack_time(std::uint16_t date, std::uint16_t time) override { return inner_.unpack_time(date, time); }

protected:
    // The wrapped host, for the calls a wrapper changes.
    Host& inner() const { return inner_; }

private:
    // A reference, so a wrapper stays with one host for its whole life and cannot be assigned from
    // another.
    Host& inner_;
};

// Asking whether the class is abstract needs only its declarations. A call that is declared here
// but passed to the wrong one, or with its arguments swapped, gets past this check; the table of
// calls in the forwarding test finds that.
static_assert(!std::is_abstract_v<BasicForwardingHost<HostCalls>>,
              "BasicForwardingHost must pass on every call of HostCalls");

using ForwardingHost = BasicForwardingHost<Host>;

}  // namespace dos
