// The add-on manager on temporary roots: installs, updates and refusals, the
// registry file, links under the root, and removal. The packages and the
// bytes the manager must write come from fixtures/manager_packages.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "addons/manager.hpp"
#include "links.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using vl::addons::InstalledAddon;
using vl::addons::Manager;

fs::path fixtures() { return vl::test::data_dir() / "addons-manager"; }
std::vector<std::uint8_t> package_bytes(const std::string& name) {
    return vl::test::read_file(fixtures() / (name + ".vladdon"));
}

// Every regular file under `dir`, as "/"-separated relative paths.
std::set<std::string> files_under(const fs::path& dir) {
    std::set<std::string> files;
    std::error_code ec;
    // An error ends the walk instead of throwing, so a missing folder gives an empty set and a
    // root can be listed before anything was installed. Linked folders are not entered, which is
    // the iterator's default.
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file()) {
            // The generic UTF-8 form gives the same text on every platform; char8_t has to be
            // copied over into an ordinary string.
            const std::u8string rel = fs::relative(it->path(), dir).generic_u8string();
            files.insert(std::string(rel.begin(), rel.end()));
        }
    return files;
}

// Removes a folder that may hold links, without following them.
void clear(const fs::path& dir) {
    // A failed ASSERT returns from this helper only, so the calling test is marked as failed but
    // carries on.
    std::string error;
    ASSERT_TRUE(vl::addons::remove_all_safe(dir, error)) << error;
}

// is_directory comes first because fs::is_empty throws for a path that does not exist; a missing
// folder therefore counts as not empty.
bool empty_folder(const fs::path& dir) { return fs::is_directory(dir) && fs::is_empty(dir); }

// A record becomes, for example, "demo.synth 1.0 on dev;", so one string comparison covers id,
// version, both flags and the order of the records.
std::string ids_and_versions(const std::vector<InstalledAddon>& records) {
    std::string text;
    for (const InstalledAddon& r : records)
        text += r.id + " " + r.version + (r.enabled ? " on" : " off") + (r.local_dev ? " dev" : " signed") + ";";
    return text;
}

// Swaps the replacement seam for one that fails with `code`, for one scope.
struct FailingReplacement {
    // Initialised before the constructor's body runs, so it holds the seams as they were before
    // the swap.
    vl::addons::FileSeams saved = vl::addons::file_seams();
    explicit FailingReplacement() {
        vl::addons::file_seams().replace_file = [](const fs::path&, const fs::path&, unsigned long& code) {
            // This number comes back in the message the registry test expects, "Cannot replace
            // add-on registry (Windows error 5)".
            code = 5;
            return false;
        };
    }
    ~FailingReplacement() { vl::addons::file_seams() = saved; }
};

// Each test works under `base`, with the manager's root one level down, so siblings such as
// base/elsewhere can stand for places outside the root. The root is only named here, not created:
// an install or the test itself makes it.
class AddonManager : public ::testing::Test {
protected:
    void SetUp() override {
        base = vl::test::temp_dir("addons_manager");
        root = base / "root";
    }
    void TearDown() override {
        // Links go before the tree so that remove_tree does not meet them. One that the test has
        // already removed still counts as success, and EXPECT lets the remaining links and the
        // tree be cleaned up after a failure.
        for (const fs::path& at : links) EXPECT_TRUE(vl::test::remove_folder_link(at)) << at;
        vl::test::remove_tree(base);
    }
    // A folder link, removed again when the test ends.
    void link(const fs::path& target, const fs::path& at) {
        // On failure this returns before the push_back, so TearDown is given only links that were
        // really made.
        ASSERT_TRUE(vl::test::make_folder_link(target, at)) << at;
        links.push_back(at);
    }

    // The host is fixed as Windows on x64 with API 1, whatever machine runs the tests, so the
    // platform refusals read the same everywhere. Each call builds a new Manager, so what a later
    // call sees must have come from the disk.
    Manager manager() const { return Manager(root, 1, "windows", "x64"); }
    vl::addons::InstallResult install(const std::string& name) { return manager().install(package_bytes(name)); }
    std::string registry_text() const {
        // "(none)" tells a missing registry, or a folder of that name, from an empty file when
        // texts from before and after are compared.
        return fs::is_regular_file(root / "settings" / "registry.json") ? vl::test::read_text(root / "settings" / "registry.json")
                                                               : "(none)";
    }
    // Bypasses the manager, so that tests can plant broken or unusual registries.
    void write_registry(const std::string& text) const {
        fs::create_directories(root / "settings");
        vl::test::write_file(root / "settings" / "registry.json", std::vector<std::uint8_t>(text.begin(), text.end()));
    }

