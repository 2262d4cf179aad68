// For tests only: the rules every volume keeps, written once as a typed
// GoogleTest suite and run on each kind of volume (the folder volume over
// the POSIX host and over the Windows host, a FAT image in memory and in a
// file). A kind's file gives a fixture class and instantiates the suite
// over it:
//
//   INSTANTIATE_TYPED_TEST_SUITE_P(Name, VolumeContract, ::testing::Types<Kind>);
//
// A kind says what it is where volumes legitimately differ, and each row
// checks the rule of each answer:
//   case_kept           names keep the case they were given, and an exact
//                       look-up is exact (an image's 8.3 names are one case,
//                       so every spelling is the name)
//   sorted_searches     searches come sorted by name (else in the
//                       directory's own order: where entries were made)
//   links               the host has symbolic links (link() makes one)
//   named_temporaries   a replacement may stand under a hidden temporary
//                       name, which a later run sweeps once its maker is gone
//                       (stale_temporary() plants one); else a replacement
//                       never has a name, and a run that ends without its
//                       commit leaves none (reopen())
//   changes_meanwhile   another program can change a file's mode while the
//                       volume holds a replacement of it (an image is locked
//                       by the run, and the volume sets no attributes)
//   own_space           nothing but this volume writes to its disk, so its
//                       free space moves by exactly what it writes
//   label               the label the volume keeps, or null for one that
//                       keeps none (the machine shows the one it was given)
// and, where a volume keeps a rule its own way that is a drift to be ended,
// a text naming it (null where it keeps the rule):
//   drift_close_keeps_replacement
//   drift_create_empties_taken_name
//
// What it does, all in the drive's root unless a row names a directory:
//   Volume& volume(); VolumeDirectory directory(names);
//   put(name, bytes)        another program writes the file (made or
//                           rewritten; on an image, which the run locks, the
//                           same through the volume itself)
//   erase(name)             another program deletes it
//   make_directory(name), make_read_only(name)
//                           before the row opens anything, unless
//                           changes_meanwhile
//   link(name, target), is_link(name)
//   stale_temporary(target, ended)
//                           plants the temporary a run makes for `target`,
//                           of a run that has ended (or of this one), and
//                           gives its name
//   held_names()            every name the root holds, temporaries and
//                           hidden ones included, sorted byte-wise
//   reopen()                the run ends, without a commit of what is open,
//                           and a new one starts on the same drive
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "volume/volume.h"

namespace dos::contract {

constexpr std::uint8_t every_entry = attribute::hidden | attribute::system | attribute::directory;

inline std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

template <class Kind>
class VolumeContract : public ::testing::Test {
protected:
    Volume& v() { return kind.volume(); }
    VolumeDirectory root() { return kind.directory({}); }

    // The name a new file of the name `given` shows.
    static std::string shown(std::string given) {
        if (!Kind::case_kept) {
            for (char& c : given) {
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            }
        }
        return given;
    }

    // The entries a search finds (of everything, unless `mask` says
    // otherwise), dot entries left out, in the order found.
    std::vector<std::string> names(const VolumeDirectory& directory, std::uint8_t mask = every_entry) {
        Listing listing;
        EXPECT_EQ(v().search(directory, "*.*", mask, listing), error::none);
        std::vector<std::string> found;
        for (std::uint32_t at : listing.order) {
            const std::string& name = listing.entries[at].name;
            if (name != "." && name != "..") found.push_back(name);
        }
        return found;
    }
    std::vector<std::string> names() { return names(root()); }

    VolumeEntry judged(const std::string& name, const VolumeDirectory* in = nullptr) {
        std::optional<VolumeEntry> found = v().find(in != nullptr ? *in : root(), name);
        EXPECT_TRUE(found.has_value()) << name;
        return found.value_or(VolumeEntry{});
    }

    // The bytes of the root's file `name` (found case-blind), read through
    // the volume; "<missing>" when there is none.
    std::string read(const std::string& name) {
        std::optional<VolumeEntry> found = v().find(root(), name);
        if (!found) return "<missing>";
        VolumeFile file = -1;
        if (v().open(root(), *found, file) != error::none) return "<unreadable>";
        std::string bytes;
        char buffer[512];
        std::size_t got = 0;
        while (v().read(file, buffer, sizeof buffer, got) == 0 && got != 0) bytes.append(buffer, got);
        EXPECT_EQ(v().close(file), 0);
        return bytes;
    }

