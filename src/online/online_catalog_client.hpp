#pragma once
// One loaded catalog of one source: fetched over a Transport (or rebuilt from
// the index cache's bytes), browsed, searched, and downloaded from with the
// checks of downloaded bytes. Owned and used by the catalog worker only.
#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "online/online_catalog_directory.hpp"
#include "online/online_catalog_manifest.hpp"
#include "online/online_catalog_model.hpp"
#include "online/online_catalog_modland.hpp"
#include "online/online_catalog_sources.hpp"
#include "util/online_catalog_http.hpp"

namespace vl::online_catalog {

// What a load leaves for the index cache.
struct CatalogLoadMetadata {
    std::string bytes;  // the body of the 200 answer
    std::string etag;
    std::string last_modified;
    bool not_modified = false;  // the server answered 304
};

inline constexpr std::uint64_t modland_index_limit = 16777216;
inline constexpr std::uint64_t manifest_limit = 67108864;
inline constexpr std::uint64_t listing_limit = 4194304;
inline constexpr std::uint64_t download_limit = 67108864;

class CatalogClient {
public:
    SourceConfig source;
    std::optional<ModlandIndex> modland;
    std::optional<ManifestCatalog> manifest;
    std::optional<DirectoryCatalog> directory;

    explicit CatalogClient(SourceConfig config) : source(std::move(config)) {}

    // A conditional GET when a validator is given. A failure leaves the model
    // as it was; `error` is not cleared first.
    bool load(Transport& transport, CatalogLoadMetadata& metadata, std::string& error,
              const std::string& if_none_match, const std::string& if_modified_since,
              const std::atomic<bool>* cancel = nullptr);
    bool load(Transport& transport, std::string& error);
    // The same model from bytes the index cache kept, without a request.
    bool load_cached(std::string_view bytes, std::string& error);

    BrowseResult browse(std::string_view path) const;
    // A directory source fetches the folder's listing; the others answer from memory.
    BrowseResult browse(Transport& transport, std::string_view path, const std::atomic<bool>* cancel = nullptr);
    SearchResult search(const Query& query) const;
    const CatalogCapabilities* capabilities() const;
    std::string download_url(const Entry& entry) const;
    DownloadResult download(Transport& transport, const Entry& entry, const std::atomic<bool>* cancel = nullptr) const;

private:
    bool build(std::string_view bytes, std::string& error);
};

// Joins a reference to a base by four plain rules (absolute reference kept,
// empty base, host-absolute reference, otherwise appended after one '/').
std::string resolve_relative_url(std::string_view base, std::string_view ref);
// Where the Modland index is always fetched, whatever the source's URL says.
std::string modland_index_url();

}  // namespace vl::online_catalog
