// Case-blind name lookup without reading a whole directory per name: one
// listing per directory, kept current by the host's feed of every change of
// its names, by this program and any other. A directory whose changes the
// host cannot all tell is read again for every look-up: no time stamp or
// guess ever stands in for the feed.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "host/host.h"

namespace dos {

class DirectoryIndex {
public:
    // A directory whose path was found to lead to the listed directory
    // within `path_memory` is taken to lead there still, as the walks of
    // paths are (zero: checked at every use).
    explicit DirectoryIndex(Host& host, ShortMemory path_memory = {})
        : host_(host), path_memory_(std::move(path_memory)) {}
    ~DirectoryIndex();
    DirectoryIndex(const DirectoryIndex&) = delete;
    DirectoryIndex& operator=(const DirectoryIndex&) = delete;

    // The names of `directory` that equal `name` without regard to the case
    // of a-z, as the directory holds them now, sorted by their exact bytes;
    // empty when there is none (or the directory cannot be listed).
    std::vector<std::string> matches(const std::string& directory, std::string_view name);
    // True when the listing of `directory` is held, watched, and holds no
    // name equal to `name` in any case: `name` is then missing, and the host need not be asked. False when it
    // cannot be told so (no directory is read for it).
    bool rules_out(const std::string& directory, std::string_view name);
    // Whether `directory` holds a name equal to `name` in any case now (as
    // matches, without making the list).
    bool holds(const std::string& directory, std::string_view name);
    // Forgets the listing, so that the next find reads the directory again.
    // The layer's own creations and removals need no word: the host's feed
    // tells them too, before the listing is next used.
    void forget(const std::string& directory);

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
    using Names = std::unordered_multiset<std::string, CaseBlindHash, CaseBlindEqual>;
    struct Listing {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        // Whether the host tells every change of this directory's names:
        // only then does the listing outlive the look-up that read it.
        bool watched = false;
        std::uint64_t watch = 0;
        // When the path was last found to lead to this directory.
        std::chrono::steady_clock::time_point path_checked;
        Names names;
    };
    static void add_name(Names& names, std::string_view name);
    static void remove_name(Names& names, std::string_view name);
    // Applies every change the host has told since the last time.
    void take_changes();
    Listing* current_listing(const std::string& directory);
    // Whether `directory` still leads to the watched listing's directory;
    // asks the host only when the last answer is older than the memory.
    bool path_holds(const std::string& directory, Listing& listing);
    // The listing of `directory` if there is one; the last one found is
    // kept at hand, as a run of look-ups goes to one directory.
    Listing* known(const std::string& directory);
    void erase(const std::string& directory);
    void erase_watched();

    Host& host_;
    ShortMemory path_memory_;
    std::unordered_map<std::string, Listing> listings_;
    // The directory each watch is on.
    std::unordered_map<std::uint64_t, std::string> watched_;
    std::vector<NameChange> changes_;
    // The names told removed by the changes being taken, by directory.
    std::vector<std::pair<std::string, std::string>> removed_;
    std::string last_directory_;
    Listing* last_listing_ = nullptr;
};

}  // namespace dos
