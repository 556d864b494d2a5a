/*
 * Fetches a source's catalog over a Transport, parses it into the model that fits the source's
 * adapter, and answers browsing, searching and downloads from it. Network loads and cached bytes
 * meet in build, which is where the adapter decides the parser. Requests go through get_body,
 * which enforces the status and size rules. Browsing a directory source over the network replaces
 * the listing held in memory, so a later search sees just the folder fetched last.
 */
#include "online/online_catalog_client.hpp"

#include <vector>

#include "util/sha256.hpp"

namespace vl::online_catalog {

namespace {

// A null pointer means the caller has no use for that value.
struct BodyOutputs {
    std::string* etag = nullptr;
    std::string* last_modified = nullptr;
    bool* not_modified = nullptr;
};

// One GET with a body limit; no retries, and no redirects beyond the transport's own.
bool get_body(Transport& transport, const std::string& url, std::uint64_t limit, std::string& body,
              std::string& error, const std::string& if_none_match, const std::string& if_modified_since,
              BodyOutputs outputs, const std::atomic<bool>* cancel) {
    TransportRequest request;
    request.url = url;
    request.if_none_match = if_none_match;
    request.if_modified_since = if_modified_since;
    request.max_bytes = limit;
    request.cancel = cancel;
    TransportResponse response = transport.get(request);
    if (!response.error.empty()) {
        error = response.error;
        return false;
    }
    // Returns false without an error text; the flag alone tells "use your cached copy" from a
    // failure.
    if (response.status == 304) {
        if (outputs.not_modified) *outputs.not_modified = true;
        return false;
    }
    if (response.status != 200) {
        error = "HTTP " + std::to_string(response.status);
        return false;
    }
    // The limit was already passed to the transport; checking again makes it hold even if a
    // transport ignores max_bytes.
    if (response.body.size() > limit) {
        error = "response exceeds " + std::to_string(limit) + " bytes";
        return false;
    }
    // Body and validators are handed out only for an accepted 200 answer, so other outcomes leave
    // the caller's values alone.
    body = std::move(response.body);
    if (outputs.etag) *outputs.etag = response.etag;
    if (outputs.last_modified) *outputs.last_modified = response.last_modified;
    return true;
}

std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c + 0x20);
    return text;
}

}  // namespace

std::string resolve_relative_url(std::string_view base, std::string_view ref) {
    if (ref.find("://") != std::string_view::npos || base.empty()) return std::string(ref);
    if (!ref.empty() && ref.front() == '/') {
        const std::size_t scheme = base.find("://");
        const std::size_t slash = scheme == std::string_view::npos ? scheme : base.find('/', scheme + 3);
        if (slash != std::string_view::npos) return std::string(base.substr(0, slash)) + std::string(ref);
        return std::string(base) + std::string(ref);
    }
    std::string out(base);
    if (out.back() != '/') out.push_back('/');
    return out + std::string(ref);
}

std::string modland_index_url() { return std::string(modland_index_zip); }

// Each branch parses into a local and moves it into the member only once accepted, so a bad body
// leaves the earlier model in use.
bool CatalogClient::build(std::string_view bytes, std::string& error) {
    const std::string& adapter = source.adapter;
    if (adapter == "modland") {
        std::string parse_error;
        ModlandIndex index = ModlandIndex::parse_zip(bytes, parse_error);
        // A parse message is not fatal here: as long as records came out, the index is taken and
        // true is returned with `error` filled. Callers must go by the return value.
        if (!parse_error.empty()) error = parse_error;
        if (index.records.empty()) return false;
        modland = std::move(index);
        return true;
    }
    if (adapter == "manifest") {
        std::string parse_error;
        ManifestCatalog catalog = ManifestCatalog::parse(bytes, parse_error);
        if (!parse_error.empty()) {
            error = parse_error;
            return false;
        }
        manifest = std::move(catalog);
        return true;
    }
    if (adapter == "directory") {
        std::string parse_error;
        // The empty path marks this as the listing of the source's root folder.
        DirectoryCatalog listing = DirectoryCatalog::parse(bytes, "", parse_error);
        if (!parse_error.empty()) {
            error = parse_error;
            return false;
        }
        directory = std::move(listing);
        return true;
    }
    error = adapter == "modarchive" ? "Mod Archive API key is not configured" : "unsupported source adapter";
    return false;
}