    void write(VolumeFile file, const std::string& bytes) {
        std::size_t put = 0;
        ASSERT_EQ(v().write(file, bytes.data(), bytes.size(), put), 0);
        ASSERT_EQ(put, bytes.size());
    }

    // A replacement of `name` in the root holding `bytes`, not committed.
    VolumeFile replacement(const std::string& name, const VolumeEntry* seen, const std::string& bytes) {
        VolumeFile file = -1;
        EXPECT_EQ(v().create_replacement(root(), name, seen, file), error::none) << name;
        write(file, bytes);
        return file;
    }

    Kind kind;
};

TYPED_TEST_SUITE_P(VolumeContract);

// ---------------------------------------------------------------- look-ups and searches

TYPED_TEST_P(VolumeContract, LookUpsAreCaseBlindAndExactOnesAsTheNamesAre) {
    this->kind.put("MIXED.TXT", "abc");
    const struct {
        const char* asked;
        bool exact;  // where names keep their case
    } cases[] = {{"MIXED.TXT", true}, {"mixed.txt", false}, {"Mixed.Txt", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        std::optional<VolumeEntry> found = this->v().find(this->root(), c.asked);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->name, "MIXED.TXT");
        EXPECT_EQ(found->size, 3u);
        EXPECT_TRUE(found->is_file());
        VolumeEntry exact;
        const bool expected = c.exact || !TypeParam::case_kept;
        EXPECT_EQ(this->v().find_exact(this->root(), c.asked, exact), expected ? error::none : error::file_not_found);
        if (expected) {
            EXPECT_EQ(exact.identity, found->identity);
        }
    }
    EXPECT_FALSE(this->v().find(this->root(), "MISSING.TXT").has_value());
    VolumeEntry none;
    EXPECT_EQ(this->v().find_exact(this->root(), "MISSING.TXT", none), error::file_not_found);
}

TYPED_TEST_P(VolumeContract, SearchesFollowTheVolumesOrderAndTheMask) {
    this->kind.make_directory("SUB");
    for (const char* name : {"C.TXT", "A.TXT", "B.DAT"}) this->kind.put(name, name);
    // Sorted by name, or where they were made.
    const std::vector<std::string> all = TypeParam::sorted_searches
                                             ? std::vector<std::string>{"A.TXT", "B.DAT", "C.TXT", "SUB"}
                                             : std::vector<std::string>{"SUB", "C.TXT", "A.TXT", "B.DAT"};
    EXPECT_EQ(this->names(), all);
    const struct {
        const char* pattern;
        std::uint8_t mask;
        std::vector<std::string> found;
    } cases[] = {
        {"*.TXT", 0,
         TypeParam::sorted_searches ? std::vector<std::string>{"A.TXT", "C.TXT"}
                                    : std::vector<std::string>{"C.TXT", "A.TXT"}},
        {"?.*", 0,
         TypeParam::sorted_searches ? std::vector<std::string>{"A.TXT", "B.DAT", "C.TXT"}
                                    : std::vector<std::string>{"C.TXT", "A.TXT", "B.DAT"}},
        {"b*.d?t", 0, {"B.DAT"}},
        {"SUB", 0, {}},
        {"SUB", attribute::directory, {"SUB"}},
        {"*.EXE", every_entry, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        Listing listing;
        ASSERT_EQ(this->v().search(this->root(), c.pattern, c.mask, listing), error::none);
        std::vector<std::string> found;
        for (std::uint32_t at : listing.order) found.push_back(listing.entries[at].name);
        EXPECT_EQ(found, c.found);
    }
    // Below the root "." and ".." come first, and stand for the directories.
    const VolumeDirectory sub = this->kind.directory({"SUB"});
    Listing dots;
    ASSERT_EQ(this->v().search(sub, "*.*", every_entry, dots), error::none);
    ASSERT_EQ(dots.order.size(), 2u);
    EXPECT_EQ(dots.entries[dots.order[0]].name, ".");
    EXPECT_EQ(dots.entries[dots.order[1]].name, "..");
    EXPECT_TRUE(dots.entries[dots.order[0]].is_directory());
    EXPECT_EQ(dots.entries[dots.order[0]].identity, this->judged("SUB").identity);
    Listing none;
    EXPECT_EQ(this->v().search(sub, "*.*", 0, none), error::none);
    EXPECT_TRUE(none.order.empty());
    EXPECT_EQ(this->v().search(this->kind.directory({"NOPE"}), "*.*", 0, none), error::path_not_found);
    VolumeEntry entry;
    ASSERT_EQ(this->v().directory_entry(sub, entry), error::none);
    EXPECT_EQ(entry.name, "SUB");
    EXPECT_TRUE(entry.is_directory());
    // A search finds the identity a look-up finds.
    Listing listing;
    ASSERT_EQ(this->v().search(this->root(), "*.*", every_entry, listing), error::none);
    for (std::uint32_t at : listing.order) {
        const VolumeEntry& found = listing.entries[at];
        EXPECT_NE(found.identity, FileIdentity{}) << found.name;
        EXPECT_EQ(found.identity, this->judged(found.name).identity) << found.name;
        EXPECT_EQ(found.size, this->judged(found.name).size) << found.name;
    }
}

TYPED_TEST_P(VolumeContract, OpenFoundOpensOnlyTheFileFound) {
    this->kind.make_directory("DIR");
    this->kind.put("FOUND.TXT", "found");
    const VolumeEntry found = this->judged("FOUND.TXT");
    VolumeFile file = -1;
    std::uint64_t size = 0;
    ASSERT_EQ(this->v().open_found(this->root(), "FOUND.TXT", found.identity, file, size), error::none);
    EXPECT_EQ(size, 5u);
    char bytes[8] = {};
    std::size_t got = 0;
    ASSERT_EQ(this->v().read_at(file, bytes, sizeof bytes, 1, got), 0);
    EXPECT_EQ(std::string(bytes, got), "ound");
    ASSERT_EQ(this->v().read(file, bytes, sizeof bytes, got), 0);
    EXPECT_EQ(std::string(bytes, got), "found");
    FileIdentity identity;
    ASSERT_EQ(this->v().file_identity(file, identity), error::none);
    EXPECT_EQ(identity, found.identity);
    EXPECT_EQ(this->v().close(file), 0);
    EXPECT_EQ(this->v().open_found(this->root(), "DIR", this->judged("DIR").identity, file, size),
              error::access_denied);
    this->kind.erase("FOUND.TXT");
    EXPECT_EQ(this->v().open_found(this->root(), "FOUND.TXT", found.identity, file, size), error::file_not_found);
}

TYPED_TEST_P(VolumeContract, RemoveAndRenameActOnTheEntryGiven) {
    this->kind.make_directory("SUB");
    this->kind.put("A.TXT", "a");
    this->kind.put("B.TXT", "b");
    const VolumeDirectory sub = this->kind.directory({"SUB"});
    ASSERT_EQ(this->v().rename(this->root(), this->judged("A.TXT"), this->root(), "RENAMED.TXT"), error::none);
    EXPECT_FALSE(this->v().find(this->root(), "A.TXT").has_value());
    EXPECT_EQ(this->read("RENAMED.TXT"), "a");
    ASSERT_EQ(this->v().rename(this->root(), this->judged("RENAMED.TXT"), sub, "MOVED.TXT"), error::none);
    EXPECT_EQ(this->names(sub), std::vector<std::string>{"MOVED.TXT"});
    ASSERT_EQ(this->v().remove(this->root(), this->judged("B.TXT")), error::none);
    EXPECT_EQ(this->names(), std::vector<std::string>{"SUB"});
    EXPECT_EQ(this->kind.held_names(), std::vector<std::string>{"SUB"});
    VolumeEntry moved;
    ASSERT_EQ(this->v().find_exact(sub, "MOVED.TXT", moved), error::none);
    EXPECT_EQ(moved.size, 1u);
}

// ---------------------------------------------------------------- files kept whole

TYPED_TEST_P(VolumeContract, ACommitReplacesTheJudgedFileKeepingItsName) {
    const std::string given = TypeParam::case_kept ? "Dest.Pas" : "DEST.PAS";
    this->kind.put(given, "old text");
    const VolumeEntry seen = this->judged("DEST.PAS");
    EXPECT_EQ(seen.name, given);
    const VolumeFile file = this->replacement("dest.pas", &seen, "new text, longer");
    EXPECT_TRUE(this->v().is_replacement(file));
    // Nothing at the name changes before the commit, and a search of plain
    // files finds nothing else (a temporary is hidden).
    EXPECT_EQ(this->read(given), "old text");
    EXPECT_EQ(this->names(this->root(), 0), std::vector<std::string>{given});
    ASSERT_EQ(this->v().commit_replacement(file), error::none);
    EXPECT_FALSE(this->v().is_replacement(file));
    EXPECT_EQ(this->read(given), "new text, longer");
    EXPECT_EQ(this->kind.held_names(), std::vector<std::string>{given});
    // A name judged free: the file of the name as given.
    ASSERT_EQ(this->v().commit_replacement(this->replacement("Fresh.Pas", nullptr, "fresh")), error::none);
    EXPECT_EQ(this->read("FRESH.PAS"), "fresh");
    EXPECT_EQ(this->kind.held_names(), sorted({given, this->shown("Fresh.Pas")}));
    EXPECT_EQ(this->v().commit_replacement(file), error::invalid_handle);
}

TYPED_TEST_P(VolumeContract, AJudgedFileGoneOrChangedIsNeverReplaced) {
    using Kind = TypeParam;
    const struct {
        const char* what;
        void (*change)(Kind&);
        const char* left;
    } cases[] = {
        {"rewritten", [](Kind& k) { k.put("DEST.PAS", "changed meanwhile"); }, "changed meanwhile"},
        {"deleted", [](Kind& k) { k.erase("DEST.PAS"); }, "<missing>"},
        {"deleted and made anew, as long",
         [](Kind& k) {
             k.erase("DEST.PAS");
             k.put("DEST.PAS", "SAME");
         },
         "SAME"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        this->kind.put("DEST.PAS", "same");
        const VolumeEntry seen = this->judged("DEST.PAS");
        // Changed before the replacement is made: refused at once.
        c.change(this->kind);
        VolumeFile file = -1;
        EXPECT_EQ(this->v().create_replacement(this->root(), "DEST.PAS", &seen, file), error::file_exists);
        EXPECT_EQ(this->read("DEST.PAS"), c.left);
        // Changed while it is written: refused at the commit, and gone.
        this->kind.put("DEST.PAS", "same");
        const VolumeEntry again = this->judged("DEST.PAS");
        file = this->replacement("DEST.PAS", &again, "copy");
        c.change(this->kind);
        EXPECT_EQ(this->v().commit_replacement(file), error::file_exists);
        EXPECT_FALSE(this->v().is_replacement(file));
        EXPECT_EQ(this->read("DEST.PAS"), c.left);
        EXPECT_EQ(this->kind.held_names(), std::string(c.left) == "<missing>" ? std::vector<std::string>{}
                                                                              : std::vector<std::string>{"DEST.PAS"});
    }
}

TYPED_TEST_P(VolumeContract, ANameJudgedFreeThatATwinTookIsNeverOverwritten) {
    // Taken before the replacement was made, or while it was written; by
    // the name itself or (where names keep their case) a case twin.
    for (const bool before : {true, false}) {
        for (const char* taken_as : {"NEW.PAS", "New.Pas"}) {
            SCOPED_TRACE(std::string(taken_as) + (before ? " before" : " meanwhile"));
            if (before) this->kind.put(taken_as, "other program's");
            const VolumeFile file = this->replacement("New.Pas", nullptr, "copy");
            if (!before) this->kind.put(taken_as, "other program's");
            EXPECT_EQ(this->v().commit_replacement(file), error::file_exists);
            EXPECT_FALSE(this->v().is_replacement(file));
            EXPECT_EQ(this->read("NEW.PAS"), "other program's");
            EXPECT_EQ(this->kind.held_names(), std::vector<std::string>{this->shown(taken_as)});
            this->kind.erase(this->shown(taken_as));
        }
    }
}

TYPED_TEST_P(VolumeContract, ReadOnlyFilesAndDirectoriesAreRefused) {
    this->kind.put("RO.DAT", "kept");
    this->kind.make_read_only("RO.DAT");
    this->kind.make_directory("DIR");
    VolumeFile file = -1;
    EXPECT_EQ(this->v().create_working_copy(this->root(), "ro.dat", file), error::access_denied);
    EXPECT_EQ(this->v().create_working_copy(this->root(), "DIR", file), error::access_denied);
    const VolumeEntry read_only = this->judged("RO.DAT");
    EXPECT_TRUE(read_only.read_only());
    EXPECT_EQ(this->v().create_replacement(this->root(), "RO.DAT", &read_only, file), error::access_denied);
    const VolumeEntry directory = this->judged("DIR");
    EXPECT_EQ(this->v().create_replacement(this->root(), "DIR", &directory, file), error::access_denied);
    if (TypeParam::changes_meanwhile) {
        // Made read-only after the judgement: the commit refuses.
        this->kind.put("LATE.DAT", "late");
        const VolumeEntry late = this->judged("LATE.DAT");
        file = this->replacement("LATE.DAT", &late, "new");
        this->kind.make_read_only("LATE.DAT");
        EXPECT_EQ(this->v().commit_replacement(file), error::access_denied);
        EXPECT_EQ(this->read("LATE.DAT"), "late");
    }
    EXPECT_EQ(this->read("RO.DAT"), "kept");
    const std::vector<std::string> held = TypeParam::changes_meanwhile
                                              ? std::vector<std::string>{"DIR", "LATE.DAT", "RO.DAT"}
                                              : std::vector<std::string>{"DIR", "RO.DAT"};
    EXPECT_EQ(this->kind.held_names(), held);
}

TYPED_TEST_P(VolumeContract, DiscardLeavesNothing) {
    this->kind.put("KEEP.PAS", "kept");
    const VolumeEntry seen = this->judged("KEEP.PAS");
    for (const VolumeEntry* judged : {&seen, static_cast<const VolumeEntry*>(nullptr)}) {
        const VolumeFile file = this->replacement(judged != nullptr ? "KEEP.PAS" : "GONE.PAS", judged, "copy");
        EXPECT_EQ(this->v().discard_replacement(file), error::none);
        EXPECT_FALSE(this->v().is_replacement(file));
        EXPECT_EQ(this->v().discard_replacement(file), error::invalid_handle);
    }
    EXPECT_EQ(this->read("KEEP.PAS"), "kept");
    EXPECT_EQ(this->kind.held_names(), std::vector<std::string>{"KEEP.PAS"});
}

// A replacement closed as a plain file is discarded: no file left open as
// a replacement, nothing left beside its destination.
TYPED_TEST_P(VolumeContract, AClosedReplacementIsDiscarded) {
    if (TypeParam::drift_close_keeps_replacement != nullptr) GTEST_SKIP() << TypeParam::drift_close_keeps_replacement;
    this->kind.put("KEEP.PAS", "kept");
    const VolumeEntry seen = this->judged("KEEP.PAS");
    const VolumeFile file = this->replacement("KEEP.PAS", &seen, "copy");
    EXPECT_EQ(this->v().close(file), 0);
    EXPECT_FALSE(this->v().is_replacement(file));
    EXPECT_EQ(this->v().commit_replacement(file), error::invalid_handle);
    EXPECT_EQ(this->read("KEEP.PAS"), "kept");
    EXPECT_EQ(this->kind.held_names(), std::vector<std::string>{"KEEP.PAS"});
}

TYPED_TEST_P(VolumeContract, TemporariesAreNeverSeenAndNeverLeft) {
    this->kind.put("OLD.DAT", "old");
    const VolumeEntry seen = this->judged("OLD.DAT");
    const VolumeFile judged = this->replacement("OLD.DAT", &seen, "new");
    const VolumeFile free = this->replacement("NEW.DAT", nullptr, "new");
    // While they are written, a search of plain files finds neither.
    Listing plain;
    ASSERT_EQ(this->v().search(this->root(), "*.*", 0, plain), error::none);
    ASSERT_EQ(plain.order.size(), 1u);
    EXPECT_EQ(plain.entries[plain.order[0]].name, "OLD.DAT");
    ASSERT_EQ(this->v().commit_replacement(judged), error::none);
    ASSERT_EQ(this->v().discard_replacement(free), error::none);
    EXPECT_EQ(this->kind.held_names(), std::vector<std::string>{"OLD.DAT"});
    if (TypeParam::named_temporaries) {
        // One a killed run left is swept before the next copy into its
        // directory; this run's own is kept.
        const std::string dead = this->kind.stale_temporary("X.DAT", true);
        const std::string live = this->kind.stale_temporary("Y.DAT", false);
        this->kind.reopen();
        EXPECT_EQ(this->kind.held_names(), sorted({dead, live, "OLD.DAT"}));
        ASSERT_EQ(this->v().commit_replacement(this->replacement("Z.DAT", nullptr, "z")), error::none);
        EXPECT_EQ(this->kind.held_names(), sorted({live, "OLD.DAT", "Z.DAT"}));
    } else {
        // A run that ends without the commit leaves no name.
        const VolumeEntry now = this->judged("OLD.DAT");
        this->replacement("Z.DAT", nullptr, "z");
        this->replacement("OLD.DAT", &now, "z");
        this->kind.reopen();
        EXPECT_EQ(this->kind.held_names(), std::vector<std::string>{"OLD.DAT"});
        EXPECT_EQ(this->read("OLD.DAT"), "new");
    }
}

TYPED_TEST_P(VolumeContract, AWorkingCopyTakesItsOriginalsPlace) {
    this->kind.put("PROG.ASM", "original");
    this->kind.put("PROG.COP", "stale copy");
    VolumeFile file = -1;
    ASSERT_EQ(this->v().create_working_copy(this->root(), "prog.cop", file), error::none);
    this->write(file, "changed text");
    ASSERT_EQ(this->v().close(file), 0);
    const VolumeEntry copy = this->judged("PROG.COP");
    EXPECT_EQ(copy.name, "PROG.COP");  // the entry kept its name
    ASSERT_EQ(this->v().replace_file(this->root(), copy, this->root(), this->judged("PROG.ASM")), error::none);
    EXPECT_EQ(this->read("PROG.ASM"), "changed text");
    EXPECT_EQ(this->kind.held_names(), std::vector<std::string>{"PROG.ASM"});
}

// A name taken already is emptied only as the existing file it is, which
// the caller names: a create of it as a new name is refused.
TYPED_TEST_P(VolumeContract, ACreateOfANewNameNeverEmptiesAFileThere) {
    if (TypeParam::drift_create_empties_taken_name != nullptr) {
        GTEST_SKIP() << TypeParam::drift_create_empties_taken_name;
    }
    this->kind.put("TAKEN.TXT", "kept");
    VolumeFile file = -1;
    EXPECT_EQ(this->v().create(this->root(), "TAKEN.TXT", nullptr, file), error::access_denied);
    EXPECT_EQ(this->read("TAKEN.TXT"), "kept");
}

TYPED_TEST_P(VolumeContract, ALinkedDestinationStaysALinkAndItsFileTakesTheCopy) {
    if (!TypeParam::links) GTEST_SKIP() << "this kind of volume has no links";
    this->kind.put("TARGET.DAT", "target");
    this->kind.link("LINK.DAT", "TARGET.DAT");
    const VolumeEntry seen = this->judged("LINK.DAT");
    EXPECT_EQ(seen.size, 6u);
    ASSERT_EQ(this->v().commit_replacement(this->replacement("LINK.DAT", &seen, "copied")), error::none);
    EXPECT_TRUE(this->kind.is_link("LINK.DAT"));
    EXPECT_EQ(this->read("TARGET.DAT"), "copied");
    EXPECT_EQ(this->kind.held_names(), sorted({"LINK.DAT", "TARGET.DAT"}));
    // A working copy is a new file in the link's place: nothing is written
    // through the link.
    VolumeFile file = -1;
    ASSERT_EQ(this->v().create_working_copy(this->root(), "LINK.DAT", file), error::none);
    this->write(file, "working");
    ASSERT_EQ(this->v().close(file), 0);
    EXPECT_FALSE(this->kind.is_link("LINK.DAT"));
    EXPECT_EQ(this->read("LINK.DAT"), "working");
    EXPECT_EQ(this->read("TARGET.DAT"), "copied");
}

// ---------------------------------------------------------------- dates, space, label

TYPED_TEST_P(VolumeContract, FileTimesSetAreTheEntrysDateOnceClosed) {
    const struct {
        PackedDate date;
        PackedTime time;
    } dates[] = {
        {pack_date(1980, 1, 1), pack_time(0, 0, 0)},
        {pack_date(1999, 12, 31), pack_time(23, 59, 58)},
        {pack_date(2024, 7, 14), pack_time(12, 30, 44)},  // summer, where the zone has one
        {pack_date(2107, 12, 31), pack_time(23, 59, 58)},
    };
    for (const auto& d : dates) {
        SCOPED_TRACE(d.date);
        const std::optional<VolumeEntry> existing = this->v().find(this->root(), "DATED.TXT");
        VolumeFile file = -1;
        ASSERT_EQ(this->v().create(this->root(), "DATED.TXT", existing ? &*existing : nullptr, file), error::none);
        this->write(file, "dated");
        ASSERT_EQ(this->v().set_file_time(file, d.date, d.time), error::none);
        ASSERT_EQ(this->v().close(file), 0);
        VolumeEntry seen;
        ASSERT_EQ(this->v().find_exact(this->root(), "DATED.TXT", seen), error::none);
        EXPECT_EQ(seen.date, d.date);
        EXPECT_EQ(seen.time, d.time);
        EXPECT_EQ(seen.size, 5u);
    }
}

TYPED_TEST_P(VolumeContract, SpaceAndLabel) {
    const std::string drive = this->root().path;
    DiskSpace before;
    ASSERT_EQ(this->v().space(drive, before), error::none);
    EXPECT_GT(before.bytes_per_sector, 0u);
    EXPECT_GT(before.sectors_per_cluster, 0u);
    EXPECT_GT(before.total_clusters, 0u);
    EXPECT_LE(before.available_clusters, before.total_clusters);
    if (TypeParam::own_space) {
        // A file of three clusters and a byte takes four.
        const std::uint64_t cluster = before.bytes_per_sector * before.sectors_per_cluster;
        VolumeFile file = -1;
        ASSERT_EQ(this->v().create(this->root(), "BIG.DAT", nullptr, file), error::none);
        this->write(file, std::string(3 * cluster + 1, 'b'));
        ASSERT_EQ(this->v().close(file), 0);
        DiskSpace after;
        ASSERT_EQ(this->v().space(drive, after), error::none);
        EXPECT_EQ(after.available_clusters + 4, before.available_clusters);
        EXPECT_EQ(after.total_clusters, before.total_clusters);
    }
    std::string label = "stale";
    bool kept = false;
    ASSERT_EQ(this->v().label(drive, label, kept), error::none);
    EXPECT_EQ(kept, TypeParam::label != nullptr);
    EXPECT_EQ(label, TypeParam::label != nullptr ? TypeParam::label : "");
}

REGISTER_TYPED_TEST_SUITE_P(VolumeContract, LookUpsAreCaseBlindAndExactOnesAsTheNamesAre,
                            SearchesFollowTheVolumesOrderAndTheMask, OpenFoundOpensOnlyTheFileFound,
                            RemoveAndRenameActOnTheEntryGiven, ACommitReplacesTheJudgedFileKeepingItsName,
                            AJudgedFileGoneOrChangedIsNeverReplaced, ANameJudgedFreeThatATwinTookIsNeverOverwritten,
                            ReadOnlyFilesAndDirectoriesAreRefused, DiscardLeavesNothing, AClosedReplacementIsDiscarded,
                            TemporariesAreNeverSeenAndNeverLeft, AWorkingCopyTakesItsOriginalsPlace,
                            ACreateOfANewNameNeverEmptiesAFileThere, ALinkedDestinationStaysALinkAndItsFileTakesTheCopy,
                            FileTimesSetAreTheEntrysDateOnceClosed, SpaceAndLabel);

}  // namespace dos::contract
