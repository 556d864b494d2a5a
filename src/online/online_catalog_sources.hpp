#pragma once
// The user's catalog sources and downloads folder, kept in the sources file
// "online-catalogs.json" as compact JSON, written through a temporary file.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl::automation::json {
struct Value;
}

namespace vl::online_catalog {

struct SourceConfig {
    std::string id;       // unique within a list, compared byte for byte
    std::string name;     // shown on the catalog page
    std::string adapter;  // "modland", "modarchive", "manifest", "directory", "demozoo", or any other text
    std::string url;
    bool enabled = true;
    std::optional<std::string> credential_ref;
    bool operator==(const SourceConfig&) const = default;
};

struct SourceSettings {
    std::vector<SourceConfig> sources;  // file order
    std::string downloads_directory;    // UTF-8; empty = the catalog's own downloads folder

    // On failure `error` is set and the result holds no sources and no
    // folder; on success `error` is left as it was. A top-level "format" or
    // "downloads_directory" that is neither a string nor null throws
    // std::runtime_error instead.
    static SourceSettings parse(std::string_view text, std::string& error);
    static SourceSettings defaults();
    // Compact JSON, keys in byte order, no line break at the end.
    std::string serialize() const;

    bool operator==(const SourceSettings&) const = default;
};

// Writes "<path>.tmp" and renames it over the sources file, creating its
// folder first. False with the message in `error` on any failure; the sources
// file is then unchanged.
bool save_source_settings(const std::string& path, const SourceSettings& settings, std::string& error);
// True when the file was read and accepted. A file that cannot be opened, or a
// format/downloads_directory of the wrong kind, leaves `settings` untouched;
// any other fault replaces them with the empty settings.
bool load_source_settings(const std::string& path, SourceSettings& settings, std::string& error);

namespace detail {
// A text member: empty when `value` is not an object, lacks it or holds null;
// throws std::runtime_error "source field <name> must be a string" for any
// other kind.
std::optional<std::string> member_string(const vl::automation::json::Value& value, const char* name);
}  // namespace detail

}  // namespace vl::online_catalog