bool CatalogClient::load(Transport& transport, CatalogLoadMetadata& metadata, std::string& error,
                         const std::string& if_none_match, const std::string& if_modified_since,
                         const std::atomic<bool>* cancel) {
    std::string url;
    std::uint64_t limit = 0;
    if (source.adapter == "modland") {
        url = modland_index_url();
        limit = modland_index_limit;
    } else if (source.adapter == "manifest") {
        url = source.url;
        limit = manifest_limit;
    } else if (source.adapter == "directory") {
        url = source.url;
        limit = listing_limit;
    } else {
        return build({}, error);  // the refusal of an adapter that loads nothing
    }
    const BodyOutputs outputs{&metadata.etag, &metadata.last_modified, &metadata.not_modified};
    // The body lands in metadata.bytes before it is parsed, so bytes there do not prove that the
    // load succeeded. After a 304 the model is unchanged and load_cached has to supply it.
    if (!get_body(transport, url, limit, metadata.bytes, error, if_none_match, if_modified_since, outputs, cancel))
        return false;
    return build(metadata.bytes, error);
}

bool CatalogClient::load(Transport& transport, std::string& error) {
    CatalogLoadMetadata metadata;
    return load(transport, metadata, error, "", "");
}

bool CatalogClient::load_cached(std::string_view bytes, std::string& error) { return build(bytes, error); }

BrowseResult CatalogClient::browse(std::string_view path) const {
    if (modland) return modland->browse(path);
    if (manifest) return manifest->browse(path);
    if (directory) return directory->browse(path);
    return {};
}

BrowseResult CatalogClient::browse(Transport& transport, std::string_view path, const std::atomic<bool>* cancel) {
    if (source.adapter != "directory") return browse(path);
    const std::string url = resolve_relative_url(source.url, percent_encode_path(path));
    std::string body, error;
    // A failed fetch returns before the assignment, so the previous listing stays. The error text
    // is dropped, and the caller sees just a default result.
    if (!get_body(transport, url, listing_limit, body, error, "", "", {}, cancel)) return {};
    directory = DirectoryCatalog::parse(body, path, error);
    if (!error.empty()) return {};
    return directory->browse(path);
}

SearchResult CatalogClient::search(const Query& query) const {
    if (modland) return modland->search(query);
    if (manifest) return manifest->search(query);
    if (directory) return directory->search(query);
    return {};
}

// Null when a Modland index is loaded, and also before anything is loaded.
const CatalogCapabilities* CatalogClient::capabilities() const {
    if (manifest) return &manifest->capabilities;
    if (directory) return &directory->capabilities;
    return nullptr;
}

std::string CatalogClient::download_url(const Entry& entry) const {
    if (source.adapter == "modland") {
        // Only the index has a fixed address; the modules themselves are fetched below the
        // source's own URL.
        std::string base = source.url;
        if (base.empty() || base.back() != '/') base.push_back('/');
        return base + percent_encode_path(entry.path);
    }
    if (directory) return resolve_relative_url(source.url, percent_encode_path(entry.path));
    std::string base = manifest ? manifest->base_url : std::string();
    // A manifest without "base_url" places relative addresses beside itself.
    if (base.empty()) {
        const std::size_t slash = source.url.rfind('/');
        const std::size_t scheme = source.url.find("://");
        if (slash != std::string::npos && (scheme == std::string::npos || slash > scheme + 2))
            base = source.url.substr(0, slash + 1);
    }
    return resolve_relative_url(base, entry.url ? std::string_view(*entry.url) : percent_encode_path(entry.path));
}

DownloadResult CatalogClient::download(Transport& transport, const Entry& entry, const std::atomic<bool>* cancel) const {
    DownloadResult result;
    result.url = download_url(entry);
    std::string body;
    if (!get_body(transport, result.url, download_limit, body, result.error, "", "",
                  {&result.etag, &result.last_modified, nullptr}, cancel))
        return result;
    const DownloadCheck check = check_download_bytes(body, entry.file_name, entry.size, download_limit);
    // Set before the verdict, so a rejected download still reports the format found.
    result.format = check.format;
    if (!check.ok) {
        result.error = check.error;
        return result;
    }
    // Digests are published in either letter case; the bytes decide.
    if (entry.sha256 &&
        vl::addons::sha256_hex(std::vector<unsigned char>(body.begin(), body.end())) != lower_ascii(*entry.sha256)) {
        result.error = "sha256 mismatch";
        return result;
    }
    // Bytes are handed over only after both checks, so a result with an error carries no content.
    result.bytes = std::move(body);
    result.ok = true;
    return result;
}

}  // namespace vl::online_catalog