    fs::path base, root;
    // Holds only what link() made; a test that calls make_folder_link directly has to remove the
    // link itself.
    std::vector<fs::path> links;
};

TEST_F(AddonManager, FreshInstallWritesTheTreeManifestAndRegistry) {
    const auto bytes = package_bytes("fresh");
    const auto result = manager().install(bytes);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_FALSE(result.updated);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.id, "demo.synth");
    EXPECT_EQ(result.version, "1.0");

    // The complete set is compared, so an extra file fails the test as well as a missing one.
    // Licence copies lose their subfolder: docs/LICENSE.TXT is copied as plain LICENSE.TXT.
    // license.md has no copy under licenses.
    const std::set<std::string> expected = {
        "packages/demo.synth/1.0/main.lua",      "packages/demo.synth/1.0/docs/LICENSE.TXT",
        "packages/demo.synth/1.0/notice.txt",    "packages/demo.synth/1.0/license.md",
        "packages/demo.synth/1.0/sub/deep/data.bin", "packages/demo.synth/1.0/empty.txt",
        "packages/demo.synth/1.0/manifest.json", "licenses/demo.synth/1.0/LICENSE.TXT",
        "licenses/demo.synth/1.0/notice.txt",    "settings/registry.json"};
    EXPECT_EQ(files_under(root), expected);
    // The staging folder itself stays after an install, but nothing may be left in it.
    EXPECT_TRUE(empty_folder(root / "staging"));

    // Every file holds the package's bytes; the licence copies too.
    vl::addons::Package package;
    std::string error;
    // The package is parsed a second time here to get the reference bytes for each path.
    ASSERT_TRUE(vl::addons::parse_package(bytes.data(), bytes.size(), package, error)) << error;
    for (const auto& file : package.files) {
        const fs::path written = root / "packages" / "demo.synth" / "1.0" / fs::path(file.path);
        EXPECT_EQ(vl::test::read_file(written), file.data) << file.path;
    }
    EXPECT_EQ(vl::test::read_text(root / "licenses" / "demo.synth" / "1.0" / "LICENSE.TXT"), "MIT licence\n");

    EXPECT_EQ(vl::test::read_text(root / "packages" / "demo.synth" / "1.0" / "manifest.json"),
              vl::test::read_text(fixtures() / "fresh.manifest.json"));
#ifdef _WIN32
    std::string expected_registry = vl::test::read_text(fixtures() / "fresh.registry.windows.json");
    fs::path native_root = root;
    // The registry fixture is compared as text, so the root needs the native separators
    // throughout.
    native_root.make_preferred();
#else
    std::string expected_registry = vl::test::read_text(fixtures() / "fresh.registry.posix.json");
    const fs::path native_root = root;
#endif
    std::string escaped;
    // Backslashes are doubled as JSON strings need: C:\t turns into C:\\t.
    for (char c : native_root.string()) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    // The 6 is the length of @ROOT@. Only the first one is replaced, so the fixture may hold just
    // one, and a fixture without it makes replace throw std::out_of_range.
    expected_registry.replace(expected_registry.find("@ROOT@"), 6, escaped);
    EXPECT_EQ(registry_text(), expected_registry);
    EXPECT_FALSE(fs::exists(root / "settings" / "registry.json.tmp"));

    const auto listed = manager().installed();
    ASSERT_EQ(listed.size(), 1u);
    // The two escaped bytes are an e with an acute accent in UTF-8, so this also shows that a name
    // beyond ASCII survives the registry.
    EXPECT_EQ(listed[0].display_name, "D\xc3\xa9mo synth");
    EXPECT_EQ(listed[0].entrypoint, "main.lua");
    EXPECT_EQ(listed[0].path, root / "packages" / "demo.synth" / "1.0");
}

