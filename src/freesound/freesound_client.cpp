/*
 * Talks to the Freesound web API through a transport that the caller supplies: login, search, pack
 * listings and downloads. Listing calls build a path, send it with the client secret as token, and
 * turn the JSON reply into a list of sounds. Login calls trade a code or a refresh token for a new
 * pair of tokens, and the access token from that pair is what downloads need. Replies pass through
 * one status check, and failures come out as std::runtime_error. Reading the stored credentials is
 * the exception: it answers a bad file with empty credentials, which the login and listing calls
 * then refuse.
 */
#include "freesound/freesound_client.hpp"

#include <cmath>
#include <fstream>
#include <stdexcept>

#include "util/json.hpp"

namespace vl::freesound {

namespace {

namespace oc = vl::online_catalog;
using vl::automation::json::Value;

// Shared by search and pack listings. Client::parse looks up these names, so a field dropped here
// would come back empty there.
const std::string field_list = "id,name,username,license,type,filesize,duration,previews,url,pack";

// Gives a shared empty value for a missing key or a non-object, so lookups can be chained, as with
// previews and the file inside it. The result otherwise points into the parsed value, which must
// outlive it.
const Value& field(const Value& value, const char* key) {
    static const Value empty;
    if (value.kind != Value::object_kind) return empty;
    const auto it = value.object.find(key);
    return it == value.object.end() ? empty : it->second;
}

// A valid document whose top level is not an object, such as a bare array, is refused as well.
Value parse_json(const std::string& text) {
    Value value;
    std::string error;
    if (!Value::parse(text, value, error) || value.kind != Value::object_kind)
        throw std::runtime_error("Invalid Freesound response");
    return value;
}

// Pages count from 1 in the request, so 0 is sent as the first page.
uint32_t page_sent(uint32_t page) { return page == 0 ? 1 : page; }

// A pack given as its API address: the decimal id after the first "/packs/".
// Bounded so that value * 10 + 9 always fits: larger ids read as no pack.
uint32_t pack_from_address(const std::string& text) {
    const std::size_t at = text.find("/packs/");
    if (at == std::string::npos) return 0;
    uint32_t value = 0;
    bool digits = false;
    // Seven is the length of "/packs/". Digits are read up to the first other character, so
    // "/packs/123/" gives 123 and an address with no digit there gives 0.
    for (std::size_t i = at + 7; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // The test comes before the next digit is added: 429496728 may still grow to 4294967289,
        // which fits in 32 bits, while 429496729 followed by another digit gives 0.
        if (value > 429496728u) return 0;
        value = value * 10 + static_cast<uint32_t>(text[i] - '0');
        digits = true;
    }
    return digits ? value : 0;
}

bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

std::string api_root() { return std::string(oc::freesound_site_root) + "apiv2/"; }

// A transport error is reported first, ahead of the status. Only 200 yields a body; other codes
// throw, including redirects and the remaining 2xx codes.
std::string checked(oc::TransportResponse response) {
    if (!response.error.empty()) throw std::runtime_error(response.error);
    if (response.status == 401) throw std::runtime_error("Freesound: credentials or login expired (401)");
    if (response.status == 429)
        throw std::runtime_error("Freesound request limit reached. Please wait before retrying.");
    if (response.status == 200) return std::move(response.body);
    throw std::runtime_error("Freesound HTTP " + std::to_string(response.status));
}

// Percent-encodes each byte outside the unreserved set, so a space becomes %20 and multi-byte
// UTF-8 text is encoded byte by byte.
std::string Client::encode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Without the unsigned cast a byte from 0x80 up could be negative, and the shift below
        // would index outside the hex digits.
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
            b == '_' || b == '~') {
            out += c;
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}

// Under OAuth the server hands the state back with the code, so the caller can match the reply to
// its own request.
std::string Client::authorize_url(const std::string& state) const {
    return api_root() + "oauth2/authorize/?client_id=" + encode(client_id) + "&response_type=code&state=" +
           encode(state);
}

// The common step of authorize and refresh. The grant text is appended as it is, so it must start
// with "&" and have its values encoded already.
Tokens Client::exchange(oc::Transport& transport, const std::string& grant) const {
    if (client_secret.empty()) throw std::runtime_error(std::string(no_credentials_text));
    oc::TransportRequest request;
    request.method = "POST";
    request.url = api_root() + "oauth2/access_token/";
    request.max_bytes = token_limit;
    // The secret travels in the POST body and not in the address.
    request.body = "client_id=" + encode(client_id) + "&client_secret=" + encode(client_secret) + grant;
    const Value json = parse_json(checked(transport.get(request)));
    Tokens tokens;
    tokens.access = field(json, "access_token").as_string();
    tokens.refresh = field(json, "refresh_token").as_string();
    tokens.expires_in = field(json, "expires_in").as_unsigned(0);
    // Both tokens are required. A missing lifetime is accepted and reads as 0.
    if (tokens.access.empty() || tokens.refresh.empty())
        throw std::runtime_error("Freesound login returned no tokens");
    return tokens;
}

Tokens Client::authorize(oc::Transport& transport, const std::string& code) const {
    return exchange(transport, "&grant_type=authorization_code&code=" + encode(code));
}

// The result carries a refresh token of its own, so the caller should keep the new pair in place
// of the old one.
Tokens Client::refresh(oc::Transport& transport, const std::string& refresh_token) const {
    return exchange(transport, "&grant_type=refresh_token&refresh_token=" + encode(refresh_token));
}

// Listings are authorised by the client secret and need no user login. The path is added to the
// API root unchanged, so its values must be encoded beforehand.
std::string Client::get(oc::Transport& transport, const std::string& path) const {
    if (client_secret.empty()) throw std::runtime_error(std::string(no_credentials_text));
    oc::TransportRequest request;
    request.url = api_root() + path;
    request.authorization = "Token " + client_secret;
    request.max_bytes = listing_limit;
    return checked(transport.get(request));
}

Results Client::search(oc::Transport& transport, const std::string& query, uint32_t page, bool cc0,
                       bool group_by_pack) const {
    std::string path = "search/?query=" + encode(query) + "&page=" + std::to_string(page_sent(page)) +
                       "&page_size=30&fields=" + field_list;
    // The filter contains quotes, a colon and spaces, so it is encoded as a whole.
    if (cc0) path += "&filter=" + encode("license:\"Creative Commons 0\"");
    if (group_by_pack) path += "&group_by_pack=1";
    // The page is passed on as the caller gave it: for page 0 the request says 1, but the result
    // still reports 0.
    return parse(get(transport, path), page);
}

Results Client::pack(oc::Transport& transport, uint32_t pack_id, uint32_t page) const {
    const std::string path = "packs/" + std::to_string(pack_id) + "/sounds/?page=" +
                             std::to_string(page_sent(page)) + "&page_size=30&fields=" + field_list;
    return parse(get(transport, path), page);
}

// Builds the result from a listing reply. A reply without a results array is an error, while
// missing details of a single sound are tolerated.
Results Client::parse(const std::string& body, uint32_t page) {
    const Value json = parse_json(body);
    const Value& list = field(json, "results");
    if (list.kind != Value::array_kind) throw std::runtime_error("Freesound response has no sound list");
    Results results;
    results.count = field(json, "count").as_unsigned(0);
    // Only the presence of a following address matters; the address itself is not kept, since the
    // next page is requested by number.
    results.next = !field(json, "next").as_string().empty();
    results.page = page;
    for (const Value& item : list.array) {
        Sound sound;
        sound.id = field(item, "id").as_unsigned(0);
        // An entry without a usable id could not be downloaded, so it is left out. The list can
        // thus be shorter than the page the server sent.
        if (sound.id == 0) continue;
        sound.name = field(item, "name").as_string();
        sound.username = field(item, "username").as_string();
        sound.license = field(item, "license").as_string();
        sound.type = field(item, "type").as_string();
        sound.url = field(item, "url").as_string();
        sound.preview = field(field(item, "previews"), "preview-hq-mp3").as_string();
        const Value& pack = field(item, "pack");
        // The pack may arrive as a plain number or as an API address; both end up as an id, with 0
        // for no pack.
        sound.pack = pack.kind == Value::number_kind ? pack.as_unsigned(0) : pack_from_address(pack.as_string());
        const Value& size = field(item, "filesize");
        // Converting a negative, non-finite or too large double to an integer is undefined in C++,
        // so such sizes are ignored and the field keeps its initial value.
        if (size.kind == Value::number_kind && std::isfinite(size.number) && size.number >= 0 &&
            size.number < 1e12)
            sound.filesize = static_cast<uint64_t>(size.number);
        const Value& duration = field(item, "duration");
        sound.duration = duration.kind == Value::number_kind ? duration.number : 0.0;
        results.sounds.push_back(std::move(sound));
    }
    return results;
}

// Fetches an original sound or a whole pack with the user's access token; the client secret used
// for listings plays no part here. The pack flag chooses both the address and the size limit.
std::string Client::download(oc::Transport& transport, uint32_t id, const std::string& access, bool pack) const {
    if (access.empty()) throw std::runtime_error("Log in to Freesound to download originals");
    oc::TransportRequest request;
    request.url = api_root() + (pack ? "packs/" : "sounds/") + std::to_string(id) + "/download/";
    request.authorization = "Bearer " + access;
    request.max_bytes = pack ? pack_download_limit : sound_download_limit;
    oc::TransportResponse response = transport.get(request);
    if (response.error.empty() && is_redirect(response.status)) {
        // The download host is another origin: the bearer token stays here.
        if (response.location.rfind("https://", 0) != 0)
            throw std::runtime_error("Freesound returned an insecure download redirect");
        oc::TransportRequest second;
        second.url = response.location;
        second.max_bytes = request.max_bytes;
        // One redirect is followed. If the second reply is a redirect too, checked turns it into
        // an error.
        response = transport.get(second);
    }
    return checked(std::move(response));
}

// A missing, oversized or malformed file gives empty credentials instead of an exception, so the
// caller can treat each case as not configured.
Credentials load_credentials(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    // One byte more than the limit is requested, so that a file of exactly the limit can be told
    // from a longer one.
    std::string text(credentials_file_limit + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A shorter file sets the stream's fail state, which is normal here, so the byte count is used
    // to judge the read.
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got > credentials_file_limit) return {};
    text.resize(got);
    Value json;
    std::string error;
    if (!Value::parse(text, json, error) || json.kind != Value::object_kind) return {};
    // Accepts a JSON string of exactly the given length made of ASCII letters and digits.
    const auto alnum = [](const Value& v, std::size_t length) {
        if (v.kind != Value::string_kind || v.string.size() != length) return false;
        for (const char c : v.string)
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
        return true;
    };
    const Value& id = field(json, "client_id");
    const Value& secret = field(json, "client_secret");
    // Both values must pass, 20 characters for the id and 40 for the secret; half a pair is never
    // returned.
    if (!alnum(id, 20) || !alnum(secret, 40)) return {};
    return {id.string, secret.string};
}

}  // namespace vl::freesound
