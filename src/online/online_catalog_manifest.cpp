#include "online/online_catalog_manifest.hpp"

#include <algorithm>
#include <array>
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

// The members of an entry this reader knows, in the order they are checked.
enum Slot : std::size_t {
    id, path, file_name, title, url, description, song_message, released, sha256, size,
    authors, groups, instrument_names, sample_names, format, slot_count
};
constexpr const char* slot_names[slot_count] = {
    "id", "path", "file_name", "title", "url", "description", "song_message", "released", "sha256", "size",
    "authors", "groups", "instrument_names", "sample_names", "format"};

// An entry's known members, found in one walk over its members: a large
// manifest's entries are many small trees, and a look-up per member would
// walk each tree again.
struct Members {
    std::array<Value*, slot_count> at{};

    explicit Members(Value& object) {
        for (auto& [key, value] : object.object) {
            for (std::size_t s = 0; s < slot_count; ++s) {
                if (key == slot_names[s]) {
                    at[s] = value.kind == Value::null_kind ? nullptr : &value;
                    break;
                }
            }
        }
    }

    // json_string's rule, moving the text out of the parsed document, which
    // is thrown away afterwards.
    std::optional<std::string> take_string(Slot s) {
        if (!at[s]) return std::nullopt;
        if (at[s]->kind != Value::string_kind) throw ManifestFault(std::string("field ") + slot_names[s] + " must be a string");
        return std::move(at[s]->string);
    }

    std::uint64_t read_size() {
        const Value* v = at[size];
        if (!v) return 0;
        if (v->kind != Value::number_kind) throw ManifestFault("field size must be a number");
        // Checked as a double before converting: 2^64 itself is representable
        // and would not fit.
        const double n = v->number;
        if (!(n >= 0) || n != std::floor(n) || n >= 18446744073709551616.0)
            throw ManifestFault("field size is not a valid file size");
        return static_cast<std::uint64_t>(n);
    }

    void read_list(Slot s, std::vector<std::string>& out) {
        Value* v = at[s];
        if (!v) return;
        if (v->kind != Value::array_kind) throw ManifestFault(std::string("manifest ") + slot_names[s] + " must be an array");
        out.reserve(out.size() + v->array.size());
        for (Value& item : v->array) {
            if (item.kind != Value::string_kind)
                throw ManifestFault(std::string("manifest ") + slot_names[s] + " values must be strings");
            out.push_back(std::move(item.string));
        }
    }
};

// Fills `e`, a fresh entry already in its place in the catalog.
void read_entry(Value& item, const std::string& base_url, Entry& e) {
    if (item.kind != Value::object_kind) throw ManifestFault("manifest entry must be an object");
    Members m(item);
    e.id = m.take_string(id).value_or("");
    e.path = m.take_string(path).value_or("");
    e.file_name = m.take_string(file_name).value_or("");
    e.title = m.take_string(title);
    e.url = m.take_string(url);
    e.description = m.take_string(description);
    e.song_message = m.take_string(song_message);
    e.released = m.take_string(released);
    e.sha256 = m.take_string(sha256);
    e.size = m.read_size();
    m.read_list(authors, e.authors);
    m.read_list(groups, e.groups);
    m.read_list(instrument_names, e.instrument_names);
    m.read_list(sample_names, e.instrument_names);
    const std::vector<std::string> parts = split_path(e.path);
    if (e.id.empty() || e.path.empty() || parts.empty() || !valid_path(parts))
        throw ManifestFault("manifest entry needs a non-empty id and safe relative path");
    if (e.file_name.empty()) e.file_name = parts.back();
    if (!e.url && base_url.empty()) throw ManifestFault("manifest entry needs url or a root base_url");
    std::optional<std::string> format = m.take_string(Slot::format);
    e.format = format ? std::move(*format) : format_from_path(e.file_name);
}

// Calls `f` on each text All text (and Instruments) searches, in order,
// until it returns true; whether one did.
template <class F>
bool any_all_text_part(const Entry& e, F&& f) {
    if (f(std::string_view(e.path))) return true;
    for (const std::optional<std::string>* part : {&e.title, &e.description, &e.song_message})
        if (*part && f(std::string_view(**part))) return true;
    for (const std::string& name : e.instrument_names)
        if (f(std::string_view(name))) return true;
    return false;
}