// Optional members the package lacks must be left out of manifest.json altogether, not written
// empty. The fixture comparison covers that already; the loop adds which member was at fault.
TEST_F(AddonManager, ManifestWithoutOptionalMembers) {
    ASSERT_TRUE(install("minimal").ok);
    const std::string text = vl::test::read_text(root / "packages" / "minimal" / "7" / "manifest.json");
    EXPECT_EQ(text, vl::test::read_text(fixtures() / "minimal.manifest.json"));
    for (const char* absent : {"\"capabilities\"", "\"license\"", "\"update_channel\""})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
}

// One install after some preparation: what it answers and what it leaves.
struct InstallCase {
    const char* name;
    std::vector<const char*> before;  // packages installed first
    // Runs after the packages of `before`, so it can disturb what they left behind.
    std::function<void(const fs::path& root)> prepare;
    const char* package;
    bool ok;
    // True where another version of the same id was replaced, be it older or newer.
    bool updated;
    const char* error;
    // Runs last for every row, refusals included, and gets a newly built Manager.
    std::function<void(const fs::path& root, const Manager& m)> check;
};

TEST_F(AddonManager, InstallCases) {
    const auto no_prepare = [](const fs::path&) {};
    const auto nothing_more = [](const fs::path&, const Manager&) {};
    const std::vector<InstallCase> cases = {
        {"update keeps position and enabled, drops the old folder, keeps its licences",
         {"fresh", "other"},
         [](const fs::path& r) {
             std::string error;
             // A separate Manager on the same root: the switched-off state can reach the update
             // only through the registry file.
             ASSERT_TRUE(Manager(r, 1, "windows", "x64").set_enabled("demo.synth", false, error)) << error;
         },
         "update", true, true, "",
         [](const fs::path& r, const Manager& m) {
             // demo.synth stays first and off, although other.addon was installed after it and the
             // update came last.
             EXPECT_EQ(ids_and_versions(m.load_registry()), "demo.synth 1.1 off dev;other.addon 2 on dev;");
             EXPECT_EQ(m.load_registry()[0].path, r / "packages" / "demo.synth" / "1.1");
             EXPECT_FALSE(fs::exists(r / "packages" / "demo.synth" / "1.0"));
             EXPECT_TRUE(fs::exists(r / "packages" / "demo.synth" / "1.1" / "LICENSE.txt"));
             EXPECT_TRUE(fs::exists(r / "licenses" / "demo.synth" / "1.0" / "LICENSE.TXT"));
             EXPECT_TRUE(fs::exists(r / "licenses" / "demo.synth" / "1.1" / "LICENSE.txt"));
         }},
        {"an older version replaces a newer one", {"update"}, no_prepare, "fresh", true, true, "",
         [](const fs::path& r, const Manager& m) {
             EXPECT_EQ(ids_and_versions(m.load_registry()), "demo.synth 1.0 on dev;");
             EXPECT_FALSE(fs::exists(r / "packages" / "demo.synth" / "1.1"));
         }},
        {"already installed", {"fresh"}, no_prepare, "fresh", false, false,
         "Add-on 'demo.synth' version 1.0 is already installed", nothing_more},
        {"already installed, its folder deleted by hand", {"fresh"},
         [](const fs::path& r) { fs::remove_all(r / "packages" / "demo.synth" / "1.0"); }, "fresh", false, false,
         "Add-on 'demo.synth' version 1.0 is already installed",
         [](const fs::path& r, const Manager&) { EXPECT_FALSE(fs::exists(r / "packages" / "demo.synth" / "1.0")); }},
        {"platform differs in letter case", {}, no_prepare, "platform_case", false, false,
         "Add-on is for platform 'Windows', host is 'windows'", nothing_more},
        {"architecture differs in letter case", {}, no_prepare, "arch_case", false, false,
         "Add-on is for architecture 'X64', host is 'x64'", nothing_more},
        {"host API 2 against 1", {}, no_prepare, "api_2", false, false,
         "Add-on requires host API 2..2, host provides 1", nothing_more},
        {"host API 1..1 on 1", {}, no_prepare, "api_1", true, false, "", nothing_more},
        {"a stale target folder", {},
         [](const fs::path& r) { fs::create_directories(r / "packages" / "demo.synth" / "1.0"); }, "fresh", false,
         false, "Add-on target directory already exists; uninstall it first",
         [](const fs::path& r, const Manager&) {
             EXPECT_TRUE(empty_folder(r / "staging"));
             // This folder was there before the install, so the refusal must leave it standing
             // while its own staged files go.
             EXPECT_TRUE(empty_folder(r / "packages" / "demo.synth" / "1.0"));
         }},
        {"a failed registry save is undone", {},
         [](const fs::path& r) { fs::create_directories(r / "settings" / "registry.json.tmp" / "x"); }, "fresh",
         false, false, "Cannot write add-on registry",
         [](const fs::path& r, const Manager&) {
             // The folder planted at registry.json.tmp, which is not empty, makes the save fail.
             // The install must then take back its package folder and its staged files.
             EXPECT_FALSE(fs::exists(r / "packages" / "demo.synth" / "1.0"));
             EXPECT_TRUE(empty_folder(r / "staging"));
         }},
        {"a failed registry save of an update keeps the old version", {"fresh"},
         [](const fs::path& r) { fs::create_directories(r / "settings" / "registry.json.tmp" / "x"); }, "update",
         false, false, "Cannot write add-on registry",
         [](const fs::path& r, const Manager& m) {
             EXPECT_FALSE(fs::exists(r / "packages" / "demo.synth" / "1.1"));
             // The old version's folder has to outlive the save: were it removed first, a failed
             // save would leave a record pointing at nothing.
             EXPECT_TRUE(fs::exists(r / "packages" / "demo.synth" / "1.0" / "main.lua"));
             EXPECT_EQ(ids_and_versions(m.load_registry()), "demo.synth 1.0 on dev;");
         }},
        {"a signed package installs as signed", {}, no_prepare, "signed", true, false, "",
         [](const fs::path&, const Manager& m) {
             EXPECT_EQ(ids_and_versions(m.load_registry()), "vorlune.demo-pack 1.0.2 on signed;");
         }},
        {"an unsigned package cannot replace a signed one", {"signed"}, no_prepare, "unsigned_newer", false, false,
         "Add-on 'vorlune.demo-pack' is signed; an unsigned package cannot replace it",
         [](const fs::path& r, const Manager&) { EXPECT_FALSE(fs::exists(r / "packages" / "vorlune.demo-pack" / "1.0.3")); }},
        {"nor downgrade it", {"signed"}, no_prepare, "unsigned_older", false, false,
         "Add-on 'vorlune.demo-pack' is signed; an unsigned package cannot replace it", nothing_more},
        {"a signed package replaces an unsigned one", {"unsigned_older"}, no_prepare, "signed", true, true, "",
         [](const fs::path&, const Manager& m) {
             // The reverse direction is allowed, and the flag follows the new package: the record
             // changes from dev to signed.
             EXPECT_EQ(ids_and_versions(m.load_registry()), "vorlune.demo-pack 1.0.2 on signed;");
         }},
        {"an unparsable registry", {}, [](const fs::path& r) {
             fs::create_directories(r / "settings");
             vl::test::write_file(r / "settings" / "registry.json", {'{', 'x'});
         },
         "fresh", false, false, "Add-on registry cannot be read; nothing was changed",
         [](const fs::path& r, const Manager&) {
             // An unreadable registry is neither repaired nor overwritten, and the refusal comes
             // before even the packages folder is made.
             EXPECT_EQ(vl::test::read_text(r / "settings" / "registry.json"), "{x");
             EXPECT_FALSE(fs::exists(r / "packages"));
         }},
        {"a registry of the wrong shape", {}, [](const fs::path& r) {
             fs::create_directories(r / "settings");
             vl::test::write_file(r / "settings" / "registry.json", {'[', ']'});
         },
         "fresh", false, false, "Add-on registry cannot be read; nothing was changed", nothing_more},
        {"a registry that is a folder", {},
         [](const fs::path& r) { fs::create_directories(r / "settings" / "registry.json"); }, "fresh", false, false,
         "Add-on registry cannot be read; nothing was changed", nothing_more},
    };
    for (const InstallCase& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one root, so it is emptied first; in the first round it does not exist
        // yet, which remove_all_safe accepts.
        clear(root);
        for (const char* first : c.before) ASSERT_TRUE(install(first).ok) << first;
        c.prepare(root);
        // Both snapshots are taken after the preparation, so a refusal is measured against the
        // prepared state and not against an empty root.
        const std::string registry_before = registry_text();
        const std::set<std::string> files_before = files_under(root);
        const auto result = install(c.package);
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.updated, c.updated);
        EXPECT_EQ(result.error, c.error);
        if (!c.ok) {
            // A refused install reports no id, even where the message names the add-on.
            EXPECT_EQ(result.id, "");
            // A refusal changes no file; licence copies are the one thing a late failure may leave.
            EXPECT_EQ(registry_text(), registry_before);
            std::set<std::string> files_after = files_under(root);
            std::erase_if(files_after, [](const std::string& f) { return f.starts_with("licenses/"); });
            std::erase_if(files_after, [](const std::string& f) { return f.starts_with("settings/registry.json.tmp"); });
            std::set<std::string> expected = files_before;
            // Both sides drop the same prefixes. Licence copies made by the `before` packages
            // would otherwise remain on this side only and make the sets differ.
            std::erase_if(expected, [](const std::string& f) { return f.starts_with("licenses/"); });
            std::erase_if(expected, [](const std::string& f) { return f.starts_with("settings/registry.json.tmp"); });
            EXPECT_EQ(files_after, expected);
        }
        c.check(root, manager());
    }
}

