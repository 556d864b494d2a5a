#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vl::online_catalog {

// The two services whose credentials the program holds. An Authorization
// header goes nowhere else, and only over HTTPS.
inline constexpr std::string_view freesound_host = "freesound.org";
inline constexpr std::string_view freesound_site_root = "https://freesound.org/";
inline constexpr std::string_view demozoo_host = "demozoo.org";
inline constexpr std::string_view demozoo_api_root = "https://demozoo.org/api/v1/";
// Web pages of productions, sceners and groups: same origin, no credentials.
inline constexpr std::string_view demozoo_site_root = "https://demozoo.org/";

// The archives a release's download links point into, each tied to its link
// class; compared exactly with the host that parse_http_url gives.
inline constexpr std::string_view scene_archive_host = "files.scene.org";
inline constexpr std::string_view scene_archive_get_root = "https://files.scene.org/get/";
inline constexpr std::string_view modland_ftp_host = "ftp.modland.com";
inline constexpr std::string_view amp_module_host = "amp.dascene.net";
inline constexpr std::string_view amigascne_ftp_host = "ftp.amigascne.org";
inline constexpr std::string_view fujiology_host = "fujiology.untergrund.net";
inline constexpr std::string_view untergrund_ftp_host = "ftp.untergrund.net";

// The fixed roots of the two other built-in catalog sources, which take no
// credentials.
inline constexpr std::string_view modland_pub_root = "https://ftp.modland.com/pub/modules/";
inline constexpr std::string_view modarchive_site_root = "https://modarchive.org/";
// The Modland index, always fetched here; the source's own URL is only the
// base of its downloads.
inline constexpr std::string_view modland_index_zip = "https://modland.com/allmods.zip";

struct HttpUrlParts {
    std::string host;  // as written, without the port
    std::string path;  // from the slash after the authority, query kept, fragment removed
    bool secure = false;
    // The port to connect to: the one written in the URL, else 443 or 80.
    uint16_t port = 0;
};

// Splits an absolute http or https URL; no result when it is not accepted
// (other or upper-case scheme, empty host, user information, a port that is
// not a number from 1 to 65535, a "]" without ":").
std::optional<HttpUrlParts> parse_http_url(std::string_view url);

// Whether a request to `url` may carry the Authorization header `value`
// (empty = no header, always allowed).
bool permits_authorization(std::string_view url, std::string_view value);

}  // namespace vl::online_catalog
