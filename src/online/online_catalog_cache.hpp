#pragma once
// The catalog's caches on disk: the last index fetched for each source and
// index URL, kept so a catalog still shows when the network fails or answers
// "Not Modified", and the file operations the download cache shares with it.
// Nothing here throws: every operation returns false with a message.
#include <filesystem>
#include <string>

#include "online/online_catalog_model.hpp"
#include "online/online_catalog_sources.hpp"

namespace vl::online_catalog {

struct CachePaths {
    std::filesystem::path data;    // the content file ("index.bin" for an index)
    std::filesystem::path record;  // the "record.json" beside it
};

// Creates the target's folder and replaces the target with `bytes` through a
// temporary file beside it and a replacing rename, so a reader sees the old
// file or the new one whole.
bool atomic_write_bytes(const std::filesystem::path& target, const std::string& bytes, std::string& error);

// Pure path computation: cache / "index" / safe source id / SHA-256 of the URL.
CachePaths index_cache_paths(const std::filesystem::path& cache_directory, const SourceConfig& source,
                             const std::string& index_url);

// True when an index of this source and URL was read and is not empty; the
// record's validators replace `etag` and `last_modified` when it has them.
bool load_cached_index(const std::filesystem::path& cache_directory, const SourceConfig& source,
                       const std::string& index_url, std::string& bytes, std::string& etag,
                       std::string& last_modified, std::string& error);

// Stores the index, then its record; `saved` receives the index file's path.
bool save_cached_index(const std::filesystem::path& cache_directory, const SourceConfig& source,
                       const std::string& index_url, const std::string& bytes, const std::string& etag,
                       const std::string& last_modified, std::filesystem::path& saved, std::string& error);

// The download cache: cache / safe source id / safe entry id / the module
// and its "record.json". A module whose own name is "record.json" is kept as
// "record_file.json" so the record never overwrites it.
CachePaths download_cache_paths(const std::filesystem::path& cache_directory, const SourceConfig& source,
                                const Entry& entry);
bool save_cached_download(const std::filesystem::path& cache_directory, const SourceConfig& source,
                          const Entry& entry, const DownloadResult& download, std::filesystem::path& cached,
                          std::string& error);
// Fills bytes, format, url, etag, last_modified and ok of `download`.
bool load_cached_download(const std::filesystem::path& cache_directory, const SourceConfig& source,
                          const Entry& entry, DownloadResult& download, std::string& error);
// A copy of a cached module at `destination`, replacing what is there.
bool export_cached_download(const std::filesystem::path& cached, const std::filesystem::path& destination,
                            std::string& error);
// A new working copy under downloads / safe source id / "open-<job>-<ticks>",
// named after the entry's file; `opened` receives its path.
bool create_open_copy(const std::filesystem::path& cache_directory, const SourceConfig& source, const Entry& entry,
                      const std::filesystem::path& downloads_directory, unsigned job_id,
                      std::filesystem::path& opened, std::string& error);

namespace detail {

// One folder or file name of ASCII letters, digits, "-", "." and "_": never
// empty, never a reserved device name, at most 73 characters.
std::string safe_component(const std::string& text);
// The whole file into `bytes`.
bool read_bytes(const std::filesystem::path& file, std::string& bytes, std::string& error);
// The target's name followed by "-tmp-" and a number unique in the process.
std::filesystem::path temporary_path(const std::filesystem::path& target);
// Checks an index record's text against the source and URL asked for and
// takes its validators. False with the parser's or the mismatch message.
bool read_index_record(const std::string& text, const SourceConfig& source, const std::string& index_url,
                       std::string& etag, std::string& last_modified, std::string& error);
// Takes url, format and the validators of a download record's text into
// `download`. False with the parser's message or the record's fault.
bool read_download_record(const std::string& text, DownloadResult& download, std::string& error);
// Replaces `to` by `from` in one rename; false when the system refuses.
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace detail

}  // namespace vl::online_catalog