TEST_F(AddonManager, ExtractCreatesEveryFileNew) {
    // Two names one disk takes for the same file must not let the second overwrite the first.
    const auto bytes = package_bytes("fresh");
    vl::addons::Package package;
    std::string error;
    ASSERT_TRUE(vl::addons::parse_package(bytes.data(), bytes.size(), package, error)) << error;
    const fs::path destination = base / "out";
    fs::create_directories(destination / "docs");
    // The planted file stands for an entry already written under a name the disk takes as equal.
    // Extraction must stop there with the entry's path in the message and leave the old bytes
    // alone.
    vl::test::write_file(destination / "docs" / "LICENSE.TXT", {'o', 'l', 'd'});
    EXPECT_EQ(vl::test::failure_of([&] { manager().extract(package, destination); }), "Cannot extract docs/LICENSE.TXT");
    EXPECT_EQ(vl::test::read_text(destination / "docs" / "LICENSE.TXT"), "old");

#ifdef _WIN32
    // Wine, like Windows, takes \u00c4.txt and \u00e4.txt for one name.
    const auto result = install("case_beyond_ascii");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "Cannot extract \xc3\xa4.txt");
    // The second of the two names cannot be created, so the whole install fails: neither a
    // half-filled package folder nor staged files may remain.
    EXPECT_FALSE(fs::exists(root / "packages" / "umlaut"));
    EXPECT_TRUE(empty_folder(root / "staging"));