// The All-text parts joined by '\n', folded or as they are.
void append_all_text(const Entry& e, std::string& out, bool fold) {
    bool first = true;
    any_all_text_part(e, [&](std::string_view part) {
        if (!first) out.push_back('\n');
        first = false;
        if (fold) append_lower_utf8(part, out);
        else out.append(part);
        return false;
    });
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
        case SearchField::all_text: append_all_text(e, out, false); break;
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
        const auto found = root.object.find("entries");  // the top level is an object here
        Value* items = found == root.object.end() ? nullptr : &found->second;
        if (!items || items->kind != Value::array_kind) throw ManifestFault("manifest entries must be an array");

        ManifestCatalog catalog;
        catalog.capabilities.identifier = "manifest-v1";
        catalog.capabilities.flags = {true, true, true};
        for (std::uint32_t f = 0; f <= 7; ++f) catalog.capabilities.fields.insert(SearchField(f));
        catalog.capabilities.note = "Metadata coverage is per entry; absent fields are unknown.";
        catalog.base_url = json_string(root, "base_url").value_or("");
        catalog.entries.reserve(items->array.size());
        for (Value& item : items->array) {
            read_entry(item, catalog.base_url, catalog.entries.emplace_back());
            // Freed while its nodes are still in the cache, not in one late walk.
            item.object.clear();
        }
        sort_result(catalog.entries);
        catalog.fold_texts();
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

void ManifestCatalog::fold_texts() {
    // The parts folded one by one give the folding of the joined text, since
    // folding never joins bytes across a '\n'. The sizes sit in the entries
    // themselves, so the text is sized before any is read (ASCII folds to its
    // own length).
    std::size_t bytes = 0;
    for (const Entry& e : entries)
        any_all_text_part(e, [&](std::string_view part) {
            bytes += part.size() + 1;
            return false;
        });
    folded_text_.clear();
    folded_text_.reserve(bytes);
    folded_starts_.clear();
    folded_starts_.reserve(entries.size() + 1);
    for (const Entry& e : entries) {
        folded_starts_.push_back(folded_text_.size());
        append_all_text(e, folded_text_, true);
        folded_text_.push_back('\n');
    }
    folded_starts_.push_back(folded_text_.size());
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
    // Folding keeps every '\n' and never joins bytes across one, so a needle
    // without a line break is in the joined text exactly when it is in one
    // of its parts: those are folded and tried one by one, and the rest of an
    // entry is skipped after a hit.
    const bool by_parts = needle.find('\n') == std::string::npos;
    auto found_in = [&](std::string_view part) { return contains_case_folded(part, needle, folded); };
    auto found_in_list = [&](const std::vector<std::string>& parts) {
        return std::any_of(parts.begin(), parts.end(), found_in);
    };
    auto found_in_optional = [&](const std::optional<std::string>& part) { return part && found_in(*part); };
    auto matches = [&](const Entry& e) {
        if (!by_parts) {
            searched_text(e, query.field, text);
            return found_in(text);
        }
        switch (query.field) {
            case SearchField::file_name: return found_in(e.file_name);
            case SearchField::title: return found_in_optional(e.title);
            case SearchField::author: return found_in_list(e.authors);
            case SearchField::group: return found_in_list(e.groups);
            case SearchField::instruments:
            case SearchField::all_text: return any_all_text_part(e, found_in);
            case SearchField::message: return found_in_optional(e.song_message);
            case SearchField::description: return found_in_optional(e.description);
            default: return false;
        }
    };
    // The hits are counted first so that the copies go into one allocation.
    std::vector<std::uint32_t> hits;
    const bool all_text = query.field == SearchField::all_text || query.field == SearchField::instruments;
    if (all_text && by_parts && folded_starts_.size() == entries.size() + 1) {
        // Without a line break the needle lies inside one entry's text: after
        // a hit the search goes on at the next entry.
        const std::string_view folded_all(folded_text_);
        std::size_t at = 0, i = 0;
        while ((at = folded_all.find(needle, at)) != std::string_view::npos) {
            i = static_cast<std::size_t>(
                    std::upper_bound(folded_starts_.begin() + std::ptrdiff_t(i), folded_starts_.end(), at) -
                    folded_starts_.begin()) - 1;
            hits.push_back(static_cast<std::uint32_t>(i));
            at = folded_starts_[i + 1];
        }
    } else {
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (matches(entries[i])) hits.push_back(static_cast<std::uint32_t>(i));
    }
    result.entries.reserve(hits.size());
    for (const std::uint32_t i : hits) result.entries.push_back(entries[i]);
    sort_result(result.entries);
    return result;
}

}  // namespace vl::online_catalog
