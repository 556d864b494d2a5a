#pragma once
// The document-level automation methods, each changing or saving the whole
// song in one step: "library.list", "song.new", "sample.import",
// "instrument.create", "song.arrange" and "song.save". Every failure is a
// vl::CoreError with a fixed text (or the error of the loader, writer or file
// system below), and every check comes before the first change, so a failed
// call leaves the song as it was (after the flush every call but
// "library.list" begins with).
//
// Paths come from another process acting as the user: they must be absolute
// host paths (a Windows drive or a UNC share) and are handled as text, never
// interpreted by this machine's path rules. The disk is reached through
// `Disk`, so a double can stand in for it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "song/vl_song.hpp"
#include "util/json.hpp"

namespace vl {
class PatternEditor;
}

namespace vl::automation {

struct DiskEntry {
    std::filesystem::path name;  // the entry's own name
    bool directory = false;      // links followed
    bool regular = false;        // links followed
};

// Everything the compositions do with the disk.
struct Disk {
    // Whether the path names an existing directory (links followed).
    std::function<bool(const std::filesystem::path& path)> is_directory;
    // A folder's entries in the order the walk meets them, at most `max`;
    // `more` tells whether a further one exists. A folder closed for lack of
    // permission has none; other failures raise the file-system error.
    std::function<std::vector<DiskEntry>(const std::filesystem::path& folder, std::size_t max, bool& more)> list;
    // A file's size; raises the file-system error.
    std::function<uint64_t(const std::filesystem::path& file)> size;
    // The whole file; false when it cannot be opened or read completely.
    std::function<bool(const std::filesystem::path& file, std::vector<uint8_t>& bytes)> read;
    // A new file, never replacing one already there; raises the writer's error.
    std::function<void(const std::filesystem::path& file, const std::vector<uint8_t>& bytes)> save_new;
};

// The host's own file system.
const Disk& host_disk();

// What the compositions put into new sample slots: no frames, 8-bit, the
// default header ("VORS", volumes 64, signed data, C5 speed 8363).
VlSample empty_sample();

class Composition {
public:
    // Carries out `method` with the request's `params` object and returns the
    // result object.
    static json::Value run(PatternEditor& editor, const std::string& method, const json::Value& params);
    static json::Value run(PatternEditor& editor, const std::string& method, const json::Value& params,
                           const Disk& disk);

    // A required non-empty text member; key + " is required" otherwise.
    static std::string string(const json::Value& params, const char* key);
    // An optional whole number in minimum..maximum; a member that is not a
    // whole number in 0..4294967295 reads as 4294967295. key + " out of range".
    static uint32_t number(const json::Value& params, const char* key, uint32_t fallback, uint32_t minimum,
                           uint32_t maximum);
    // A required absolute host path, with its separators as received.
    static std::filesystem::path path(const json::Value& params, const char* key);
    // A drive path (C:\...) or a UNC share (\\server\share...), also in their
    // \\?\ forms; "/" counts as "\".
    static bool windows_absolute(std::string text);
    // The extension (ASCII letters in any case) is .wav, .vls, .s3i or .vli.
    static bool supported(const std::filesystem::path& file);
    // The lowest slot 0..98 that nothing references and that holds nothing.
    static uint32_t free_sample(const VlSong& song);
    // The lowest slot 0..98 unreferenced in instrument mode and empty or
    // holding exactly the default record.
    static uint32_t free_instrument(const VlSong& song);
};

}  // namespace vl::automation