#else
    const auto result = install("case_beyond_ascii");
    // This branch needs a disk that tells the two names apart; each file must then keep its own
    // content.
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(vl::test::read_text(root / "packages" / "umlaut" / "1.0" / fs::path(u8"\u00e4.txt")), "lower");
    EXPECT_EQ(vl::test::read_text(root / "packages" / "umlaut" / "1.0" / fs::path(u8"\u00c4.txt")), "upper");
#endif
}

// Each round turns one folder of the tree into a link to `elsewhere`, from the top folders down to
// the version folder. All seven must give the same refusal, so a check of the root or the last
// folder alone would not pass.
TEST_F(AddonManager, NothingIsWrittenThroughALinkedFolder) {
    for (const char* linked : {"packages/demo.synth", "packages", "staging", "licenses/demo.synth", "licenses",
                               "settings", "packages/demo.synth/1.0"}) {
        SCOPED_TRACE(linked);
        clear(root);
        const fs::path elsewhere = base / "elsewhere";
        // Must start empty, because the is_empty check after the install is the proof that nothing
        // went through the link.
        clear(elsewhere);
        fs::create_directories(elsewhere);
        const fs::path at = root / fs::path(linked);
        // Only the parents are made: the name itself has to stay free for the link.
        fs::create_directories(at.parent_path());
        ASSERT_TRUE(vl::test::make_folder_link(elsewhere, at));
        const auto result = install("fresh");
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, "Package directory cannot be a symbolic link");
        EXPECT_TRUE(fs::is_empty(elsewhere));
        // exists follows links, so in the "settings" round this looks inside `elsewhere` too.
        EXPECT_FALSE(fs::exists(root / "settings" / "registry.json"));
        // The refusal may come before staging is made, so a missing folder is as good as an empty
        // one.
        EXPECT_TRUE(!fs::exists(root / "staging") || fs::is_empty(root / "staging"));
        // Made without link(), so it is taken away here, before the next round clears the root.
        EXPECT_TRUE(vl::test::remove_folder_link(at));
    }
}

