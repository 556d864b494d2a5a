/*
 * Exercises parse_package and build_package against fixture files under the test data folder.
 * Fixture bytes go through read_package and parse_bytes into a Package and an error string, and
 * the tests compare both with the expected outcome. One test is driven by a table of fixture names
 * and messages; the others pin field values, the size limit, the reset on entry, and a build that
 * must equal a stored package byte for byte. The tests share no state, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "addons/package.hpp"
#include "support/test_support.hpp"
#include "util/json.hpp"

using vl::addons::build_package;
using vl::addons::Manifest;
using vl::addons::Package;
using vl::addons::PackageFile;
using vl::addons::parse_package;

namespace {

std::filesystem::path package_dir() { return vl::test::data_dir() / "addons"; }

struct PackageCase {
    std::string name;
    std::string message;  // "OK" for an accepted package
};

// Splits each line at its first tab, so "good<TAB>OK" gives name "good" and message "OK". Later
// tabs stay in the message, and so do trailing spaces, which the fixture test reads as a marker.
std::vector<PackageCase> package_cases() {
    std::ifstream in(package_dir() / "packages" / "cases.tsv");
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning void.
    // With the list missing, the loop ends at once and the caller's check for an empty list stops
    // the test.
    EXPECT_TRUE(in) << "fixture list missing";
    std::vector<PackageCase> out;
    std::string line;
    while (std::getline(in, line)) {
        auto tab = line.find('\t');
        out.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    return out;
}

// Read in one piece: the largest fixture is 256 MiB.
std::vector<uint8_t> read_package(const std::string& name) {
    const auto path = package_dir() / "packages" / (name + ".vladdon");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    std::vector<uint8_t> bytes(std::filesystem::file_size(path));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A short read sets the stream's fail state, so a partly filled buffer never reaches the
    // parser.
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return bytes;
}

bool parse_bytes(const std::vector<uint8_t>& bytes, Package& package, std::string& error) {
    return parse_package(bytes.data(), bytes.size(), package, error);
}

// Turns each pair of hex digits into one byte: "4142" gives 0x41, 0x42. Empty text gives no bytes,
// a lone last digit is dropped, and std::stoi throws if a pair does not start with a hex digit.
std::vector<uint8_t> bytes_from_hex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

}  // namespace

// Every package of the writer's table ends in exactly its first failing check's message.
TEST(AddonPackage, FirstFailingCheckOfEachFixture) {
    auto cases = package_cases();
    // Without this, an empty list would run the loop zero times and the test would pass having
    // checked nothing.
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = read_package(c.name);
        Package package;
        // A marker value: if it is still there after a successful parse, the parser did not write
        // to error.
        std::string error = "untouched";
        bool ok = parse_bytes(bytes, package, error);
        if (c.message == "OK") {
            EXPECT_TRUE(ok) << error;
            EXPECT_EQ(error, "untouched");
            // Parsing alone must not mark a package as verified, even when every check in the
            // parser passes.
            EXPECT_FALSE(package.verified);
            EXPECT_EQ(package.files.size(), package.manifest.files.size());
        } else {
            EXPECT_FALSE(ok);
            // A message ending in a space is only a prefix. Searching backwards from position 0
            // can match only at the start, so rfind gives 0 for a match and npos otherwise.
            if (c.message.back() == ' ')  // the parser's own wording follows
                EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
            else
                EXPECT_EQ(error, c.message);
        }
    }
}

TEST(AddonPackage, AcceptedPackageCarriesManifestAndFiles) {
    auto bytes = read_package("good");
    Package package;
    std::string error;
    ASSERT_TRUE(parse_bytes(bytes, package, error)) << error;
    const Manifest& m = package.manifest;
    EXPECT_EQ(m.id, "demo.synth");
    EXPECT_EQ(m.display_name, "Demo synth");
    EXPECT_EQ(m.version, "1.2.0");
    EXPECT_EQ(m.publisher, "Someone");
    EXPECT_EQ(m.platform, "windows");
    EXPECT_EQ(m.arch, "x64");
    EXPECT_EQ(m.entrypoint, "main.lua");
    EXPECT_EQ(m.min_host_api, 1u);
    EXPECT_EQ(m.max_host_api, 4u);
    EXPECT_TRUE(m.license.empty());
    EXPECT_TRUE(m.signature.empty());
    // Fatal, because the lines below index into the list.
    ASSERT_EQ(package.files.size(), 2u);
    EXPECT_EQ(package.files[1].path, "docs/readme.txt");
    EXPECT_EQ(std::string(package.files[1].data.begin(), package.files[1].data.end()), "Read me\n");
    ASSERT_EQ(m.files.size(), 2u);
    EXPECT_EQ(m.files[0].sha256, "caf026f25d7140209f98072605307a438914b9ce6f3c14b23d15d9667241de52");
    // The 12 bytes of "print('hi')\n", whose content is compared at the end of this test.
    EXPECT_EQ(m.files[0].size, 12u);

    // The bytes are the package's own: the input buffer may go away.
    bytes.assign(bytes.size(), 0);
    EXPECT_EQ(std::string(package.files[0].data.begin(), package.files[0].data.end()), "print('hi')\n");
}

TEST(AddonPackage, HostApiNumbersReadAsWholeNumbers) {
    // The fixtures min_host_api_0..5 spell 0, 7, 7.0, 1e3, -0 and 4294967294.
    const std::map<std::string, uint32_t> expected = {{"min_host_api_0", 0},    {"min_host_api_1", 7},
                                                      {"min_host_api_2", 7},    {"min_host_api_3", 1000},
                                                      {"min_host_api_4", 0},    {"min_host_api_5", 4294967294u}};
    for (const auto& [name, value] : expected) {
        auto bytes = read_package(name);
        Package package;
        std::string error;
        // Being fatal, this ends the whole loop at the first refused fixture, whereas a wrong
        // value below lets the remaining ones run.
        ASSERT_TRUE(parse_bytes(bytes, package, error)) << name << ": " << error;
        EXPECT_EQ(package.manifest.min_host_api, value) << name;
    }
}

TEST(AddonPackage, TotalSizeLimitComesFirst) {
    // 256 MiB of content plus padding to exactly the limit passes the size check, and one byte
    // more is refused before anything else is looked at.
    auto bytes = read_package("total_256mib");
    // The fixture has to be below the limit so that the resize adds zero padding instead of
    // cutting content off.
    ASSERT_LT(bytes.size(), vl::addons::max_package_size);
    bytes.resize(vl::addons::max_package_size + 1, 0);
    Package package;
    std::string error;
    // The buffer is one byte over the limit, but the length passed here hides that byte. Getting
    // as far as the trailing data message shows that a size equal to the limit is accepted.
    EXPECT_FALSE(parse_package(bytes.data(), vl::addons::max_package_size, package, error));
    EXPECT_EQ(error, "Trailing data after package files");
    EXPECT_FALSE(parse_package(bytes.data(), vl::addons::max_package_size + 1, package, error));
    EXPECT_EQ(error, "Package exceeds total size limit");
}

TEST(AddonPackage, ResetsThePackageOnEntry) {
    Package package;
    package.verified = true;
    package.manifest.id = "left.over";
    package.files.push_back({"x", {1}});
    std::string error;
    // The package was filled with leftovers above, so the checks below fail if parse_package
    // returns early without clearing it. A null pointer with length 0 must give an ordinary
    // refusal.
    EXPECT_FALSE(parse_package(nullptr, 0, package, error));
    EXPECT_EQ(error, "Not an VL add-on package");
    EXPECT_FALSE(package.verified);
    EXPECT_TRUE(package.manifest.id.empty());
    EXPECT_TRUE(package.files.empty());
}

// build_package writes what the independent writer writes, and reads back the same.
TEST(AddonPackage, BuildMatchesWriterAndReadsBack) {
    using vl::automation::json::Value;
    Value desc;
    std::string error;
    ASSERT_TRUE(Value::parse(vl::test::read_text(package_dir() / "roundtrip.json"), desc, error)) << error;
    const auto& d = desc.object;
    Manifest m;
    m.id = d.at("id").string;
    m.display_name = d.at("display_name").string;
    m.version = d.at("version").string;
    m.publisher = d.at("publisher").string;
    m.platform = d.at("platform").string;
    m.arch = d.at("arch").string;
    m.entrypoint = d.at("entrypoint").string;
    m.license = d.at("license").string;
    m.update_channel = d.at("update_channel").string;
    m.min_host_api = static_cast<uint32_t>(d.at("min_host_api").number);
    m.max_host_api = static_cast<uint32_t>(d.at("max_host_api").number);
    for (const Value& c : d.at("capabilities").array) m.capabilities.push_back(c.string);
    m.files.push_back({"stale.txt", 99, "00"});  // replaced by the list the files give
    std::vector<PackageFile> files;
    for (const Value& f : d.at("files").array)
        files.push_back({f.object.at("path").string, bytes_from_hex(f.object.at("hex").string)});

    auto built = build_package(m, files);
    // Not fatal, so a difference in bytes still lets the read-back below run and show which fields
    // are affected.
    EXPECT_EQ(built, vl::test::read_file(package_dir() / "roundtrip.vladdon"));

    Package package;
    ASSERT_TRUE(parse_bytes(built, package, error)) << error;
    const Manifest& r = package.manifest;
    EXPECT_EQ(r.id, m.id);
    EXPECT_EQ(r.display_name, m.display_name);
    EXPECT_EQ(r.version, m.version);
    EXPECT_EQ(r.publisher, m.publisher);
    EXPECT_EQ(r.platform, m.platform);
    EXPECT_EQ(r.arch, m.arch);
    EXPECT_EQ(r.entrypoint, m.entrypoint);
    EXPECT_EQ(r.license, m.license);
    EXPECT_EQ(r.update_channel, m.update_channel);
    // Literals instead of m's values: a number lost in the casts from JSON above would be the same
    // on both sides and go unnoticed. 4294967294 is one below the largest uint32_t.
    EXPECT_EQ(r.min_host_api, 0u);
    EXPECT_EQ(r.max_host_api, 4294967294u);
    EXPECT_EQ(r.capabilities, m.capabilities);
    ASSERT_EQ(package.files.size(), files.size());
    // The manifest passed in had one made-up entry, so this count and the sizes below also show
    // that the list was rebuilt from the files.
    ASSERT_EQ(r.files.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(package.files[i].path, files[i].path);
        EXPECT_EQ(package.files[i].data, files[i].data);
        EXPECT_EQ(r.files[i].size, files[i].data.size());
    }
}

TEST(AddonPackage, BuildWritesWhatTheReaderRefuses) {
    // The writer checks nothing; the reader names the rule that is broken.
    Manifest m;
    m.id = "Bad";
    m.version = "1";
    m.entrypoint = "main.lua";
    std::vector<PackageFile> files = {{"main.lua", {'x'}}};
    auto bytes = build_package(m, files);
    Package package;
    std::string error;
    EXPECT_FALSE(parse_bytes(bytes, package, error));
    EXPECT_EQ(error, "Unsafe package identity");

    // With the identity now accepted, the parser gets as far as the empty file list. The same
    // package and error are reused, so the message must come from this second call.
    m.id = "good";
    std::vector<PackageFile> none;
    bytes = build_package(m, none);
    EXPECT_FALSE(parse_bytes(bytes, package, error));
    EXPECT_EQ(error, "Manifest must list at least one file");
}
