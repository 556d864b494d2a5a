/*
 * Turns saved JSON text into folder lists, keeps them up to date as folders are listed, and builds
 * a menu from them. Loading is tried once and appends to whatever the lists already hold, so it
 * belongs before the first visit: afterwards the file's home would replace the one the visit
 * chose. A visit updates home, history and recent together, and the menu reads the lists as they
 * stand at that moment.
 */
#include "browsers/sample_places.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "browsers/module_browser.hpp"
#include "song/vl_song.hpp"
#include "util/json.hpp"

namespace vl {

namespace {

namespace json = automation::json;

json::Value text_list(const std::vector<std::filesystem::path>& list) {
    json::Value v;
    v.kind = json::Value::array_kind;
    for (const auto& p : list) v.array.push_back(json::text_value(utf8_of(p)));
    return v;
}

}  // namespace

// Paths compare by their spelling, not by the folder they reach: "a/b" and "a/./b" count as two
// different entries, here and in the removal below.
bool SamplePlaces::contains(const std::vector<std::filesystem::path>& list, const std::filesystem::path& p) {
    return std::find(list.begin(), list.end(), p) != list.end();
}

void SamplePlaces::remove(std::vector<std::filesystem::path>& list, const std::filesystem::path& p) {
    list.erase(std::remove(list.begin(), list.end(), p), list.end());
}

// Text that does not parse to an object changes nothing. List items are appended, without a check
// for duplicates or for the length of the recent list; the next visit cuts that one back to its
// limit.
void SamplePlaces::read(const std::string& text) {
    json::Value root;
    std::string error;
    if (!json::Value::parse(text, root, error) || root.kind != json::Value::object_kind) return;
    const auto& members = root.object;
    // A missing home keeps the present one, but a home of another kind clears it, so the next
    // visit sets it afresh.
    if (const auto at = members.find("home"); at != members.end())
        home = at->second.kind == json::Value::string_kind ? path_from_utf8_text(at->second.string)
                                                           : std::filesystem::path();
    const std::pair<const char*, std::vector<std::filesystem::path>*> lists[] = {
        {"packs", &packs}, {"recent", &recent}, {"favorites", &favorites}};
    for (const auto& [key, list] : lists) {
        const auto at = members.find(key);
        if (at == members.end() || at->second.kind != json::Value::array_kind) continue;
        for (const json::Value& item : at->second.array)
            if (item.kind == json::Value::string_kind && !item.string.empty())
                list->push_back(path_from_utf8_text(item.string));
    }
}

void SamplePlaces::load(const std::filesystem::path& file) {
    if (loaded) return;
    // Set before the file is touched, so a failed attempt also counts and is not repeated.
    loaded = true;
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec || size > file_limit) return;
    std::ifstream in(file, std::ios::binary);
    if (!in) return;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return;
    read(text);
}

std::string SamplePlaces::dump() const {
    json::Value root = json::object_value();
    root.object["home"] = json::text_value(utf8_of(home));
    root.object["packs"] = text_list(packs);
    root.object["recent"] = text_list(recent);
    root.object["favorites"] = text_list(favorites);
    return json::Value::dump(root);
}

// An empty result means success; otherwise it is the exception's text.
std::string SamplePlaces::save(const std::filesystem::path& file) const {
    const std::string text = dump();
    try {
        save_binary_file(file, std::vector<uint8_t>(text.begin(), text.end()), true);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

void SamplePlaces::visit(const std::filesystem::path& folder) {
    if (home.empty()) home = folder;
    // Nothing is added when the current position already holds this folder, so stepping back keeps
    // the entries ahead of it. Visiting another folder drops them: with A, B, C and position 0,
    // visiting D leaves A, D and position 1.
    if (history.empty() || position >= history.size() || history[std::size_t(position)] != folder) {
        if (!history.empty() && position + 1 < history.size())
            history.erase(history.begin() + std::ptrdiff_t(position + 1), history.end());
        history.push_back(folder);
        // The oldest entry goes first, and the position is set afterwards because the erase shifts
        // the indexes.
        if (history.size() > history_limit) history.erase(history.begin());
        position = history.size() - 1;
    }
    // Removing before inserting keeps a folder from appearing twice and moves a revisited one to
    // the front.
    remove(recent, folder);
    recent.insert(recent.begin(), folder);
    if (recent.size() > recent_limit) recent.resize(recent_limit);
}

PlacesMenu PlacesMenu::build(const SamplePlaces& places, const std::filesystem::path& current) {
    PlacesMenu m;
    m.items.push_back({1, "Set samples home...", {}});
    m.items.push_back({2, "Add pack folder...", {}});
    m.items.push_back({3, "Open folder / enter path...", {}});
    m.items.push_back({4,
                       SamplePlaces::contains(places.favorites, current) ? "Remove current folder from favorites"
                                                                         : "Add current folder to favorites",
                       {}});
    if (SamplePlaces::contains(places.packs, current)) m.items.push_back({5, "Remove current pack shortcut", {}});
    auto submenu = [&](const char* title, const std::vector<std::filesystem::path>& list, unsigned base,
                       std::size_t limit) {
        Item sub{0, title, {}};
        // An id is the base plus the place in the list, so the third pack gets 102. The limits
        // keep the ranges apart: packs end at 199, recent folders at 499 and favorites at 599. The
        // list must stay unchanged until the choice is resolved.
        for (std::size_t i = 0; i < list.size() && i < limit; ++i)
            sub.items.push_back({unsigned(base + i), utf8_of(list[i]), {}});
        m.items.push_back(std::move(sub));
    };
    submenu("My packs", places.packs, 100, 100);
    submenu("Favorites", places.favorites, 500, 100);
    // Recent holds at most twelve folders once a visit has been recorded.
    submenu("Recent folders", places.recent, 300, 200);
    return m;
}

}  // namespace vl
