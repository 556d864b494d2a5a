#include "online/online_catalog_manifest.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "util/json.hpp"

namespace vl::online_catalog {

namespace {

using vl::automation::json::Value;

// A failure that ends the reading; its text is the catalog's message.
struct ManifestFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

const Value* member(const Value& object, const char* name) {
    const auto it = object.object.find(name);
    return it == object.object.end() ? nullptr : &it->second;
}

std::uint64_t read_size(const Value& object) {
    const Value* v = member(object, "size");
    if (!v || v->kind == Value::null_kind) return 0;
    if (v->kind != Value::number_kind) throw ManifestFault("field size must be a number");
    // Checked as a double before converting: 2^64 itself is representable and
    // would not fit.
    const double n = v->number;
    if (!(n >= 0) || n != std::floor(n) || n >= 18446744073709551616.0)
        throw ManifestFault("field size is not a valid file size");
    return static_cast<std::uint64_t>(n);
}

void read_list(const Value& object, const char* key, std::vector<std::string>& out) {
    const Value* v = member(object, key);
    if (!v || v->kind == Value::null_kind) return;
    if (v->kind != Value::array_kind) throw ManifestFault(std::string("manifest ") + key + " must be an array");
    for (const Value& item : v->array) {
        if (item.kind != Value::string_kind) throw ManifestFault(std::string("manifest ") + key + " values must be strings");
        out.push_back(item.string);
    }
}

Entry read_entry(const Value& item, const std::string& base_url) {
    if (item.kind != Value::object_kind) throw ManifestFault("manifest entry must be an object");
    Entry e;
    e.id = json_string(item, "id").value_or("");
    e.path = json_string(item, "path").value_or("");
    e.file_name = json_string(item, "file_name").value_or("");
    e.title = json_string(item, "title");
    e.url = json_string(item, "url");
    e.description = json_string(item, "description");
    e.song_message = json_string(item, "song_message");
    e.released = json_string(item, "released");
    e.sha256 = json_string(item, "sha256");
    e.size = read_size(item);
    read_list(item, "authors", e.authors);
    read_list(item, "groups", e.groups);
    read_list(item, "instrument_names", e.instrument_names);
    read_list(item, "sample_names", e.instrument_names);
    const std::vector<std::string> parts = split_path(e.path);
    if (e.id.empty() || e.path.empty() || parts.empty() || !valid_path(parts))
        throw ManifestFault("manifest entry needs a non-empty id and safe relative path");
    if (e.file_name.empty()) e.file_name = parts.back();
    if (!e.url && base_url.empty()) throw ManifestFault("manifest entry needs url or a root base_url");
    const std::optional<std::string> format = json_string(item, "format");
    e.format = format ? *format : format_from_path(e.file_name);
    return e;
}

void append_line(std::string& text, const std::optional<std::string>& value) {
    if (!value) return;
    text.push_back('\n');
    text += *value;
}

// The text one field of an entry is searched in, before folding.
void searched_text(const Entry& e, SearchField field, std::string& out) {
    out.clear();
    switch (field) {
        case SearchField::file_name: out = e.file_name; break;
        case SearchField::title: out = e.title.value_or(""); break;
        case SearchField::author:
            for (const std::string& a : e.authors) out += a + '\n';
            break;
        case SearchField::group:
            for (const std::string& g : e.groups) out += g + '\n';
            break;
        case SearchField::instruments:
        case SearchField::all_text:
            out = e.path;
            append_line(out, e.title);
            append_line(out, e.description);
            append_line(out, e.song_message);
            for (const std::string& name : e.instrument_names) append_line(out, name);
            break;
        case SearchField::message: out = e.song_message.value_or(""); break;
        case SearchField::description: out = e.description.value_or(""); break;
        default: break;
    }
}

}  // namespace

ManifestCatalog ManifestCatalog::parse(std::string_view text, std::string& error) {
    Value root;
    std::string json_error;
    if (!Value::parse(std::string(text), root, json_error)) {
        error = json_error;
        return {};
    }
    try {
        const std::optional<std::string> format = json_string(root, "format");
        const Value* version = root.kind == Value::object_kind ? member(root, "version") : nullptr;
        if (root.kind != Value::object_kind || format != "vorlune-tracker-catalog" || !version ||
            version->kind != Value::number_kind || version->number != 1.0)
            throw ManifestFault("manifest must be vorlune-tracker-catalog version 1");
        const Value* items = member(root, "entries");
        if (!items || items->kind != Value::array_kind) throw ManifestFault("manifest entries must be an array");

        ManifestCatalog catalog;
        catalog.capabilities.identifier = "manifest-v1";
        catalog.capabilities.flags = {true, true, true};
        for (std::uint32_t f = 0; f <= 7; ++f) catalog.capabilities.fields.insert(SearchField(f));
        catalog.capabilities.note = "Metadata coverage is per entry; absent fields are unknown.";
        catalog.base_url = json_string(root, "base_url").value_or("");
        catalog.entries.reserve(items->array.size());
        for (const Value& item : items->array) catalog.entries.push_back(read_entry(item, catalog.base_url));
        sort_result(catalog.entries);
        return catalog;
    } catch (const std::runtime_error& e) {
        error = e.what();
        return {};
    }
}

BrowseResult ManifestCatalog::browse(std::string_view path) const {
    BrowseResult result;
    result.complete = true;
    const std::vector<std::string> folder = split_path(path);
    if (!valid_path(folder)) return result;
    std::set<std::string> names;
    for (const Entry& e : entries) {
        const std::vector<std::string> parts = split_path(e.path);
        if (parts.size() <= folder.size() || !std::equal(folder.begin(), folder.end(), parts.begin())) continue;
        if (parts.size() == folder.size() + 1) result.files.push_back(e);
        else names.insert(parts[folder.size()]);
    }
    result.folders.assign(names.begin(), names.end());
    return result;
}

SearchResult ManifestCatalog::search(const Query& query) const {
    SearchResult result;
    result.complete = true;
    if (query.text.empty()) {
        result.entries = entries;
        return result;
    }
    const std::string needle = lower_utf8(query.text);
    std::string text, folded;
    for (const Entry& e : entries) {
        searched_text(e, query.field, text);
        folded.clear();
        append_lower_utf8(text, folded);
        if (folded.find(needle) != std::string::npos) result.entries.push_back(e);
    }
    sort_result(result.entries);
    return result;
}

}  // namespace vl::online_catalog
