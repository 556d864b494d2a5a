/*
 * Takes absolute http and https URLs apart into host, port and request path, and decides whether a
 * credential may travel with a request to a given URL. Both functions look at text alone and keep
 * no state. The credential check compares the raw URL with fixed root strings and does not use the
 * parser's result, so the two can be called in either order.
 */
#include "util/online_catalog_http_url.hpp"

namespace vl::online_catalog {

std::optional<HttpUrlParts> parse_http_url(std::string_view url) {
    HttpUrlParts parts;
    std::string_view rest;
    if (url.substr(0, 8) == "https://") {
        parts.secure = true;
        rest = url.substr(8);
    } else if (url.substr(0, 7) == "http://") {
        rest = url.substr(7);
    } else {
        return std::nullopt;
    }
    size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;

    parts.port = parts.secure ? 443 : 80;
    size_t colon = authority.find(':');
    if (colon != std::string_view::npos) {
        if (colon == 0) return std::nullopt;
        parts.host = std::string(authority.substr(0, colon));
        // A written port is honoured: digits only, 1..65535; an empty one
        // means the scheme's default.
        std::string_view port = authority.substr(colon + 1);
        if (!port.empty()) {
            uint32_t value = 0;
            for (char c : port) {
                if (c < '0' || c > '9') return std::nullopt;
                value = value * 10 + uint32_t(c - '0');
                // Tested after each digit, so the value cannot overflow however long the port is:
                // "65536" fails at its last digit, and "0080" gives 80.
                if (value > 65535) return std::nullopt;
            }
            if (value == 0) return std::nullopt;
            parts.port = static_cast<uint16_t>(value);
        }
    } else {
        if (authority.find(']') != std::string_view::npos) return std::nullopt;
        parts.host = std::string(authority);
    }

    if (slash == std::string_view::npos) {
        parts.path.assign(1, '/');
    } else {
        std::string_view path = rest.substr(slash);
        parts.path = std::string(path.substr(0, path.find('#')));
    }
    return parts;
}

bool permits_authorization(std::string_view url, std::string_view value) {
    if (value.empty()) return true;
    // A carriage return or line feed in the value would end the header line and let further
    // headers follow.
    for (char c : value) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || b > 0x7E) return false;
    }
    for (char c : url) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x21 || b == 0x7F || b == '\\') return false;
    }
    // The root ends in a slash, so a longer host name that merely begins with the same text does
    // not match.
    if (url.substr(0, freesound_site_root.size()) == freesound_site_root) return true;
    static constexpr std::string_view api_key = "Api-Key ";
    if (url.substr(0, demozoo_api_root.size()) != demozoo_api_root || value.size() <= api_key.size() ||
        value.substr(0, api_key.size()) != api_key)
        return false;
    if (url.find('#') != std::string_view::npos) return false;
    std::string_view path = url.substr(demozoo_api_root.size());
    // With the query cut off, an escape such as %20 in a search term is still accepted, while in
    // the path it could hide a step out of the API root.
    path = path.substr(0, path.find('?'));
    if (path.empty()) return true;
    if (path.find('%') != std::string_view::npos) return false;
    if (path.find("..") != std::string_view::npos) return false;
    return true;
}

}  // namespace vl::online_catalog
