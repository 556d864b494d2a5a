/*
 * Turns JSON answers of the Demozoo API into catalog entries and decides which addresses from
 * those answers may be kept. The three public parsers share one path: check the size, parse, check
 * the shape, build a local result and move it to the output only when everything has passed.
 * Lists, names and link texts have upper limits, and exceeding one fails the whole answer.
 * Optional fields may be missing, while a wrong type in a required one is an error. Addresses for
 * following pages must also pass api_url, because they are later requested with the API key.
 */
#include "online/demozoo_catalog.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "util/json.hpp"

namespace vl::online_catalog::demozoo {

namespace {

using vl::automation::json::Value;

// Accepts only absolute http and https addresses with the scheme in lower case. Blanks, tabs, line
// breaks and backslashes are refused anywhere in the text.
bool safe_url(std::string_view url) {
    if (url.empty()) return false;
    if (url.find_first_of("\r\n\t \\") != std::string_view::npos) return false;
    std::size_t prefix = 0;
    if (url.substr(0, 8) == "https://")
        prefix = 8;
    else if (url.substr(0, 7) == "http://")
        prefix = 7;
    else
        return false;
    const std::string_view authority = url.substr(prefix, url.find('/', prefix) - prefix);
    return !authority.empty() && authority.find_first_of("@?#") == std::string_view::npos;
}

// The size is tested before the body is copied and parsed. The parser's own message is dropped, as
// the callers report fixed ones.
bool decode(std::string_view body, Value& value) {
    if (body.size() > body_limit) return false;
    std::string ignored;
    return Value::parse(std::string(body), value, ignored);
}

// A missing key and a value of another type both give an empty string, so use it only where the
// two may be treated like an absent field.
std::string string(const Value& value, const char* key) {
    if (value.kind != Value::object_kind) return {};
    const auto it = value.object.find(key);
    if (it == value.object.end() || it->second.kind != Value::string_kind) return {};
    return it->second.string;
}

// The pointer leads into `value` and is valid only while that object lives unchanged.
const Value* member(const Value& value, const char* key) {
    const auto it = value.object.find(key);
    return it == value.object.end() ? nullptr : &it->second;
}

// Appends the distinct names of an array of objects in their order: "A", "", "A", "B" gives "A"
// and "B". An absent or null list is fine, but a wrong shape or an overlong name returns false,
// possibly with part of the list already added.
bool names(const Value& value, const char* key, std::vector<std::string>& list) {
    if (value.kind != Value::object_kind) return true;
    const Value* m = member(value, key);
    if (!m || m->kind == Value::null_kind) return true;
    if (m->kind != Value::array_kind || m->array.size() > results_limit) return false;
    for (const Value& element : m->array) {
        if (element.kind != Value::object_kind) return false;
        std::string name = string(element, "name");
        if (name.size() > name_limit) return false;
        if (name.empty() || std::find(list.begin(), list.end(), name) != list.end()) continue;
        list.push_back(std::move(name));
    }
    return true;
}

// A whole number from 1 to 4,294,967,295, as ids are.
bool read_id(const Value& value, std::uint32_t& id) {
    const Value* m = member(value, "id");
    if (!m || m->kind != Value::number_kind) return false;
    const double n = m->number;
    // The range must be checked before the cast, because converting a double that does not fit is
    // undefined. 7.5 fails the floor test and 0 the lower bound.
    if (!std::isfinite(n) || n != std::floor(n) || n < 1 || n > 4294967295.0) return false;
    id = static_cast<std::uint32_t>(n);
    return true;
}

// Needs an id and a title text, which may be empty; the other fields are optional. It works on a
// local copy, so `out` is unchanged on failure.
bool production(const Value& value, Production& out) {
    if (value.kind != Value::object_kind) return false;
    std::uint32_t id = 0;
    if (!read_id(value, id)) return false;
    const Value* title = member(value, "title");
    if (!title || title->kind != Value::string_kind || title->string.size() > name_limit) return false;
    Production p;
    const std::string decimal = std::to_string(id);
    p.entry.id = decimal;
    p.entry.title = title->string;
    p.entry.url = std::string(demozoo_site_root) + "productions/" + decimal + "/";
    p.supertype = string(value, "supertype");
    std::string released = string(value, "release_date");
    // Without a date, `released` keeps its default instead of receiving an empty text.
    if (!released.empty()) p.entry.released = std::move(released);
    if (!names(value, "author_nicks", p.entry.authors) || !names(value, "author_affiliation_nicks", p.entry.groups) ||
        !names(value, "types", p.types) || !names(value, "platforms", p.platforms))
        return false;
    p.entry.types = p.types;
    const Value* links = member(value, "download_links");
    if (links && links->kind != Value::null_kind) {
        if (links->kind != Value::array_kind || links->array.size() > results_limit) return false;
        for (const Value& element : links->array) {
            // Two grades of trouble: a link that is no object or is too long fails the production,
            // while one without a class or with a refused address is merely left out.
            if (element.kind != Value::object_kind) return false;
            std::string link_class = string(element, "link_class");
            std::string url = string(element, "url");
            if (link_class.size() > link_class_limit || url.size() > link_url_limit) return false;
            if (link_class.empty() || !safe_url(url)) continue;
            p.links.push_back({std::move(link_class), std::move(url)});
        }
    }
    out = std::move(p);
    return true;
}

// "next": absent or null is the last page; a non-empty text must be an API URL.
bool read_next(const Value& value, std::string& next) {
    const Value* m = member(value, "next");
    if (!m || m->kind == Value::null_kind) {
        next.clear();
        return true;
    }
    if (m->kind != Value::string_kind) return false;
    // This address can be handed back to the client, which sends the key along with it, so a
    // foreign one fails the page here.
    if (!m->string.empty() && !api_url(m->string)) return false;
    next = m->string;
    return true;
}

// Returns a pointer into `value`, or null for a missing, mistyped or overlong list. An empty array
// is a valid result.
const Value* results(const Value& value) {
    const Value* m = member(value, "results");
    if (!m || m->kind != Value::array_kind || m->array.size() > results_limit) return nullptr;
    return m;
}

}  // namespace

// The root is compared exactly, including its case. The text after it is then checked in two
// parts, path and query, with different rules.
bool api_url(std::string_view url) {
    if (url.substr(0, demozoo_api_root.size()) != demozoo_api_root) return false;
    if (!safe_url(url) || url.find('#') != std::string_view::npos) return false;
    std::string_view path = url.substr(demozoo_api_root.size());
    // Only the path is searched for '%' and "..": a query may hold escapes, and query_value
    // produces them for names and titles.
    path = path.substr(0, path.find('?'));
    if (path.find('%') != std::string_view::npos || path.find("..") != std::string_view::npos) return false;
    // Searched in the whole address, query included, since the key belongs in the authorization
    // header.
    return url.find("api_key") == std::string_view::npos;
}

// Here the top-level object is itself the production, without a list around it.
bool parse_detail(std::string_view body, Production& out, std::string& error) {
    error.clear();
    Value value;
    Production p;
    if (!decode(body, value) || !production(value, p)) {
        error = "Invalid Demozoo detail response";
        return false;
    }
    out = std::move(p);
    return true;
}

// Everything is gathered in a local page, and a single bad production rejects it all, so a caller
// does not get a partly filled list.
bool parse_page(std::string_view body, Page& out, std::string& error) {
    error.clear();
    Value value;
    if (!decode(body, value) || value.kind != Value::object_kind) {
        error = "Invalid Demozoo list response";
        return false;
    }
    const Value* list = results(value);
    if (!list) {
        error = "Invalid Demozoo result list";
        return false;
    }
    Page page;
    if (!read_next(value, page.next)) {
        error = "Invalid Demozoo pagination URL";
        return false;
    }
    // At most results_limit elements, as results has already checked the count.
    page.productions.reserve(list->array.size());
    for (const Value& element : list->array) {
        Production p;
        if (!production(element, p)) {
            error = "Invalid Demozoo production";
            return false;
        }
        page.productions.push_back(std::move(p));
    }
    out = std::move(page);
    return true;
}

// Follows the same steps as parse_page but yields plain entries for authors and groups. `is_group`
// must be a real boolean, because it decides the format and the address.
bool parse_releasers(std::string_view body, ReleaserPage& out, std::string& error) {
    error.clear();
    Value value;
    if (!decode(body, value) || value.kind != Value::object_kind) {
        error = "Invalid Demozoo author response";
        return false;
    }
    const Value* list = results(value);
    if (!list) {
        error = "Invalid Demozoo author list";
        return false;
    }
    ReleaserPage page;
    if (!read_next(value, page.next)) {
        error = "Invalid Demozoo author pagination";
        return false;
    }
    for (const Value& element : list->array) {
        std::uint32_t id = 0;
        // For an element that is no object both pointers stay null, and the test below rejects it.
        const Value* name = element.kind == Value::object_kind ? member(element, "name") : nullptr;
        const Value* group = element.kind == Value::object_kind ? member(element, "is_group") : nullptr;
        if (!read_id(element, id) || !name || name->kind != Value::string_kind || name->string.size() > name_limit ||
            !group || group->kind != Value::boolean_kind) {
            error = "Invalid Demozoo author";
            return false;
        }
        Entry e;
        const std::string decimal = std::to_string(id);
        // The prefix keeps these ids apart from production ids, which are bare decimals. Id 42
        // becomes "author:42", with an address ending in "groups/42/" or "sceners/42/".
        e.id = "author:" + decimal;
        e.file_name = name->string;
        e.title = name->string;
        e.format = group->boolean ? "GROUP" : "AUTHOR";
        e.url = std::string(demozoo_site_root) + (group->boolean ? "groups/" : "sceners/") + decimal + "/";
        page.entries.push_back(std::move(e));
    }
    out = std::move(page);
    return true;
}

}  // namespace vl::online_catalog::demozoo
