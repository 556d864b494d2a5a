#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "addons/signature.hpp"

namespace vl::addons {

// What a package's manifest says about the add-on and the files it carries.
struct Manifest {
    struct File {
        std::string path;
        std::uint64_t size = 0;
        std::string sha256;
    };

    std::string id;
    std::string display_name;
    std::string version;
    std::string publisher;
    std::string platform;
    std::string arch;
    std::string entrypoint;
    std::string license;
    std::string update_channel;
    std::string signature;
    std::uint32_t min_host_api = 0;
    std::uint32_t max_host_api = 0;
    std::vector<std::string> capabilities;
    std::vector<File> files;
};

// One carried file with its own copy of the bytes.
struct PackageFile {
    std::string path;
    std::vector<std::uint8_t> data;
};

struct Package {
    bool verified = false;  // a non-empty signature was present and verified
    Manifest manifest;
    std::vector<PackageFile> files;
};

// Limits of the ".vladdon" layout.
inline constexpr std::uint64_t max_package_size = 269484032;  // 256 MiB + 1 MiB
inline constexpr std::uint64_t min_manifest_size = 2;
inline constexpr std::uint64_t max_manifest_size = 65536;
inline constexpr std::size_t max_package_files = 512;
inline constexpr std::uint64_t max_file_size = 67108864;      // 64 MiB
inline constexpr std::uint64_t max_total_file_size = 268435456;  // 256 MiB
inline constexpr std::size_t max_path_size = 200;

// Reads a whole package held in memory. True when every byte is accounted for and every
// check passes; otherwise false with `error` replaced by the first failure's sentence
// (and `package` partly filled, not to be used). Never throws for bad input. A signed
// package must verify under the program's built-in publisher key.
bool parse_package(const std::uint8_t* data, std::uint64_t size, Package& package, std::string& error);
// The same with another trusted key in place of the built-in one.
bool parse_package(const std::uint8_t* data, std::uint64_t size, Package& package, std::string& error,
                   const PublisherKey& key);

// Writes `manifest` (its file list recomputed from `files`) and the files in the package
// layout. Checks nothing: a package that breaks a reading rule is written all the same.
std::vector<std::uint8_t> build_package(Manifest manifest, const std::vector<PackageFile>& files);

// A relative path made of "/"-separated components that are safe file names on Windows.
bool safe_relative_path(const std::string& path);
// An add-on id and version that are valid by their grammars and safe as folder names.
bool safe_package_identity(const std::string& id, const std::string& version);
// ASCII letters folded to lower case, the way Windows compares file names here.
std::string windows_name(std::string name);

}  // namespace vl::addons
