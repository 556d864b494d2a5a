#pragma once
// The places of the sample pages: the samples home folder, this run's
// history with back and forward, the recent folders, the favourites and the
// connected sample packs. All but the history live in sample-places.json.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vl {

struct SamplePlaces {
    static constexpr std::size_t history_limit = 100;
    static constexpr std::size_t recent_limit = 12;
    // A larger file is not read at all: it cannot be one this program wrote.
    static constexpr std::uintmax_t file_limit = 1024 * 1024;

    std::filesystem::path home;
    std::vector<std::filesystem::path> history;
    std::vector<std::filesystem::path> packs;
    std::vector<std::filesystem::path> recent;
    std::vector<std::filesystem::path> favorites;
    uint64_t position = 0;
    bool loaded = false;

    // Takes what a file's text holds; anything unreadable is left out.
    void read(const std::string& text);
    // Reads `file` once per run (a missing, unreadable or oversized file gives nothing).
    void load(const std::filesystem::path& file);
    // The file's text: one compact object, members in byte order.
    std::string dump() const;
    // Writes the file atomically; the reason when it cannot be written.
    std::string save(const std::filesystem::path& file) const;
    // A folder has been listed: home when there is none, history and recent.
    void visit(const std::filesystem::path& folder);

    static bool contains(const std::vector<std::filesystem::path>& list, const std::filesystem::path& p);
    static void remove(std::vector<std::filesystem::path>& list, const std::filesystem::path& p);
};

// The places menu: its rows as the shell shows them, and what a chosen id means.
struct PlacesMenu {
    struct Item {
        unsigned id = 0;  // 0 for a submenu
        std::string text;
        std::vector<Item> items;  // a submenu's rows
    };
    std::vector<Item> items;

    static PlacesMenu build(const SamplePlaces& places, const std::filesystem::path& current);
};

}  // namespace vl
