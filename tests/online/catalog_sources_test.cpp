// The sources file: its exact written form, what reading accepts and refuses,
// saving through the temporary file, and creating the catalog's folders.
#include <gtest/gtest.h>

#include <fstream>

#include "online/online_catalog_paths.hpp"
#include "online/online_catalog_sources.hpp"
#include "support/test_support.hpp"
#include "util/json.hpp"

namespace {

namespace oc = vl::online_catalog;
namespace fs = std::filesystem;
using oc::SourceSettings;

std::string sources_fixture(const std::string& name) {
    return vl::test::read_text(vl::test::data_dir() / "online" / "sources" / name);
}

// Binary mode keeps the bytes as given, with no newline translation on Windows. The stream is a
// temporary, so the file is flushed and closed when the statement ends and can be read right
// after. The folder must already exist.
void put_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(SourceSettings, WrittenForms) {
    // Nothing set still writes the flag, the format and an empty list. An unset
    // downloads_directory is left out instead of being written as an empty string.
    EXPECT_EQ(SourceSettings{}.serialize(),
              R"({"demozoo_source_initialized":true,"format":"vl-online-catalog-sources-1","sources":[]})");
    EXPECT_EQ(SourceSettings::defaults().serialize(), sources_fixture("defaults_expected.txt"));

    // Read and written again: ignored members drop out, keys in the order
    // Python's json module sorts them, backslashes escaped and read back.
    std::string error;
    const SourceSettings read = SourceSettings::parse(sources_fixture("round_trip_in.json"), error);
    ASSERT_EQ(error, "");
    // The doubled backslashes are C++ escapes for single ones, and the last two bytes are one
    // accented letter in UTF-8.
    EXPECT_EQ(read.downloads_directory, "C:\\Users\\Ann\\Music\\Mods \xC3\xA9");
    EXPECT_EQ(read.serialize(), sources_fixture("round_trip_expected.txt"));
    // Reading the written form gives back equal settings, so a load followed by a save loses
    // nothing more.
    EXPECT_EQ(SourceSettings::parse(read.serialize(), error), read);
    EXPECT_EQ(error, "");
}

TEST(SourceSettings, ReadingRules) {
    struct Case {
        const char* what;
        std::string text;
        std::string error;             // empty: accepted
        std::vector<std::string> ids;  // the sources read
    };
    // The flag is there so that reading does not add Demozoo to the lists under test; otherwise
    // each accepted case would have one id more. The number 1 does as well as true, because the
    // member's presence is what counts, as the "flag false" case shows.
    const std::string head = R"({"format":"vl-online-catalog-sources-1","demozoo_source_initialized":1,"sources":[)";
    // The argument may be several objects joined by commas, as the cases with equal ids use it.
    auto one = [&](const std::string& source) { return head + source + "]}"; };
    const std::string required = "source id, name, adapter and url are required";
    // Demozoo is added only when the flag is missing and no source uses its adapter, so "dz" stays
    // alone. A null or empty required field counts as missing, while a number is reported as the
    // wrong kind. Ids are compared by exact bytes, and an equal one is found even with another
    // source between.
    const std::vector<Case> cases = {
        {"no flag adds Demozoo", R"({"format":"vl-online-catalog-sources-1","sources":[]})", "", {"demozoo"}},
        {"flag false keeps the list empty",
         R"({"format":"vl-online-catalog-sources-1","demozoo_source_initialized":false,"sources":[]})", "", {}},
        {"Demozoo adapter under another id",
         R"({"format":"vl-online-catalog-sources-1","sources":[{"id":"dz","name":"D","adapter":"demozoo","url":"https://x.invalid/"}]})",
         "",
         {"dz"}},
        {"file URL", one(R"({"id":"a","name":"A","adapter":"directory","url":"file:///home/x/"})"),
         "source url must be HTTP(S)", {}},
        {"no scheme", one(R"({"id":"a","name":"A","adapter":"directory","url":"mods.invalid/x"})"),
         "source url must be HTTP(S)", {}},
        {"any scheme", one(R"({"id":"a","name":"A","adapter":"directory","url":"ftp+x://h/file://"})"), "", {"a"}},
        {"null id", one(R"({"id":null,"name":"A","adapter":"directory","url":"https://h/"})"), required, {}},
        {"empty url", one(R"({"id":"a","name":"A","adapter":"directory","url":""})"), required, {}},
        {"number id", one(R"({"id":7,"name":"A","adapter":"directory","url":"https://h/"})"),
         "source field id must be a string", {}},
        {"number credential", one(R"({"id":"a","name":"A","adapter":"d","url":"https://h/","credential_ref":1})"),
         "source field credential_ref must be a string", {}},
        {"element not an object", one("[]"), "source must be an object", {}},
        {"ids differing in case", one(R"({"id":"a","name":"A","adapter":"d","url":"https://h/"},)"
                                      R"({"id":"A","name":"A","adapter":"d","url":"https://h/"})"),
         "", {"a", "A"}},
        {"equal ids", one(R"({"id":"a","name":"A","adapter":"d","url":"https://h/"},)"
                          R"({"id":"b","name":"B","adapter":"d","url":"https://h/"},)"
                          R"({"id":"a","name":"C","adapter":"d","url":"https://h/"})"),
         "duplicate source id a", {}},
        {"other version", R"({"format":"vl-online-catalog-sources-2","sources":[]})",
         "source settings format must be vl-online-catalog-sources-1", {}},
        {"array root", R"([{"format":"vl-online-catalog-sources-1","sources":[]}])",
         "source settings format must be vl-online-catalog-sources-1", {}},
        {"sources missing", R"({"format":"vl-online-catalog-sources-1"})", "source settings sources must be an array", {}},
        {"sources an object", R"({"format":"vl-online-catalog-sources-1","sources":{}})",
         "source settings sources must be an array", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // As the accepted cases expect "kept", reading must leave the error alone on success.
        std::string error = "kept";
        const SourceSettings got = SourceSettings::parse(c.text, error);
        EXPECT_EQ(error, c.error.empty() ? "kept" : c.error);
        std::vector<std::string> ids;
        // A refused text must give no sources at all, even when the fault is in the last of three,
        // as with the equal ids.
        for (const oc::SourceConfig& s : got.sources) ids.push_back(s.id);
        EXPECT_EQ(ids, c.ids);
    }

    std::string error;
    // A wrong kind of "enabled" is not refused as a wrong kind of string field is: "no" is no
    // boolean, so the source keeps the default, enabled. Only a real false turns it off.
    const SourceSettings flags = SourceSettings::parse(
        one(R"({"id":"a","name":"A","adapter":"d","url":"https://h/","enabled":"no"},)"
            R"({"id":"b","name":"B","adapter":"d","url":"https://h/","enabled":false,"credential_ref":"k"})"),
        error);
    // An ASSERT, as the checks below index both sources.
    ASSERT_EQ(flags.sources.size(), 2u);
    EXPECT_TRUE(flags.sources[0].enabled);
    EXPECT_FALSE(flags.sources[0].credential_ref.has_value());
    EXPECT_FALSE(flags.sources[1].enabled);
    EXPECT_EQ(flags.sources[1].credential_ref, "k");

    // The two top-level members of the wrong kind throw past the error text.
    EXPECT_EQ(vl::test::failure_of([] {
                  std::string e;
                  SourceSettings::parse(R"({"format":1,"sources":[]})", e);
              }),
              "source field format must be a string");
    // The format is right this time, so reading gets as far as downloads_directory before it
    // throws.
    EXPECT_EQ(vl::test::failure_of([] {
                  std::string e;
                  SourceSettings::parse(R"({"format":"vl-online-catalog-sources-1","downloads_directory":[],"sources":[]})", e);
              }),
              "source field downloads_directory must be a string");
}

TEST(SourceSettings, FilesOnDisk) {
    const fs::path dir = vl::test::temp_dir("catalog-sources");
    // The Online folder does not exist yet. The missing-file check needs that, and the first save
    // has to make it.
    const fs::path file = dir / "Online" / "online-catalogs.json";
    const std::string path = file.string();
    std::string error;

    // A byte-order mark is handed to the JSON reader, which refuses it.
    SourceSettings settings = SourceSettings::defaults();
    const std::string bom_text = sources_fixture("bom.json");
    // Guards the fixture: an editor that strips the mark would leave a file that no longer tests
    // this.
    ASSERT_EQ(bom_text.substr(0, 3), "\xEF\xBB\xBF");
    vl::automation::json::Value ignored;
    std::string json_error;
    // The JSON reader's own message is taken as the expected one, so the test does not depend on
    // its wording.
    ASSERT_FALSE(vl::automation::json::Value::parse(bom_text, ignored, json_error));
    EXPECT_FALSE(oc::load_source_settings((vl::test::data_dir() / "online" / "sources" / "bom.json").string(), settings, error));
    EXPECT_EQ(error, json_error);
    // A file that was opened but is not valid JSON leaves empty settings, not the defaults passed
    // in. This differs from a missing file, which changes nothing.
    EXPECT_EQ(settings, SourceSettings{});

    // Missing file: settings untouched.
    settings = SourceSettings::defaults();
    error.clear();
    EXPECT_FALSE(oc::load_source_settings(path, settings, error));
    EXPECT_EQ(error, "cannot open source settings");
    EXPECT_EQ(settings, SourceSettings::defaults());

    // Saving makes the folder, and a second save replaces the file even over
    // a leftover temporary file.
    error.clear();
    ASSERT_TRUE(oc::save_source_settings(path, SourceSettings::defaults(), error)) << error;
    // The file holds exactly the serialized text, with no newline added at the end.
    EXPECT_EQ(vl::test::read_text(file), SourceSettings::defaults().serialize());
    put_text(path + ".tmp", "left over from a crash, and longer than the settings that follow it ...........");
    SourceSettings mine;
    mine.downloads_directory = "D:\\mods";
    // Disabled and with a credential reference, so that the load below has to bring back values
    // that differ from the defaults.
    mine.sources.push_back({"x", "X", "directory", "https://x.invalid/", false, "ref"});
    ASSERT_TRUE(oc::save_source_settings(path, mine, error)) << error;
    EXPECT_EQ(vl::test::read_text(file), mine.serialize());
    // A successful save leaves no temporary file behind, not even one it found there.
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    SourceSettings loaded;
    EXPECT_TRUE(oc::load_source_settings(path, loaded, error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(loaded, mine);

#ifndef _WIN32
    // A temporary file whose bytes cannot be written (a full disk): the
    // failure is reported and the sources file stays as it was.
    fs::create_symlink("/dev/full", path + ".tmp");
    // Opening the link works and only the writing fails, which gives this message and not the one
    // for a file that cannot be opened. The save has to notice a failed write before it replaces
    // the sources file.
    ASSERT_FALSE(oc::save_source_settings(path, SourceSettings::defaults(), error));
    EXPECT_EQ(error, "cannot write temporary source settings");
    // Had the temporary name been moved over the sources file, that file would now be a link to
    // /dev/full. This has to stop the test before the read below, since reading that device never
    // ends.
    ASSERT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(vl::test::read_text(file), mine.serialize());
    // Removes the link, not the device, and does nothing if the link is already gone. The name
    // must be free for the folder made next.
    fs::remove(path + ".tmp");
#endif

    // A temporary name that cannot be opened leaves the sources file whole.
    fs::create_directory(path + ".tmp");
    // A folder under the temporary name cannot be opened for writing, so the save stops before any
    // byte is written.
    EXPECT_FALSE(oc::save_source_settings(path, SourceSettings::defaults(), error));
    EXPECT_EQ(error, "cannot open temporary source settings");
    EXPECT_EQ(vl::test::read_text(file), mine.serialize());

    // A "format" of the wrong kind: false, the message, settings untouched.
    put_text(file, R"({"format":true,"sources":[]})");
    error.clear();
    loaded = mine;
    // Parsing throws for this kind of fault, as shown in ReadingRules. Loading turns the exception
    // into false and its message, and the settings passed in keep their old value.
    EXPECT_FALSE(oc::load_source_settings(path, loaded, error));
    EXPECT_EQ(error, "source field format must be a string");
    EXPECT_EQ(loaded, mine);
    fs::remove_all(dir);
}

TEST(CatalogPaths, FoldersMadeInOrderUntilOneFails) {
    const fs::path dir = vl::test::temp_dir("catalog-folders");
    // In order: the sources file, the cache folder, the downloads folder. The first is a file
    // path, so only its parent folder is made. None of the parents exist yet, so whole chains have
    // to be created.
    oc::CatalogPaths places{dir / "a" / "Online" / "online-catalogs.json", dir / "a" / "Online" / "cache",
                            dir / "dl" / "Ferrow"};
    std::string error = "kept";
    EXPECT_TRUE(oc::ensure_catalog_directories(places, error));
    EXPECT_TRUE(fs::is_directory(places.cache_directory) && fs::is_directory(places.downloads_directory));
    // Folders that already exist count as success, so the call can be repeated, and the error
    // stays untouched both times.
    EXPECT_TRUE(oc::ensure_catalog_directories(places, error));
    EXPECT_EQ(error, "kept");

    // A plain file where the sources file's folder goes: nothing after it is made.
    put_text(dir / "blocked", "x");
    // A folder cannot be made below a plain file, so the first step fails. The other two places
    // could be made, which shows that the call stops there.
    const oc::CatalogPaths blocked{dir / "blocked" / "Online" / "online-catalogs.json", dir / "cache2", dir / "dl2"};
    EXPECT_FALSE(oc::ensure_catalog_directories(blocked, error));
    // Only the presence of a new message is checked, not its wording.
    EXPECT_NE(error, "kept");
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(dir / "cache2"));
    EXPECT_FALSE(fs::exists(dir / "dl2"));

    // The cache folder blocked: the downloads folder is not made either.
    error = "kept";
    const oc::CatalogPaths cache_blocked{dir / "b" / "online-catalogs.json", dir / "blocked" / "cache", dir / "dl3"};
    EXPECT_FALSE(oc::ensure_catalog_directories(cache_blocked, error));
    // The step before the failure stays done: folders already made are not removed again.
    EXPECT_TRUE(fs::is_directory(dir / "b"));
    EXPECT_FALSE(fs::exists(dir / "dl3"));
    fs::remove_all(dir);
}

}  // namespace
