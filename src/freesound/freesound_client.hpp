#pragma once
// The Freesound web API client: builds every request, authenticates it, checks
// the answer and turns it into program data. It holds only the application's
// two credentials and speaks only through the transport it is handed; every
// failure is a std::runtime_error whose text is shown to the user unchanged.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/online_catalog_http.hpp"

namespace vl::freesound {

// One search or pack-listing hit.
struct Sound {
    uint32_t id = 0;
    uint32_t pack = 0;  // 0 = none
    std::string name;
    std::string username;
    std::string license;
    std::string type;
    std::string preview;
    std::string url;
    uint64_t filesize = 0;
    double duration = 0.0;
};

// One page of a listing; `page` is the caller's page number (0 stays 0).
struct Results {
    std::vector<Sound> sounds;
    uint32_t count = 0;
    uint32_t page = 0;
    bool next = false;
};

// An OAuth2 login; a value returned by the client has both tokens non-empty.
struct Tokens {
    std::string access;
    std::string refresh;
    uint32_t expires_in = 0;
};

// "https://freesound.org/apiv2/"
std::string api_root();

inline constexpr uint64_t listing_limit = 8388608;
inline constexpr uint64_t token_limit = 1048576;
inline constexpr uint64_t sound_download_limit = 67108864;
inline constexpr uint64_t pack_download_limit = 268435456;

inline constexpr std::string_view no_credentials_text = "Freesound credentials are not included in this build";

struct Client {
    std::string client_id;
    std::string client_secret;

    static std::string encode(std::string_view text);
    std::string authorize_url(const std::string& state) const;
    Tokens exchange(vl::online_catalog::Transport& transport, const std::string& grant) const;
    Tokens authorize(vl::online_catalog::Transport& transport, const std::string& code) const;
    Tokens refresh(vl::online_catalog::Transport& transport, const std::string& refresh_token) const;
    std::string get(vl::online_catalog::Transport& transport, const std::string& path) const;
    Results search(vl::online_catalog::Transport& transport, const std::string& query, uint32_t page, bool cc0,
                   bool group_by_pack) const;
    Results pack(vl::online_catalog::Transport& transport, uint32_t pack_id, uint32_t page) const;
    static Results parse(const std::string& body, uint32_t page);
    std::string download(vl::online_catalog::Transport& transport, uint32_t id, const std::string& access,
                         bool pack) const;
};

// The body of a response, or the failure its error text or status stands for.
std::string checked(vl::online_catalog::TransportResponse response);

// The application credentials live in a file of their own beside the
// program's settings, so that no build carries the secret inside the program
// file. Read only; never written or logged.
inline constexpr std::string_view credentials_file_name = "freesound-credentials.json";
inline constexpr std::size_t credentials_file_limit = 4096;

struct Credentials {
    std::string client_id;
    std::string client_secret;
};

// {"client_id": 20 ASCII letters and digits, "client_secret": 40 of them}.
// A missing, oversized or malformed file gives both empty, so the client
// answers every request with no_credentials_text.
Credentials load_credentials(const std::filesystem::path& file);

}  // namespace vl::freesound
