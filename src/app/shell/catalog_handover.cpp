/*
 * Moves catalog worker results from the worker's thread to the UI thread through a shared deque,
 * and turns release links and finished downloads into menu texts, choices and file names. The
 * deque and its mutex belong to the caller, so each function that touches the deque takes both.
 * Label and name building work on UTF-8 bytes first and convert to UTF-16 last, and their cuts
 * fall between whole characters. The download callback ties the two halves together: it refreshes
 * the status line, then either opens the working copy or proposes a name for saving.
 */
#include "app/shell/catalog_handover.hpp"

#include <cctype>
#include <string_view>

#include "app/pages/catalog_page.hpp"
#include "online/demozoo_catalog.hpp"
#include "util/utf8.hpp"

namespace vl {

namespace oc = online_catalog;

void queue_catalog_result(CatalogResults& results, std::mutex& mutex, oc::WorkerResult result) {
    std::lock_guard<std::mutex> lock(mutex);
    results.push_back(std::move(result));
}

std::size_t drain_catalog_results(CatalogResults& results, std::mutex& mutex,
                                  const std::function<void(oc::WorkerResult)>& apply) {
    std::size_t applied = 0;
    for (;;) {
        // The lock is taken anew each round and dropped before `apply`, so a result queued while
        // `apply` runs is handled by this same drain.
        std::unique_lock<std::mutex> lock(mutex);
        if (results.empty()) return applied;
        oc::WorkerResult next = std::move(results.front());
        results.pop_front();
        lock.unlock();
        apply(std::move(next));
        ++applied;
    }
}

void drop_catalog_results(CatalogResults& results, std::mutex& mutex) {
    std::lock_guard<std::mutex> lock(mutex);
    results.clear();
}

std::string catalog_link_label(const oc::DownloadLink& link) {
    std::string text = oc::demozoo::file_url(link) ? "Download: " : "Open source page: ";
    text += link.link_class;
    text += "  ";
    text += link.url;
    if (text.size() <= catalog_link_label_limit) return text;
    // `cut` is 157, the index of the first byte dropped. If a two-byte character fills bytes 156
    // and 157, the loop below steps to 156 and the label ends up 159 bytes long.
    std::size_t cut = catalog_link_label_limit - 3;
    // Back to the start of the character the cut falls in, so the label ends on a whole one.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text + "...";
}

std::u16string catalog_label_utf16(const std::string& text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t cp = 0;
        const std::size_t n = utf8_sequence(text, i, cp);
        if (n == 0) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        append_utf16(out, cp);
        i += n;
    }
    return out;
}

CatalogLinkChoice catalog_link_choice(const oc::Entry& entry, std::uint32_t command) {
    CatalogLinkChoice choice;
    // Rejecting 0 first matters because `command - 1` would wrap to a huge index.
    if (command == 0 || command > entry.links.size()) return choice;
    const oc::DownloadLink& link = entry.links[command - 1];
    if (oc::demozoo::file_url(link)) choice.download = command - 1;
    else choice.open_page = online_catalog_web_address(link.url);
    return choice;
}

std::u16string catalog_save_name(const oc::Entry& entry, const oc::WorkerResult& result) {
    const std::string& family = result.download.format;
    std::string name = entry.file_name;
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos)
            c = '_';
    // The format check runs on the name with its characters already replaced; an empty name falls
    // through to the cached one.
    if (name.empty() || oc::format_from_path(name) != family) {
        name = result.cached_path.filename().string();
        if (!family.empty() && oc::format_from_path(name).empty()) {
            name += '.';
            for (char c : family) name += char(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    std::u16string wide = catalog_label_utf16(name);
    if (wide.size() <= catalog_save_name_limit) return wide;
    const std::size_t dot = wide.rfind(u'.');
    // An "extension" as long as the whole name allows is not one to keep.
    const bool extension_fits = dot != std::u16string::npos && wide.size() - dot < catalog_save_name_limit;
    const std::u16string extension = extension_fits ? wide.substr(dot) : u"";
    // With the extension ".mod" `keep` is 251, so stem and extension make exactly 255 units.
    std::size_t keep = catalog_save_name_limit - extension.size();
    // `wide[keep]` is the first unit dropped; a low surrogate there means its high half would be
    // left alone at the end of the stem.
    if (wide[keep] >= 0xDC00 && wide[keep] <= 0xDFFF) --keep;  // a surrogate pair goes whole
    return wide.substr(0, keep) + extension;
}

std::function<void(oc::PendingDownload, const oc::WorkerResult&)> catalog_download_done(
    const oc::CatalogController& controller, CatalogOpen open, CatalogSave save, CatalogStatusLine* status_line) {
    // The controller is captured by reference and the status line by pointer, so both must outlive
    // the callback; the entry is read when the download finishes, not here.
    return [&controller, open = std::move(open), save = std::move(save), status_line](
               oc::PendingDownload kind, const oc::WorkerResult& result) {
        if (status_line != nullptr) catalog_status_hand_over(*status_line, controller.view);
        if (kind == oc::PendingDownload::open) {
            if (open) open(result.open_copy_path);
        } else if (save) {
            save(result.cached_path, catalog_save_name(controller.pending_download_entry(), result));
        }
    };
}

}  // namespace vl
