#include "online/online_catalog_modland.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "util/online_catalog_zip.hpp"

namespace vl::online_catalog {

namespace {

struct FormatFolder {
    std::string_view folder;
    const char* family;
    std::uint32_t code;
};

// The archive's format folders, matched exactly (case included).
constexpr FormatFolder format_folders[] = {
    {"Vorlune Dirurez", "VL", 1}, {"Screamtracker 3", "S3M", 2}, {"Fasttracker 2", "XM", 3},
    {"Protracker", "MOD", 4},     {"Multitracker", "MTM", 5},    {"Composer 669", "669", 6},
};

std::uint32_t format_code(std::string_view folder) {
    for (const FormatFolder& f : format_folders)
        if (f.folder == folder) return f.code;
    return 0;
}

const char* family_of(std::uint32_t code) {
    for (const FormatFolder& f : format_folders)
        if (f.code == code) return f.family;
    return "";
}

// Walks the non-empty '/'-separated components of a path without copying.
class Components {
public:
    explicit Components(std::string_view path) : path_(path) {}
    // The next component and its offset in the path; false at the end.
    bool next(std::string_view& out, std::size_t& offset) {
        while (pos_ < path_.size() && path_[pos_] == '/') ++pos_;
        if (pos_ >= path_.size()) return false;
        std::size_t end = path_.find('/', pos_);
        if (end == std::string_view::npos) end = path_.size();
        out = path_.substr(pos_, end - pos_);
        offset = pos_;
        pos_ = end;
        return true;
    }
    bool next(std::string_view& out) {
        std::size_t ignored;
        return next(out, ignored);
    }

private:
    std::string_view path_;
    std::size_t pos_ = 0;
};

bool parse_size(std::string_view digits, std::uint64_t& out) {
    if (digits.empty()) return false;
    std::uint64_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        const std::uint64_t d = std::uint64_t(c - '0');
        if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return false;
        v = v * 10 + d;
    }
    out = v;
    return true;
}

std::string_view last_component(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Records into path order, equal paths in line order. The paths lie all over
// a large text, so the sort runs on the first 24 bytes of each path packed
// into integers, which order like the bytes (a shorter path's zero padding
// included), and reads the text only where those agree.
void sort_records(ModlandIndex& index) {
    const std::string_view all = index.paths;
    auto path = [&](const ModlandIndex::Record& r) { return all.substr(r.path_offset, r.path_length); };
    bool sorted = true;
    for (std::size_t i = 1; i < index.records.size() && sorted; ++i)
        sorted = !(path(index.records[i]) < path(index.records[i - 1]));
    if (sorted) return;
    struct Key {
        std::uint64_t prefix[3];
        std::uint32_t line;  // the record's place in line order
    };
    std::vector<Key> keys(index.records.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string_view p = path(index.records[i]);
        for (std::size_t w = 0; w < 3; ++w) {
            std::uint64_t v = 0;
            for (std::size_t b = 0; b < 8; ++b) {
                const std::size_t at = w * 8 + b;
                v = v << 8 | (at < p.size() ? static_cast<unsigned char>(p[at]) : 0u);
            }
            keys[i].prefix[w] = v;
        }
        keys[i].line = static_cast<std::uint32_t>(i);
    }
    std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        for (std::size_t w = 0; w < 3; ++w)
            if (a.prefix[w] != b.prefix[w]) return a.prefix[w] < b.prefix[w];
        const int by_path = path(index.records[a.line]).compare(path(index.records[b.line]));
        return by_path != 0 ? by_path < 0 : a.line < b.line;
    });
    // Records move along the cycles of the permutation inside their own
    // vector; a placed slot is marked by pointing at itself.
    std::vector<ModlandIndex::Record>& records = index.records;
    for (std::size_t start = 0; start < keys.size(); ++start) {
        if (keys[start].line == start) continue;
        const ModlandIndex::Record held = records[start];
        std::size_t to = start;
        for (;;) {
            const std::size_t from = keys[to].line;
            keys[to].line = static_cast<std::uint32_t>(to);
            if (from == start) {
                records[to] = held;
                break;
            }
            records[to] = records[from];
            to = from;
        }
    }
}

}  // namespace

