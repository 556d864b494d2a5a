/*
 * Converts the list of catalog sources between JSON text and SourceSettings, and loads and saves
 * it as a file. Loading hands the file's bytes to the parser, which checks the format tag, then
 * each source, then that the ids are unique. Saving serializes the settings into a temporary file
 * and renames that over the target. Parsing is all or nothing: a fault reported through the error
 * text comes with empty settings, never with the sources read so far.
 */
#include "online/online_catalog_sources.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "util/json.hpp"
#include "util/online_catalog_http_url.hpp"

namespace vl::online_catalog {

namespace {

using vl::automation::json::Value;
using vl::automation::json::text_value;
using vl::automation::json::bool_value;

constexpr const char* sources_format = "vl-online-catalog-sources-1";

SourceConfig demozoo_source() {
    return {"demozoo", "Demozoo", "demozoo", std::string(demozoo_api_root), true, std::nullopt};
}

// Going through u8string makes the path read the bytes as UTF-8; a plain std::string would be
// taken in the narrow encoding, which on Windows is usually a code page.
std::filesystem::path path_of_text(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}



}  // namespace

namespace detail {

// An absent member, a null one and a value that is no object all give nullopt, leaving the caller
// to pick a default. A member of any other type throws instead of being taken as missing.
std::optional<std::string> member_string(const Value& value, const char* name) {
    if (value.kind != Value::object_kind) return std::nullopt;
    const auto it = value.object.find(name);
    if (it == value.object.end() || it->second.kind == Value::null_kind) return std::nullopt;
    if (it->second.kind != Value::string_kind)
        throw std::runtime_error(std::string("source field ") + name + " must be a string");
    return it->second.string;
}

}  // namespace detail

SourceSettings SourceSettings::defaults() {
    SourceSettings s;
    s.sources.push_back({"modland", "Modland", "modland", std::string(modland_pub_root), true, std::nullopt});
    s.sources.push_back(
        {"modarchive", "Mod Archive", "modarchive", std::string(modarchive_site_root), true, std::nullopt});
    s.sources.push_back(demozoo_source());
    return s;
}

SourceSettings SourceSettings::parse(std::string_view text, std::string& error) {
    Value root;
    std::string json_error;
    if (!Value::parse(std::string(text), root, json_error)) {
        error = json_error;
        return {};
    }
    // These two throw past the caller's error text.
    if (detail::member_string(root, "format") != sources_format) {
        error = "source settings format must be vl-online-catalog-sources-1";
        return {};
    }
    SourceSettings settings;
    settings.downloads_directory = detail::member_string(root, "downloads_directory").value_or("");
    // The root is an object here: for anything else member_string gave nullopt, which never equals
    // the format tag.
    const auto list = root.object.find("sources");
    if (list == root.object.end() || list->second.kind != Value::array_kind) {
        error = "source settings sources must be an array";
        return {};
    }
    try {
        for (const Value& item : list->second.array) {
            if (item.kind != Value::object_kind) throw std::runtime_error("source must be an object");
            SourceConfig source;
            source.id = detail::member_string(item, "id").value_or("");
            source.name = detail::member_string(item, "name").value_or("");
            source.adapter = detail::member_string(item, "adapter").value_or("");
            source.url = detail::member_string(item, "url").value_or("");
            const auto enabled = item.object.find("enabled");
            // Only a JSON false turns a source off; an absent member, a null or the string "false"
            // leaves it enabled.
            source.enabled = enabled == item.object.end() || enabled->second.kind != Value::boolean_kind ||
                             enabled->second.boolean;
            // Stays optional, unlike the fields above, so that an absent reference remains
            // distinct from an empty one.
            source.credential_ref = detail::member_string(item, "credential_ref");
            // Absent members became empty strings above, so one test rejects both the missing and
            // the empty.
            if (source.id.empty() || source.name.empty() || source.adapter.empty() || source.url.empty())
                throw std::runtime_error("source id, name, adapter and url are required");
            if (source.url.find("://") == std::string::npos || source.url.rfind("file://", 0) == 0)
                throw std::runtime_error("source url must be HTTP(S)");
            settings.sources.push_back(std::move(source));
        }
    } catch (const std::exception& e) {
        error = e.what();
        return {};
    }
    // Ids are compared byte for byte, so "a" and "A" count as different. Each pair is tested once,
    // and the first repeated id found is the one reported.
    for (std::size_t i = 0; i < settings.sources.size(); ++i) {
        for (std::size_t j = i + 1; j < settings.sources.size(); ++j) {
            if (settings.sources[i].id == settings.sources[j].id) {
                error = "duplicate source id " + settings.sources[i].id;
                return {};
            }
        }
    }
    // Added once for files written before the Demozoo source existed: the
    // writer always records the flag, so a user who removes it keeps it removed.
    if (root.object.find("demozoo_source_initialized") == root.object.end()) {
        bool present = false;
        // A source counts as present by its id or by its adapter. The id test also keeps the ids
        // unique, since the duplicate check has already run when the source is appended.
        for (const SourceConfig& s : settings.sources) present = present || s.id == "demozoo" || s.adapter == "demozoo";
        if (!present) settings.sources.push_back(demozoo_source());
    }
    return settings;
}

std::string SourceSettings::serialize() const {
    Value root;
    root.kind = Value::object_kind;
    root.object["format"] = text_value(sources_format);
    root.object["demozoo_source_initialized"] = bool_value(true);
    // Left out when empty, which parse reads back as the same empty string.
    if (!downloads_directory.empty()) root.object["downloads_directory"] = text_value(downloads_directory);
    Value list;
    list.kind = Value::array_kind;
    for (const SourceConfig& s : sources) {
        Value item;
        item.kind = Value::object_kind;
        item.object["id"] = text_value(s.id);
        item.object["name"] = text_value(s.name);
        item.object["adapter"] = text_value(s.adapter);
        item.object["url"] = text_value(s.url);
        item.object["enabled"] = bool_value(s.enabled);
        // Written whenever a reference is set, even an empty one, so parse restores the same
        // optional.
        if (s.credential_ref) item.object["credential_ref"] = text_value(*s.credential_ref);
        list.array.push_back(std::move(item));
    }
    root.object["sources"] = std::move(list);
    return Value::dump(root);
}

bool save_source_settings(const std::string& path, const SourceSettings& settings, std::string& error) {
    try {
        const std::filesystem::path target = path_of_text(path);
        if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path());
        // The temporary file sits beside the target, so the rename stays within one folder and the
        // old settings remain in place until the new text is completely written.
        const std::filesystem::path temporary = path_of_text(path + ".tmp");
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            if (!out) {
                error = "cannot open temporary source settings";
                return false;
            }
            const std::string text = settings.serialize();
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            out.flush();
            // Buffered output may fail only when flushed or closed, so the stream is tested after
            // both. The enclosing block also ends the stream's life before the rename.
            out.close();
            if (!out) {
                error = "cannot write temporary source settings";
                return false;
            }
        }
        // Replaces an existing target; a failure throws and is reported by the handler below.
        std::filesystem::rename(temporary, target);
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

bool load_source_settings(const std::string& path, SourceSettings& settings, std::string& error) {
    try {
        std::ifstream in(path_of_text(path), std::ios::binary);
        if (!in) {
            error = "cannot open source settings";
            return false;
        }
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        // A separate string, because parse leaves its error argument alone on success: text
        // already in the caller's `error` would otherwise look like a parse failure.
        std::string parse_error;
        SourceSettings read = SourceSettings::parse(text, parse_error);
        // Assigned before the error is looked at, so a reported parse fault leaves the caller with
        // empty settings, while a file that cannot be opened or an exception from parse leaves
        // them as they were.
        settings = std::move(read);
        if (!parse_error.empty()) {
            error = parse_error;
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

}  // namespace vl::online_catalog
