// The catalog's places: the layout below the two roots, the edition word,
// and the lookup of the per-user folders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "online/online_catalog_paths.hpp"

namespace {

namespace fs = std::filesystem;
using vl::online_catalog::CatalogPaths;

// The two roots are relative and made up, so the expected paths come from joining names alone. The
// edition folder sits under both roots, but only the local one gets an "Online" level.
TEST(CatalogPaths, InstalledLayout) {
    const fs::path local = fs::path("L") / "data", downloads = fs::path("D") / "dl";
    const CatalogPaths p = vl::online_catalog::catalog_paths_for_roots(local, downloads, "Ferrow");
    EXPECT_EQ(p.sources_file, local / "VorluneTracker" / "Ferrow" / "Online" / "online-catalogs.json");
    EXPECT_EQ(p.cache_directory, local / "VorluneTracker" / "Ferrow" / "Online" / "cache");
    EXPECT_EQ(p.downloads_directory, downloads / "VorluneTracker" / "Ferrow");
}

// The cases keep ASCII letters, digits, '-' and '_' and drop other characters; when nothing is
// left, the folder is "Ferrow". So "./\\.." cannot add a level or climb out of the root, and
// "x:\ty\n" becomes "xy".
TEST(CatalogPaths, EditionWordBecomesOneFolderName) {
    struct Case {
        std::string edition, folder;
    };
    for (const Case& c : {Case{"Ferrow", "Ferrow"}, Case{"", "Ferrow"}, Case{"./\\..", "Ferrow"},
                          Case{"Dev Build", "DevBuild"}, Case{"a-b_C9", "a-b_C9"},
                          Case{"Ferrow \xC3\x89", "Ferrow"}, Case{"x:\ty\n", "xy"}, Case{"\x80\xFF", "Ferrow"}}) {
        SCOPED_TRACE(c.edition);
        const CatalogPaths p = vl::online_catalog::catalog_paths_for_roots("L", "D", c.edition);
        EXPECT_EQ(p.sources_file, fs::path("L") / "VorluneTracker" / c.folder / "Online" / "online-catalogs.json");
        EXPECT_EQ(p.downloads_directory, fs::path("D") / "VorluneTracker" / c.folder);
    }
}

#ifndef _WIN32
// Sets or clears an environment variable for one test and restores it.
class Environment {
public:
    // A null value unsets the variable. The name is kept as a pointer, so it must outlive the
    // object, as a literal does.
    Environment(const char* name, const char* value) : name_(name) {
        // Copied before the change below, because setenv or unsetenv may invalidate the string
        // getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~Environment() {
        // An empty old_ means the variable was unset, which differs from being set to "".
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(CatalogPaths, ResolvedFromTheUserFolders) {
    Environment data("XDG_DATA_HOME", "/data/home");
    Environment down("XDG_DOWNLOAD_DIR", "/down/load");
    // A marker text shows that success leaves the caller's error string untouched.
    std::string error = "kept";
    const CatalogPaths p = vl::online_catalog::resolve_catalog_paths("Ferrow", error);
    EXPECT_EQ(error, "kept");
    EXPECT_EQ(p, vl::online_catalog::catalog_paths_for_roots("/data/home", "/down/load", "Ferrow"));
}

TEST(CatalogPaths, EitherFolderMissingGivesNoPlaces) {
    // Cleared for both rounds, so HOME cannot stand in for the missing folder.
    Environment home("HOME", nullptr);
    for (int missing = 0; missing < 2; ++missing) {
        // Round 0 lacks the data folder, round 1 the download folder; both objects restore their
        // variable before the next round.
        Environment data("XDG_DATA_HOME", missing == 0 ? nullptr : "/data/home");
        Environment down("XDG_DOWNLOAD_DIR", missing == 1 ? nullptr : "/down/load");
        std::string error;
        const CatalogPaths p = vl::online_catalog::resolve_catalog_paths("Ferrow", error);
        // One missing folder empties every path, including those under the folder that is set.
        EXPECT_EQ(p, CatalogPaths{});
        EXPECT_EQ(error, "cannot resolve the Windows profile folder");
    }
}
#endif

}  // namespace