// A link already standing where a licence copy goes is replaced, not written
// through: the file it points to, outside the root, keeps its bytes. Hard
// links everywhere; symbolic ones too where the test can make file links
// (under Wine it can make only folder links).
TEST_F(AddonManager, LicenceCopyReplacesALinkAtItsName) {
    // Each entry is one round: false for hard links, true for symbolic ones.
    std::vector<bool> symbolic = {false};
#ifndef _WIN32
    symbolic.push_back(true);
#endif
    for (const bool by_name : symbolic) {
        SCOPED_TRACE(by_name ? "symbolic links" : "hard links");
        clear(root);
        const fs::path outside = base / "outside.txt";
        vl::test::write_file(outside, std::vector<std::uint8_t>{'k', 'e', 'e', 'p'});
        const fs::path licences = root / "licenses" / "demo.synth" / "1.0";
        fs::create_directories(licences);
        // At the copy's name, and where the copy is first written (a leftover).
        for (const char* name : {"LICENSE.TXT", "notice.txt.new"}) {
            if (by_name)
                fs::create_symlink(outside, licences / name);
            else
                fs::create_hard_link(outside, licences / name);
        }

        const auto result = install("fresh");
        ASSERT_TRUE(result.ok) << result.error;
        // This is the check that counts for hard links: such a name looks like any ordinary file,
        // so only the unchanged bytes outside the root show that it was replaced and not written
        // through.
        EXPECT_EQ(vl::test::read_text(outside), "keep");
        EXPECT_FALSE(vl::addons::file_seams().is_link(licences / "LICENSE.TXT"));
        EXPECT_EQ(vl::test::read_text(licences / "LICENSE.TXT"), "MIT licence\n");
        EXPECT_FALSE(vl::addons::file_seams().is_link(licences / "notice.txt"));
        // The exact set also shows that the planted notice.txt.new is gone.
        EXPECT_EQ(files_under(licences), (std::set<std::string>{"LICENSE.TXT", "notice.txt"}));
        fs::remove(outside);
    }
}