namespace {

// Reads the lines of `text` and keeps their paths in the same buffer: each
// path moves down over the sizes, tabs and line ends before it, so a
// listing of tens of megabytes needs no second buffer of its size.
ModlandIndex parse_in_place(std::string&& buffer, std::string& error) {
    const std::string_view text = buffer;
    ModlandIndex index;
    // One record per line at most; an exact reservation spares the growth's
    // copies of a vector of megabytes.
    std::size_t lines = 0;
    for (const char* at = text.data(), *end = at + text.size(); at < end && lines <= ModlandIndex::max_records;
         ++lines) {
        const void* newline = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
        at = newline ? static_cast<const char*>(newline) + 1 : end;
    }
    index.records.reserve(std::min(lines, ModlandIndex::max_records));
    std::size_t written = 0;  // bytes of kept paths at the front of `text`
    std::uint64_t line_number = 0;
    std::size_t pos = 0;
    auto fail = [&](const char* what) {
        error = "allmods line " + std::to_string(line_number) + what;
        return ModlandIndex{};
    };
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = next;
        ++line_number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;

        const std::size_t tab = line.find('\t');
        std::uint64_t size = 0;
        if (tab == std::string_view::npos || !parse_size(line.substr(0, tab), size))
            return fail(" is not size<TAB>path");
        const std::string_view path = line.substr(tab + 1);
        if (path.empty() || path.front() == '/' || path.back() == '/') return fail(" has an invalid path");

        ModlandIndex::Record r;
        r.size = size;
        r.path_offset = static_cast<std::uint32_t>(written);
        r.path_length = static_cast<std::uint32_t>(path.size());
        Components parts(path);
        std::string_view part;
        std::size_t offset = 0, count = 0;
        std::string_view second;
        std::size_t second_offset = 0;
        while (parts.next(part, offset)) {
            if (part == "." || part == ".." || part.find('\\') != std::string_view::npos)
                return fail(" has an invalid path");
            if (count == 0) r.format = format_code(part);
            if (count == 1) {
                second = part;
                second_offset = offset;
            }
            ++count;
        }
        if (count == 0) return fail(" has an invalid path");
        if (index.records.size() == ModlandIndex::max_records) {
            error = "allmods.txt lists more than " + std::to_string(ModlandIndex::max_records) +
                    " files (line " + std::to_string(line_number) + "); the catalog holds at most that many";
            return ModlandIndex{};
        }
        if (r.format != 0 && count >= 3 && second != "_unknown") {
            r.author_offset = r.path_offset + static_cast<std::uint32_t>(second_offset);
            r.author_length = static_cast<std::uint32_t>(second.size());
        }
        // The path lies at or after `written`: moving it down never
        // overwrites a line not read yet.
        std::memmove(buffer.data() + written, path.data(), path.size());
        written += path.size();
        index.records.push_back(r);
    }
    buffer.resize(written);
    index.paths = std::move(buffer);
    sort_records(index);
    return index;
}

}  // namespace

ModlandIndex ModlandIndex::parse(std::string_view text, std::string& error) {
    return parse_in_place(std::string(text), error);
}

ModlandIndex ModlandIndex::parse_zip(std::string_view archive, std::string& error) {
    std::string text;
    std::string zip_error;
    if (!read_zip_text_entry(archive, "allmods.txt", text, zip_error, zip_text_limit)) {
        error = zip_error;
        return {};
    }
    return parse_in_place(std::move(text), error);
}

Entry ModlandIndex::entry(std::uint64_t index) const {
    Entry e;
    if (index >= records.size()) return e;
    const Record& r = records[index];
    const std::string_view path = path_of(r);
    e.id = std::string(path);
    e.path = e.id;
    e.file_name = std::string(last_component(path));
    e.size = r.size;
    e.format = r.format != 0 ? std::string(family_of(r.format)) : format_from_path(e.file_name);
    if (r.author_length != 0) {
        e.authors.emplace_back(std::string_view(paths).substr(r.author_offset, r.author_length));
        e.metadata_note = "from folder";
    }
    return e;
}

bool ModlandIndex::matches(const Record& r, SearchField field, const std::string& needle, std::string& scratch) const {
    if (needle.empty()) return true;
    const std::string_view path = path_of(r);
    const std::string_view author = std::string_view(paths).substr(r.author_offset, r.author_length);
    switch (field) {
        case SearchField::file_name: return contains_case_folded(last_component(path), needle, scratch);
        case SearchField::author: return r.author_length != 0 && contains_case_folded(author, needle, scratch);
        case SearchField::instruments:
        case SearchField::all_text:
            // The author is a component of the path, and folding never joins
            // bytes across a '/' or a '\n': a needle without a line break
            // found after the break would have been found in the path.
            if (r.author_length == 0 || needle.find('\n') == std::string::npos)
                return contains_case_folded(path, needle, scratch);
            scratch.clear();
            append_lower_utf8(path, scratch);
            scratch.push_back('\n');
            append_lower_utf8(author, scratch);
            return scratch.find(needle) != std::string::npos;
        default:
            return false;  // the index knows no titles, groups, messages or descriptions
    }
}

bool ModlandIndex::record_matches(std::uint64_t index, SearchField field, const std::string& needle) const {
    if (index >= records.size()) return false;
    std::string scratch;
    return matches(records[index], field, needle, scratch);
}

SearchResult ModlandIndex::search(const Query& query) const {
    SearchResult result;
    result.complete = true;
    const std::string needle = lower_utf8(query.text);
    if (needle.empty()) result.entries.reserve(std::min(records.size(), result_limit));  // every record is a hit
    std::string scratch;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!matches(records[i], query.field, needle, scratch)) continue;
        if (result.entries.size() == result_limit) {
            result.complete = false;
            break;
        }
        result.entries.push_back(entry(i));
    }
    sort_result(result.entries);
    return result;
}

BrowseResult ModlandIndex::browse(std::string_view path) const {
    BrowseResult result;
    result.complete = true;
    const std::vector<std::string> folder = split_path(path);
    if (!valid_path(folder)) return result;
    std::vector<std::string_view> names;
    for (std::size_t i = 0; i < records.size(); ++i) {
        Components parts(path_of(records[i]));
        std::string_view part;
        bool inside = true;
        for (const std::string& want : folder) {
            if (!parts.next(part) || part != want) {
                inside = false;
                break;
            }
        }
        std::string_view child;
        if (!inside || !parts.next(child)) continue;
        if (parts.next(part)) {
            // Records are sorted, so a folder's members mostly follow each other.
            if (names.empty() || names.back() != child) names.push_back(child);
        } else if (result.files.size() < result_limit) {
            result.files.push_back(entry(i));
        } else {
            result.complete = false;
        }
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    result.folders.assign(names.begin(), names.end());
    sort_result(result.files);
    return result;
}

}  // namespace vl::online_catalog
