/*
 * Turns the link chosen in a catalog entry into checked module or ZIP bytes. `download_link` finds
 * the link, `file_url` decides whether it may be fetched and from which address, and a single GET
 * goes through the caller's transport. The body must then pass the size, web page and format
 * checks before it is moved into the result. A refusal at any step comes back through `failed`
 * with a message for the user.
 */
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "online/demozoo_catalog.hpp"
#include "util/module_zip_browser.hpp"

namespace vl::online_catalog::demozoo {

namespace {

// `substr` clamps to the text's length, so a text shorter than the prefix compares unequal and
// nothing is read past its end.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A plain web address counts when its path names a module or a ZIP archive.
bool names_module_file(std::string_view path) {
    // The query and fragment go first, or a dot inside them would be taken for the extension's:
    // "/a/tune.mod?v=1.2" must give "MOD", not "2".
    path = path.substr(0, path.find_first_of("?#"));
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string extension(path.substr(dot + 1));
    // `toupper` is undefined for negative values, hence the `unsigned char` parameter.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return extension == "ZIP" || loader_supported_format(extension);
}

// Only the first 512 bytes are lowered and searched, which avoids copying a large body; a marker
// further in goes unnoticed.
bool looks_like_web_page(std::string_view body) {
    std::string head(body.substr(0, 512));
    std::transform(head.begin(), head.end(), head.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return head.find("<html") != std::string::npos || head.find("<!doctype html") != std::string::npos;
}

DownloadResult failed(std::string error) {
    DownloadResult result;
    result.error = std::move(error);
    return result;
}

}  // namespace

std::optional<std::string> file_url(const DownloadLink& link) {
    const std::optional<HttpUrlParts> parts = parse_http_url(link.url);
    if (!parts) return std::nullopt;
    const std::string& host = parts->host;
    const std::string& path = parts->path;
    const std::string& c = link.link_class;
    if (c == "SceneOrgFile" && host == scene_archive_host) {
        // The view address is rewritten to the download root: `substr(6)` drops "/view/", so
        // "/view/demos/a.zip" appends "demos/a.zip".
        if (starts_with(path, "/view/")) return std::string(scene_archive_get_root) + path.substr(6);
        if (starts_with(path, "/get/")) return link.url;
        return std::nullopt;
    }
    // A link class counts only together with its own host, and for two classes a path prefix as
    // well. `BaseUrl` may name any host, so there the path has to end in a known extension.
    if ((c == "ModlandFile" && host == modland_ftp_host) ||
        (c == "AmpModule" && host == amp_module_host && starts_with(path, "/downmod.php?index=")) ||
        (c == "AmigascneFile" && host == amigascne_ftp_host && starts_with(path, "/pub/amiga/")) ||
        (c == "FujiologyFile" && host == fujiology_host) || (c == "UntergrundFile" && host == untergrund_ftp_host) ||
        (c == "BaseUrl" && names_module_file(path)))
        return link.url;
    return std::nullopt;
}

DownloadResult download_link(Transport& transport, const Entry& entry, const std::atomic<bool>* cancel) {
    if (cancel && cancel->load()) return failed("cancelled");
    // The URL must equal one of the entry's own links. An entry without a URL takes the same "not
    // found" way out.
    const auto chosen = entry.url ? std::find_if(entry.links.begin(), entry.links.end(),
                                                 [&](const DownloadLink& l) { return l.url == *entry.url; })
                                  : entry.links.end();
    if (chosen == entry.links.end()) return failed("Choose a release download link");
    const std::string& url = chosen->url;
    if (!parse_http_url(url)) return failed("Unsupported download URL");
    // Spaces, control characters, DEL and backslashes are refused in the raw URL. The unsigned
    // cast keeps bytes from 0x80 up from turning negative and matching `<= 0x20`.
    if (std::any_of(url.begin(), url.end(), [](char ch) {
            const auto b = static_cast<unsigned char>(ch);
            return b <= 0x20 || b == 0x7F || b == '\\';
        }))
        return failed("Invalid download URL");
    const std::optional<std::string> target = file_url(*chosen);
    if (!target) return failed("Open source page: this link is not a supported file source");

    TransportRequest request;
    request.url = *target;
    request.max_bytes = release_limit;
    request.cancel = cancel;
    TransportResponse response = transport.get(request);
    // Cancellation is looked at before the response, so an aborted transfer reports "cancelled"
    // rather than a failed download.
    if (cancel && cancel->load()) return failed("cancelled");
    if (!response.error.empty() || response.status != 200) return failed("Could not download selected Demozoo link");
    if (response.body.size() > release_limit) return failed("Download exceeds 64 MiB");
    // Comes before the format checks so that an HTML answer sent with status 200 gets its own
    // message.
    if (looks_like_web_page(response.body)) return failed("Link returned a web page, not a module");

    DownloadResult result;
    if (response.body.size() >= 4 && starts_with(response.body, "PK")) {
        vl::ModuleZipBrowser archive;
        std::string error;
        if (!archive.open(std::vector<uint8_t>(response.body.begin(), response.body.end()), error))
            return failed(error);
        // The archive is opened only to prove that its root lists a folder or a file; the result
        // still carries the ZIP's own bytes.
        const vl::ModuleZipBrowser::Listing top = archive.browse("");
        if (top.folders.empty() && top.files.empty()) return failed("ZIP contains no supported modules");
        result.format = "ZIP";
    } else {
        const DownloadCheck check = check_download_bytes(response.body, entry.file_name, 0, release_limit);
        if (!check.ok) return failed(check.error);
        result.format = check.format;
    }
    result.ok = true;
    // The body is moved only now, since the checks above read it. `url` is the address really
    // fetched, which for a rewritten view link differs from the entry's.
    result.bytes = std::move(response.body);
    result.url = *target;
    result.etag = std::move(response.etag);
    result.last_modified = std::move(response.last_modified);
    return result;
}

}  // namespace vl::online_catalog::demozoo