// The registry text mixes three usable records with eight elements to be skipped: an id with a
// capital, a missing entrypoint, an empty one, a linked id folder, a linked version folder, the id
// "con", no id at all, and a bare number. Loading must pass over them, while saving must carry
// them along.
TEST_F(AddonManager, RegistryLoadFiltersAndKeepsWhatItSkips) {
    fs::create_directories(base / "elsewhere");
    fs::create_directories(root / "packages");
    // One link stands at the id's folder and the next at the version's folder below a real one, so
    // both levels are covered.
    link(base / "elsewhere", root / "packages" / "linked");
    fs::create_directories(root / "packages" / "lnk2");
    link(base / "elsewhere", root / "packages" / "lnk2" / "1");
    // Skipped elements, written compact and ordered as the registry writes them.
    const std::vector<std::string> skipped = {
        R"({"entrypoint":"a.lua","id":"Bad","version":"1"})",
        R"({"enabled":true,"id":"noentry","version":"1"})",
        R"({"entrypoint":"","id":"emptyentry","version":"1"})",
        R"({"entrypoint":"a.lua","id":"linked","version":"1"})",
        R"({"entrypoint":"a.lua","id":"lnk2","version":"1"})",
        R"({"entrypoint":"a.lua","id":"con","version":"1"})",
        R"({"entrypoint":"a.lua","version":"1"})",
        "5",
    };
    // The skipped elements stand between the usable ones, so a save that moved them to the front
    // or the end would change their order.
    const std::string text = R"({"addons":[)" + skipped[0] +
                             R"(,{"display_name":"A","enabled":1,"entrypoint":"a.lua","id":"abc","local_dev":true,"version":"1.0"},)" +
                             skipped[1] + "," + skipped[2] + "," + skipped[3] + "," +
                             R"({"enabled":true,"entrypoint":"x/y.lua","id":"foreign","path":"C:\\elsewhere","version":"2"},)" +
                             skipped[4] + "," + skipped[5] + "," + skipped[6] + "," + skipped[7] + "," +
                             R"({"enabled":true,"entrypoint":"b.lua","id":"abc","version":"2.0"}]})";
    write_registry(text);
    Manager m = manager();
    const auto records = m.load_registry();
    // "enabled":1 is a number and not true, so it reads as off. Records without local_dev read as
    // signed, and two records of one id are both kept.
    EXPECT_EQ(ids_and_versions(records), "abc 1.0 off dev;foreign 2 on signed;abc 2.0 on signed;");
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].display_name, "A");
    // The stored path, C:\elsewhere, is ignored: the folder is built from the root, the id and the
    // version, so a registry cannot lead outside the root.
    EXPECT_EQ(records[1].path, root / "packages" / "foreign" / "2");
    EXPECT_EQ(records[1].entrypoint, "x/y.lua");

    // Ids are compared exactly.
    std::string error;
    EXPECT_FALSE(m.set_enabled("ABC", true, error));
    EXPECT_EQ(error, "Add-on 'ABC' is not installed");
    // The failed change must not even rewrite the file, so the text is compared byte for byte.
    EXPECT_EQ(registry_text(), text);

    // Only the first record of an id changes, and every skipped element stays where it was.
    ASSERT_TRUE(m.set_enabled("abc", true, error)) << error;
    const std::string saved = registry_text();
    EXPECT_EQ(ids_and_versions(m.load_registry()), "abc 1.0 on dev;foreign 2 on signed;abc 2.0 on signed;");
    std::size_t at = 0;
    for (const std::string& s : skipped) {
        // Each search starts where the previous hit ended, so this checks the order of the skipped
        // elements as well as their presence.
        const std::size_t found = saved.find(s, at);
        EXPECT_NE(found, std::string::npos) << s;
        // After a miss the position stays put, so one lost element does not hide the ones that
        // follow.
        if (found != std::string::npos) at = found + s.size();
    }
    EXPECT_FALSE(fs::exists(root / "settings" / "registry.json.tmp"));

    // Uninstall takes every record and every folder of the id, and keeps the skipped elements.
    fs::create_directories(root / "packages" / "abc" / "1.0" / "d");
    // The records were planted as text, so the folders uninstall has to remove are made by hand,
    // one for each version.
    fs::create_directories(root / "packages" / "abc" / "2.0");
    fs::create_directories(root / "licenses" / "abc" / "1.0");
    ASSERT_TRUE(m.uninstall("abc", error)) << error;
    EXPECT_EQ(ids_and_versions(m.load_registry()), "foreign 2 on signed;");
    EXPECT_FALSE(fs::exists(root / "packages" / "abc"));
    EXPECT_FALSE(fs::exists(root / "licenses" / "abc"));
    for (const std::string& s : skipped) EXPECT_NE(registry_text().find(s), std::string::npos) << s;
    // The target of both links must survive an uninstall.
    EXPECT_TRUE(fs::is_directory(base / "elsewhere"));
}

