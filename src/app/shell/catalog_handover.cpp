#include "app/shell/catalog_handover.hpp"

#include "app/pages/catalog_page.hpp"
#include "online/demozoo_catalog.hpp"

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
    std::size_t cut = catalog_link_label_limit - 3;
    // Back to the start of the character the cut falls in, so the label ends on a whole one.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text + "...";
}

std::u16string catalog_label_utf16(const std::string& text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        std::uint32_t cp = n == 1 ? b : n == 2 ? (b & 0x1Fu) : n == 3 ? (b & 0x0Fu) : (b & 0x07u);
        bool ok = n != 0 && i + n <= text.size();
        for (std::size_t k = 1; ok && k < n; ++k) {
            const unsigned char c = static_cast<unsigned char>(text[i + k]);
            ok = (c & 0xC0) == 0x80;
            cp = (cp << 6) | (c & 0x3Fu);
        }
        static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (ok) ok = cp >= smallest[n] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        if (!ok) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
        i += n;
    }
    return out;
}

CatalogLinkChoice catalog_link_choice(const oc::Entry& entry, std::uint32_t command) {
    CatalogLinkChoice choice;
    if (command == 0 || command > entry.links.size()) return choice;
    const oc::DownloadLink& link = entry.links[command - 1];
    if (oc::demozoo::file_url(link)) choice.download = command - 1;
    else choice.open_page = online_catalog_web_address(link.url);
    return choice;
}

}  // namespace vl
