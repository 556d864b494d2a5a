/*
 * Turns one folder answer into a list of sub-folder names and file entries, then answers browse
 * and search from that list alone. parse picks the reader by the first non-space byte: '[' goes to
 * parse_json_listing, '<' to the anchor scan. Both pass each name through safe_name before it
 * becomes part of a path, put folders in a set and append files to a vector. Errors return an
 * empty catalog plus a message, so nothing half-read reaches the caller.
 */
#include "online/online_catalog_directory.hpp"

#include <cmath>
#include <set>

#include "util/json.hpp"

namespace vl::online_catalog {

namespace {

using vl::automation::json::Value;

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Tells whether the byte before "href=" belongs to a longer attribute name, which href_of then
// passes over.
bool name_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The id is the joined path, so equal file names in different folders still get different ids.
Entry listed_file(const std::vector<std::string>& folder, const std::string& name, std::uint64_t size) {
    std::vector<std::string> parts = folder;
    parts.push_back(name);
    Entry e;
    e.id = join_path(parts);
    e.path = e.id;
    e.file_name = name;
    e.format = format_from_path(name);
    e.size = size;
    return e;
}

// The quoted href value of one anchor tag, or false when it has none.
bool href_of(std::string_view tag, std::string& value) {
    // The search runs on a lowered copy so that HREF= matches too. Lowering keeps the length, so
    // offsets found there also fit `tag`, from which the value is cut with its case intact.
    std::string lower(tag);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c + 0x20);
    // For <a data-href="x" href="y"> the first hit is at 8, after '-', and is passed over. The
    // second at 17 follows a space and ends the loop; the quote is then at 17 + 5 = 22 and the
    // value is y.
    std::size_t at = 0;
    while ((at = lower.find("href=", at)) != std::string::npos) {
        // data-href= and the like are other attributes.
        if (at > 0 && !name_char(static_cast<unsigned char>(lower[at - 1]))) break;
        ++at;
    }
    if (at == std::string::npos) return false;
    const std::size_t open = at + 5;
    if (open >= tag.size() || (tag[open] != '"' && tag[open] != '\'')) return false;
    // The value ends at the same kind of quote that opened it, so the other kind may appear
    // inside.
    const std::size_t close = tag.find(tag[open], open + 1);
    if (close == std::string_view::npos) return false;
    value = std::string(tag.substr(open + 1, close - open - 1));
    return true;
}

void fill_capabilities(CatalogCapabilities& c) {
    c.identifier = "directory";
    c.flags = {true, false, true};
    c.fields = {SearchField::file_name};
    c.note = "Current folder file names only";
}

}  // namespace

// Works in a single pass, so decoded output is not decoded again: "%2541" gives "%41", not "A".
// For "%2F" the digits are 2 and 15, and 2 * 16 + 15 = 47 is '/'.
std::string DirectoryCatalog::percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text; a cut-off "%4" at the end is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(char(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// Guards the names that listed_file joins into paths. It must see the decoded name, because "%2F"
// turns into a separator only after percent_decode.
bool DirectoryCatalog::safe_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char ch : name) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and fail the
        // < 0x20 test, refusing every UTF-8 name beyond ASCII.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == '/' || c == '\\' || c == 0x7F) return false;
    }
    return true;
}

// A malformed item fails the whole listing, while an unsafe name or an unknown type only drops
// that item. An empty array is a valid, empty folder. The capabilities stay unset here; parse
// fills them.
DirectoryCatalog DirectoryCatalog::parse_json_listing(std::string_view body, std::string_view path, std::string& error) {
    Value root;
    std::string json_error;
    if (!Value::parse(std::string(body), root, json_error)) {
        error = json_error;
        return {};
    }
    if (root.kind != Value::array_kind) {
        error = "directory JSON must be an array";
        return {};
    }
    const std::vector<std::string> folder = split_path(path);
    DirectoryCatalog catalog;
    std::set<std::string> names;
    for (const Value& item : root.array) {
        if (item.kind != Value::object_kind) {
            error = "directory JSON entry must be an object";
            return {};
        }
        const auto name = item.object.find("name");
        const auto type = item.object.find("type");
        if (name == item.object.end() || type == item.object.end() || name->second.kind != Value::string_kind ||
            type->second.kind != Value::string_kind) {
            error = "directory JSON entry needs name and type";
            return {};
        }
        if (!safe_name(name->second.string)) continue;
        if (type->second.string == "directory") {
            names.insert(name->second.string);
        } else if (type->second.string == "file") {
            std::uint64_t size = 0;
            const auto s = item.object.find("size");
            if (s != item.object.end() && s->second.kind == Value::number_kind) {
                const double n = s->second.number;
                // The range is tested before the cast because converting a double that does not
                // fit the integer type is undefined. 1536 is kept; -1, 12.5 and 5000000000 leave
                // the size 0, and the file is still listed.
                if (n >= 0 && n <= 4294967295.0 && n == std::floor(n)) size = static_cast<std::uint64_t>(n);
            }
            catalog.entries.push_back(listed_file(folder, name->second.string, size));
        }
    }
    catalog.folders.assign(names.begin(), names.end());
    return catalog;
}