TEST_F(AddonManager, RegistrySavingAndItsFailures) {
    Manager m = manager();
    std::string error = "untouched";
    // No registry file: nothing installed.
    EXPECT_TRUE(m.installed().empty());
    EXPECT_FALSE(m.set_enabled("any.id", true, error));
    EXPECT_EQ(error, "Add-on 'any.id' is not installed");
    EXPECT_FALSE(m.uninstall("any.id", error));
    EXPECT_EQ(error, "Add-on 'any.id' is not installed");

    // The last record gone, the list is saved empty and the error left alone.
    ASSERT_TRUE(install("fresh").ok);
    // Set again because the refused calls above overwrote it; a successful uninstall must leave
    // this text as it is.
    error = "untouched";
    ASSERT_TRUE(m.uninstall("demo.synth", error));
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(registry_text(), R"({"addons":[]})");
    EXPECT_FALSE(fs::exists(root / "settings" / "registry.json.tmp"));

    // An empty display name is filled from the package's manifest.json, not written back.
    write_registry(R"({"addons":[{"display_name":"","enabled":true,"entrypoint":"main.lua","id":"abc","version":"1"}]})");
    const fs::path package = root / "packages" / "abc" / "1";
    fs::create_directories(package);
    // The bytes spell a manifest whose only member is display_name, with the value N.
    vl::test::write_file(package / "manifest.json", {'{', '"', 'd', 'i', 's', 'p', 'l', 'a', 'y', '_', 'n', 'a',
                                                     'm', 'e', '"', ':', '"', 'N', '"', '}'});
    const std::string before = registry_text();
    ASSERT_EQ(m.installed().size(), 1u);
    EXPECT_EQ(m.installed()[0].display_name, "N");
    EXPECT_EQ(m.load_registry()[0].display_name, "");
    EXPECT_EQ(registry_text(), before);

    // A failed replacement leaves the old registry and the temporary file.
    {
        // Lives only in this block, so the retry below goes through the real replacement again.
        FailingReplacement failing;
        EXPECT_FALSE(m.set_enabled("abc", false, error));
        EXPECT_EQ(error, "Cannot replace add-on registry (Windows error 5)");
    }
    EXPECT_EQ(registry_text(), before);
    EXPECT_TRUE(fs::exists(root / "settings" / "registry.json.tmp"));
    // The temporary file left by the failed attempt must not stand in the way: this save succeeds
    // and leaves none.
    ASSERT_TRUE(m.set_enabled("abc", false, error));
    EXPECT_FALSE(fs::exists(root / "settings" / "registry.json.tmp"));
    EXPECT_FALSE(m.load_registry()[0].enabled);

    // An unreadable registry is left alone by every change.
    for (const std::string& bad : {std::string("nonsense"), std::string(R"({"addons":{}})"), std::string("{}")}) {
        SCOPED_TRACE(bad);
        write_registry(bad);
        // Loading gives an empty list, just as it does without a registry file. The two changes
        // below must tell these apart, since saving from an empty list would wipe what the file
        // holds.
        EXPECT_TRUE(m.load_registry().empty());
        EXPECT_FALSE(m.set_enabled("abc", true, error));
        EXPECT_EQ(error, "Add-on registry cannot be read; nothing was changed");
        EXPECT_FALSE(m.uninstall("abc", error));
        EXPECT_EQ(error, "Add-on registry cannot be read; nothing was changed");
        EXPECT_EQ(registry_text(), bad);
        // Uninstall must refuse before it touches the package's folder.
        EXPECT_TRUE(fs::exists(package / "manifest.json"));
    }
}

TEST_F(AddonManager, UninstallAndRemoval) {
    ASSERT_TRUE(install("fresh").ok);
    ASSERT_TRUE(install("other").ok);
    Manager m = manager();
    std::string error;
    ASSERT_TRUE(m.uninstall("demo.synth", error)) << error;
    EXPECT_FALSE(fs::exists(root / "packages" / "demo.synth"));
    EXPECT_FALSE(fs::exists(root / "licenses" / "demo.synth"));
    EXPECT_EQ(ids_and_versions(m.load_registry()), "other.addon 2 on dev;");
    // Needs both the record and the folders gone: a leftover record would answer "already
    // installed", a leftover folder "target directory already exists".
    EXPECT_TRUE(install("fresh").ok) << "installs again after an uninstall";

    // A link inside a removed tree goes; what it points to stays.
    const fs::path tree = base / "tree", outside = base / "outside";
    fs::create_directories(tree / "a" / "b");
    fs::create_directories(outside);
    vl::test::write_file(outside / "keep.txt", {'k'});
    vl::test::write_file(tree / "a" / "b" / "f.txt", {'f'});
    link(outside, tree / "a" / "link");
    // Kept in a variable and judged further down, since the outcome may differ under Wine; the
    // file behind the link must survive in either case.
    const bool removed = vl::addons::remove_all_safe(tree, error);
    EXPECT_EQ(vl::test::read_text(outside / "keep.txt"), "k");
#ifdef _WIN32
    // Wine cannot remove a Unix link to a folder that holds files: the removal fails, and says why.
    if (removed) {
        EXPECT_FALSE(fs::exists(tree));
    } else {
        EXPECT_NE(error, "");
    }
#else
    EXPECT_TRUE(removed) << error;
    EXPECT_FALSE(fs::exists(tree));
#endif
    // Removing what is not there counts as success, and clear() relies on that when the root has
    // not been made yet.
    EXPECT_TRUE(vl::addons::remove_all_safe(base / "never-there", error));
}

}  // namespace
