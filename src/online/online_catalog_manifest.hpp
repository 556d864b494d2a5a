#pragma once
// A catalog published as one JSON document ("vorlune-tracker-catalog"
// version 1): validated whole, its entries kept in catalog order, listed by
// folder and searched over all the metadata it carries.
#include <array>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "online/online_catalog_model.hpp"

namespace vl::online_catalog {

// A catalog's description of itself. The flags mean, in order: the catalog
// lists folders, it searches metadata beyond file names, its files download
// from addresses it states itself. Nothing in the program decides by them.
struct CatalogCapabilities {
    std::string identifier;
    std::array<bool, 3> flags{};
    std::set<SearchField> fields;
    std::string note;
    bool operator==(const CatalogCapabilities&) const = default;
};

class ManifestCatalog {
public:
    CatalogCapabilities capabilities;
    std::vector<Entry> entries;  // catalog order
    std::string base_url;

    // On failure the catalog is empty and `error` holds the first fault; on
    // success `error` is left as it was.
    static ManifestCatalog parse(std::string_view text, std::string& error);

    BrowseResult browse(std::string_view path) const;
    SearchResult search(const Query& query) const;

private:
    // The text All text and Instruments search in, of every entry in order,
    // folded once by parse: entry i's at folded_starts_[i], each followed by a
    // '\n'. A catalog whose entries were not made by parse (the counts differ)
    // is searched entry by entry.
    std::string folded_text_;
    std::vector<std::size_t> folded_starts_;
    void fold_texts();
};

}  // namespace vl::online_catalog