DirectoryCatalog DirectoryCatalog::parse(std::string_view body, std::string_view path, std::string& error) {
    std::size_t start = 0;
    while (start < body.size() && is_space(static_cast<unsigned char>(body[start]))) ++start;
    if (start == body.size() || (body[start] != '[' && body[start] != '<')) {
        error = "directory listing or catalog.json required";
        return {};
    }
    DirectoryCatalog catalog;
    if (body[start] == '[') {
        // A separate string, because an empty message is the sign of success here and the caller's
        // `error` may already hold text.
        std::string json_error;
        catalog = parse_json_listing(body, path, json_error);
        if (!json_error.empty()) {
            error = json_error;
            return {};
        }
    } else {
        const std::vector<std::string> folder = split_path(path);
        std::set<std::string> names;
        std::size_t pos = 0;
        for (;;) {
            const std::size_t open = body.find("<a", pos);
            if (open == std::string_view::npos) break;
            // Only the anchor itself: <abbr>, <area>, <aside> and the like
            // are other tags, and taking them would skip the real links up to
            // the next </a>.
            if (open + 2 >= body.size() ||
                (body[open + 2] != '>' && !is_space(static_cast<unsigned char>(body[open + 2])))) {
                // Steps past "<a" only, so the search resumes inside the other tag and finds the
                // next real anchor.
                pos = open + 2;
                continue;
            }
            const std::size_t gt = body.find('>', open);
            if (gt == std::string_view::npos) break;
            const std::size_t close = body.find("</a>", gt + 1);
            if (close == std::string_view::npos) break;
            pos = close + 4;

            std::string value;
            if (!href_of(body.substr(open, gt - open + 1), value)) continue;
            if (value.empty() || value.find("://") != std::string::npos || value.rfind("//", 0) == 0) continue;
            // Drops query and fragment: "song.mod?x=1" becomes "song.mod", and a sort link such as
            // "?C=N" becomes empty, which safe_name refuses.
            const std::size_t cut = value.find_first_of("?#");
            if (cut != std::string::npos) value.resize(cut);
            bool is_folder = false;
            // The folder mark is read before decoding, so only a literal '/' counts. "sub%20dir/"
            // yields the folder "sub dir"; "../" is reduced to ".." and refused below.
            if (!value.empty() && value.back() == '/') {
                value.pop_back();
                is_folder = true;
            }
            const std::string name = percent_decode(value);
            if (!safe_name(name)) continue;
            if (is_folder) names.insert(name);
            else catalog.entries.push_back(listed_file(folder, name, 0));
        }
        // Unlike an empty JSON array, a page without one usable link is an error, since any HTML
        // page could reach this point.
        if (names.empty() && catalog.entries.empty()) {
            error = "directory listing has no supported entries";
            return {};
        }
        catalog.folders.assign(names.begin(), names.end());
    }
    fill_capabilities(catalog.capabilities);
    return catalog;
}

BrowseResult DirectoryCatalog::browse(std::string_view) const {
    BrowseResult result;
    result.folders = folders;
    result.files = entries;
    result.complete = true;
    return result;
}

// Plain substring match, with query and file name put through the same normalize_text so they
// compare alike. Another field or an empty text gives no entries, still marked complete.
SearchResult DirectoryCatalog::search(const Query& query) const {
    SearchResult result;
    result.complete = true;
    if (query.field != SearchField::file_name || query.text.empty()) return result;
    const std::string needle = normalize_text(query.text);
    for (const Entry& e : entries)
        if (normalize_text(e.file_name).find(needle) != std::string::npos) result.entries.push_back(e);
    return result;
}

}  // namespace vl::online_catalog
