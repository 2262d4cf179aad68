// Case-blind name lookup without reading a whole directory per name: one
// listing per directory, kept current by the layer's own changes and read
// again when the directory was changed by someone else.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/host.h"

namespace dos {

class DirectoryIndex {
public:
    explicit DirectoryIndex(Host& host) : host_(host) {}

    // The names of `directory` that equal `name` without regard to the case
    // of a-z, in listing order (they share their upper-cased bytes, so by
    // their exact bytes); empty when there is none (or the directory cannot
    // be listed).
    std::vector<std::string> matches(const std::string& directory, std::string_view name);
    // True when the listing of `directory` is held, still current, and
    // holds no name equal to `name` in any case, on a host that lists every
    // name: `name` is then missing, and the host need not be asked. False
    // when it cannot be told so (no directory is read for it).
    bool rules_out(const std::string& directory, std::string_view name);
    // Forgets the listing, so that the next find reads the directory again
    // (a name the listing held has gone behind the layer's back).
    void forget(const std::string& directory);

    // Bookkeeping after the layer itself created or removed `name`. The
    // layer tells every name it makes that a DOS path can name: the
    // directory's new stamp is taken as the listing's, so a name made
    // without telling would be ruled out from then on.
    void added(const std::string& directory, const std::string& name);
    void removed(const std::string& directory, const std::string& name);

private:
    // Names hashed and compared without regard to the case of a-z, so that
    // the names equal to one in any case are found together, and a look-up
    // by a name's own bytes allocates nothing.
    struct CaseBlindHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const;
    };
    struct CaseBlindEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };
    struct Listing {
        std::int64_t change_stamp_ns = 0;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::unordered_multiset<std::string, CaseBlindHash, CaseBlindEqual> names;
    };
    static bool stamp_holds(const Listing& listing, const HostStat& status);
    Listing* current_listing(const std::string& directory);
    void note_own_change(const std::string& directory, Listing& listing);
    // The listing of `directory` if there is one; the last one found is
    // kept at hand, as a run of look-ups goes to one directory.
    Listing* known(const std::string& directory);
    void erase(const std::string& directory);

    Host& host_;
    std::unordered_map<std::string, Listing> listings_;
    std::string last_directory_;
    Listing* last_listing_ = nullptr;
};

}  // namespace dos
