/*
 * Installs add-on packages under one root folder, switches them on and off, removes them and keeps
 * the JSON registry that lists them. Each change reads the whole registry, alters its elements in
 * memory and writes the file anew. An install goes from parsed bytes to a staging folder, from
 * there by rename to packages/id/version and then into the registry; the folder of an old version
 * is deleted last. Nothing here locks the registry, so changes to one root must run one after
 * another.
 */
#include "addons/manager.hpp"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "addons/file_ops.hpp"
#include "util/json.hpp"
#include "util/sha256.hpp"

namespace vl::addons {

namespace fs = std::filesystem;
using vl::automation::json::Value;

namespace {

// Keeps staging names distinct when two installs in this process read the same clock value.
std::atomic<std::uint32_t> staging_counter{0};

const char* const linked_folder_text = "Package directory cannot be a symbolic link";
const char* const unreadable_registry_text = "Add-on registry cannot be read; nothing was changed";

// Going through u8string makes the path take the bytes as UTF-8; on Windows a plain char string
// would be read in the system's code page.
fs::path from_utf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::string to_utf8(const fs::path& path) {
    const std::u8string u = path.u8string();
    return std::string(u.begin(), u.end());
}

// The pointer leads into `object` and holds only while that value lives unchanged. Null means a
// missing key or a value that is no JSON object.
const Value* member(const Value& object, const char* key) {
    if (object.kind != Value::object_kind) return nullptr;
    const auto it = object.object.find(key);
    return it == object.object.end() ? nullptr : &it->second;
}

std::string text_of(const Value& object, const char* key) {
    const Value* v = member(object, key);
    return v ? v->as_string() : std::string();
}

// Only a JSON true counts: the text "true", the number 1 and a missing member all read as false. A
// record without "local_dev" is therefore treated by install() as a signed one.
bool flag_of(const Value& object, const char* key) {
    const Value* v = member(object, key);
    return v && v->kind == Value::boolean_kind && v->boolean;
}

// One element of the registry's "addons" array as read: a record that passed
// the checks, or an element left out of the list, kept as it was so that a
// rewrite of the file does not lose it.
struct RegistryElement {
    bool loaded = false;
    InstalledAddon record;
    // Filled only when `loaded` is false; write() picks `record` or `raw` by that flag.
    Value raw;
};

struct RegistryFile {
    bool readable = true;  // false: present but unreadable, not JSON or of the wrong shape
    std::vector<RegistryElement> elements;
};

// The stored path is output only: load_element() builds the folder from id and version again, so
// an edited path has no effect and is replaced at the next write.
Value record_value(const InstalledAddon& record) {
    using namespace vl::automation::json;
    Value v = object_value();
    fs::path native = record.path;
    native.make_preferred();
    v.object["display_name"] = text_value(record.display_name);
    v.object["enabled"] = bool_value(record.enabled);
    v.object["entrypoint"] = text_value(record.entrypoint);
    v.object["id"] = text_value(record.id);
    v.object["local_dev"] = bool_value(record.local_dev);
    v.object["path"] = text_value(to_utf8(native));
    v.object["version"] = text_value(record.version);
    return v;
}

// A licence copy replaces whatever stands at its name, a link included, and
// never writes through one: the data goes into a new file beside it, which is
// then renamed over the name (a rename replaces a link, it does not follow it).
void write_licence_copy(const fs::path& folder, const fs::path& name, const std::vector<std::uint8_t>& data) {
    const fs::path target = folder / name;
    fs::path temporary = target;
    temporary += ".new";
    std::error_code ec;
    // A leftover of an interrupted copy (or anything else standing there) goes first.
    if (file_seams().is_link(temporary) || fs::exists(fs::symlink_status(temporary, ec))) remove_entry(temporary, ec);
    // A failure just ends the copy. An older licence file stays as it was, because only the rename
    // below touches the target.
    if (!write_new_file(temporary, data)) return;
    unsigned long code = 0;
    if (!file_seams().replace_file(temporary, target, code)) remove_entry(temporary, ec);
}

std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Reads and writes the registry on behalf of one Manager. It holds a reference, so it must not
// outlive that manager; the methods below create it as a local for the length of one call.
class ManagerFiles {
public:
    explicit ManagerFiles(const Manager& manager) : m_(manager) {}

    fs::path package_folder(const std::string& id, const std::string& version) const {
        return m_.root / "packages" / from_utf8(id) / from_utf8(version);
    }

    // Tells "no registry yet", which is readable and empty, from "cannot be read". A caller that
    // means to write the file back must stop on the second, or the records in it would be lost.
    RegistryFile read() const {
        RegistryFile file;
        const fs::path path = m_.registry_path();
        std::error_code ec;
        if (!fs::exists(path, ec)) {
            file.readable = !ec;  // missing reads as empty; a path that cannot be looked at does not
            return file;
        }
        std::ifstream in(path, std::ios::binary);
        // A folder or another non-file standing at this name counts as unreadable, not as missing.
        if (!in || !fs::is_regular_file(path, ec)) {
            file.readable = false;
            return file;
        }
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Value document;
        std::string error;
        const Value* addons = nullptr;
        if (in.bad() || !Value::parse(text, document, error) || !(addons = member(document, "addons")) ||
            addons->kind != Value::array_kind) {
            file.readable = false;
            return file;
        }
        for (const Value& element : addons->array) {
            RegistryElement kept;
            kept.loaded = load_element(element, kept.record);
            if (!kept.loaded) kept.raw = element;
            file.elements.push_back(std::move(kept));
        }
        return file;
    }

    // The one writer of the registry, for install, set_enabled and
    // uninstall: the records and the skipped elements in their order, through
    // a temporary file and one replacing rename; `error` untouched on success.
    bool write(const std::vector<RegistryElement>& elements, std::string& error) const {
        using namespace vl::automation::json;
        Value document = object_value();
        Value& list = document.object["addons"];
        list.kind = Value::array_kind;
        for (const RegistryElement& e : elements) list.array.push_back(e.loaded ? record_value(e.record) : e.raw);

        const fs::path settings = m_.root / "settings";
        // Through a linked settings folder the registry would land outside the root, so the write
        // stops before it creates anything.
        if (file_seams().is_link(settings)) {
            error = linked_folder_text;
            return false;
        }
        std::error_code ec;
        fs::create_directories(settings, ec);  // a missing folder fails the open below
        const fs::path target = m_.registry_path();
        fs::path temporary = target;
        temporary += ".tmp";
        // Opening the stream would follow a link at the temporary name and empty its target, so
        // the link goes first. A plain leftover file is simply truncated.
        if (file_seams().is_link(temporary) && !remove_all_safe(temporary, error)) return false;
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            if (!out) {
                error = "Cannot write add-on registry";
                return false;
            }
            const std::string text = Value::dump(document);
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            // Closing flushes the buffered bytes, so a full disk may show up only here. The state
            // is tested afterwards and before the rename, which keeps a cut-off file from becoming
            // the registry.
            out.close();
            if (!out) {
                error = "Cannot write add-on registry";
                return false;
            }
        }
        unsigned long code = 0;
        // The old registry is untouched up to this call, so a failure before it leaves the
        // previous list in force.
        if (!file_seams().replace_file(temporary, target, code)) {
            error = "Cannot replace add-on registry (Windows error " + std::to_string(code) + ")";
            return false;
        }
        return true;
    }

private:
    // Decides whether an element becomes a record. The id and version are vetted before
    // package_folder() joins them, since that function checks nothing and an id of ".." would lead
    // out of the packages folder. On false, `record` may be half filled; read() then keeps the raw
    // element and write() never looks at the record.
    bool load_element(const Value& element, InstalledAddon& record) const {
        if (!member(element, "id") || !member(element, "version")) return false;
        record.id = text_of(element, "id");
        record.version = text_of(element, "version");
        if (!safe_package_identity(record.id, record.version)) return false;
        record.display_name = text_of(element, "display_name");
        record.entrypoint = text_of(element, "entrypoint");
        record.enabled = flag_of(element, "enabled");
        record.local_dev = flag_of(element, "local_dev");
        if (!safe_relative_path(record.entrypoint)) return false;
        record.path = package_folder(record.id, record.version);
        const FileSeams& seams = file_seams();
        // The version folder and the id folder above it are both tested, as a link at either level
        // would send a later uninstall to files elsewhere.
        return !seams.is_link(record.path) && !seams.is_link(record.path.parent_path());
    }

    const Manager& m_;
};

std::vector<InstalledAddon> loaded_records(const RegistryFile& file) {
    std::vector<InstalledAddon> records;
    for (const RegistryElement& e : file.elements)
        if (e.loaded) records.push_back(e.record);
    return records;
}

// When an id occurs twice, the first in file order wins. The pointer leads into `file.elements`,
// so it must not be used after elements are added or erased.
RegistryElement* first_loaded(RegistryFile& file, const std::string& id) {
    for (RegistryElement& e : file.elements)
        if (e.loaded && e.record.id == id) return &e;
    return nullptr;
}

// For clean-up after the outcome is settled: a failure leaves the folder behind and is not
// reported.
void remove_quietly(const fs::path& path) {
    std::string ignored;
    remove_all_safe(path, ignored);
}

}  // namespace

// Stores the values only; folders appear on disk when something is first written.
Manager::Manager(fs::path root_folder, std::uint32_t api, std::string host_platform, std::string host_arch)
    : root(std::move(root_folder)), host_api(api), platform(std::move(host_platform)), arch(std::move(host_arch)) {}

fs::path Manager::registry_path() const { return root / "settings" / "registry.json"; }

// Works depth first, because remove_entry() can take away a folder only once it is empty. The
// first failure ends it with part of the tree already gone; a second call carries on with what is
// left.
bool remove_all_safe(const fs::path& path, std::string& error) {
    std::error_code ec;
    const fs::file_status own = fs::symlink_status(path, ec);
    // A missing path may come with an error code as well. That is no failure, and the check after
    // this one turns it into success.
    if (ec && own.type() != fs::file_type::not_found) {
        error = ec.message();
        return false;
    }
    if (own.type() == fs::file_type::not_found) return true;
    // A link is taken away by itself; what it points to stays untouched.
    if (!file_seams().is_link(path) && fs::is_directory(own)) {
        std::vector<fs::path> children;
        // The names are collected before anything is deleted, so the iteration never runs over a
        // folder that is changing under it.
        for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) children.push_back(it->path());
        if (ec) {
            error = ec.message();
            return false;
        }
        for (const fs::path& child : children)
            if (!remove_all_safe(child, error)) return false;
    }
    if (!remove_entry(path, ec)) {
        error = ec.message();
        return false;
    }
    return true;
}

std::vector<InstalledAddon> Manager::load_registry() const { return loaded_records(ManagerFiles(*this).read()); }

// Names are filled in on the returned copies; the registry file keeps its empty ones. A manifest
// that is missing, not JSON or without a text name leaves the name empty and the record in the
// list.
std::vector<InstalledAddon> Manager::installed() const {
    std::vector<InstalledAddon> records = load_registry();
    for (InstalledAddon& record : records) {
        if (!record.display_name.empty()) continue;
        std::ifstream in(record.path / "manifest.json", std::ios::binary);
        if (!in) continue;
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Value manifest;
        std::string error;
        if (!Value::parse(text, manifest, error)) continue;
        const Value* name = member(manifest, "display_name");
        if (name && name->kind == Value::string_kind) record.display_name = name->string;
    }
    return records;
}

// Works on the raw element list instead of load_registry(), so that elements which failed the
// checks are written back too.
bool Manager::set_enabled(const std::string& id, bool enabled, std::string& error) {
    const ManagerFiles files(*this);
    RegistryFile file = files.read();
    if (!file.readable) {
        error = unreadable_registry_text;
        return false;
    }
    RegistryElement* element = first_loaded(file, id);
    if (!element) {
        error = "Add-on '" + id + "' is not installed";
        return false;
    }
    element->record.enabled = enabled;
    return files.write(file.elements, error);
}

bool Manager::uninstall(const std::string& id, std::string& error) {
    const ManagerFiles files(*this);
    RegistryFile file = files.read();
    if (!file.readable) {
        error = unreadable_registry_text;
        return false;
    }
    const RegistryElement* element = first_loaded(file, id);
    if (!element) {
        error = "Add-on '" + id + "' is not installed";
        return false;
    }
    // The folder goes before the record. If the deletion fails, the record is still there and the
    // call can be repeated, since remove_all_safe() accepts parts that are already gone.
    if (!remove_all_safe(element->record.path, error)) return false;
    // The id folder may still hold other versions. These and the licence copies go as far as
    // possible, without stopping the uninstall.
    remove_quietly(root / "packages" / from_utf8(id));
    remove_quietly(root / "licenses" / from_utf8(id));
    // Duplicates go as well, since their folders were under the id folder. `element` is invalid
    // from here on.
    std::erase_if(file.elements, [&](const RegistryElement& e) { return e.loaded && e.record.id == id; });
    return files.write(file.elements, error);
}

// The paths in `package` are joined to `destination` without a check, so the package must have
// passed parse_package(). The manifest is built afresh from the parsed fields, with sizes and
// hashes computed from the data, and carries no signature. An exception leaves the files written
// so far; install() then removes the whole staging folder.
void Manager::extract(const Package& package, const fs::path& destination) const {
    using namespace vl::automation::json;
    std::error_code ec;
    fs::create_directories(destination, ec);
    if (ec) throw std::runtime_error(ec.message());

    const Manifest& m = package.manifest;
    Value manifest = object_value();
    manifest.object["id"] = text_value(m.id);
    manifest.object["display_name"] = text_value(m.display_name);
    manifest.object["version"] = text_value(m.version);
    manifest.object["publisher"] = text_value(m.publisher);
    manifest.object["platform"] = text_value(m.platform);
    manifest.object["arch"] = text_value(m.arch);
    manifest.object["entrypoint"] = text_value(m.entrypoint);
    manifest.object["min_host_api"] = number_value(m.min_host_api);
    manifest.object["max_host_api"] = number_value(m.max_host_api);
    if (!m.license.empty()) manifest.object["license"] = text_value(m.license);
    if (!m.update_channel.empty()) manifest.object["update_channel"] = text_value(m.update_channel);
    if (!m.capabilities.empty()) {
        Value& list = manifest.object["capabilities"];
        list.kind = Value::array_kind;
        for (const std::string& c : m.capabilities) list.array.push_back(text_value(c));
    }
    Value files;
    files.kind = Value::array_kind;

    const fs::path licences = root / "licenses" / from_utf8(m.id) / from_utf8(m.version);
    const FileSeams& seams = file_seams();
    // A link at one of these three levels turns off the licence copies but not the extraction.
    const bool licences_linked = seams.is_link(root / "licenses") || seams.is_link(licences.parent_path()) ||
                                 seams.is_link(licences);
    for (const PackageFile& file : package.files) {
        Value entry = object_value();
        entry.object["path"] = text_value(file.path);
        entry.object["size"] = number_value(static_cast<double>(file.data.size()));
        entry.object["sha256"] = text_value(sha256_hex(file.data));
        files.array.push_back(std::move(entry));

        const fs::path output = destination / from_utf8(file.path);
        fs::create_directories(output.parent_path(), ec);
        if (ec) throw std::runtime_error(ec.message());
        // Each file is created new: two names that the disk takes for one
        // (letter case beyond ASCII) must not let the second replace the first.
        if (!write_new_file(output, file.data)) throw std::runtime_error("Cannot extract " + file.path);

        // Only the last part of the path counts: "docs/LICENSE.txt" gives "LICENSE.txt", folded to
        // "license.txt", and is copied to licenses/id/version/LICENSE.txt. If two folders hold the
        // same name, the later file replaces the earlier copy.
        const std::size_t slash = file.path.rfind('/');
        const std::string name = slash == std::string::npos ? file.path : file.path.substr(slash + 1);
        const std::string folded = lower_ascii(name);
        if ((folded == "license.txt" || folded == "notice.txt") && !licences_linked) {
            // Best effort: a licence copy that cannot be written does not stop the install.
            fs::create_directories(licences, ec);
            write_licence_copy(licences, from_utf8(name), file.data);
        }
    }
    manifest.object["files"] = std::move(files);

    // Truncating cannot hit a packaged file, because parse_package() refuses this name in the file
    // list.
    std::ofstream out(destination / "manifest.json", std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("Cannot write manifest.json");
    const std::string text = Value::dump(manifest);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) throw std::runtime_error("Cannot write manifest.json");
}

// Up to the creation of the staging folder the checks only read, so a refusal there changes
// nothing on disk. Later failures clear the staging or target folder this call made, and `ok`
// turns true only at the very end.
InstallResult Manager::install(const std::vector<std::uint8_t>& bytes) {
    InstallResult result;
    Package package;
    if (!parse_package(bytes.data(), bytes.size(), package, result.error)) return result;
    const Manifest& m = package.manifest;
    if (m.platform != platform) {
        result.error = "Add-on is for platform '" + m.platform + "', host is '" + platform + "'";
        return result;
    }
    if (m.arch != arch) {
        result.error = "Add-on is for architecture '" + m.arch + "', host is '" + arch + "'";
        return result;
    }
    // Both ends are included: a package for 2..4 is accepted by host API 2, 3 and 4 and refused by
    // 5.
    if (!(m.min_host_api <= host_api && host_api <= m.max_host_api)) {
        result.error = "Add-on requires host API " + std::to_string(m.min_host_api) + ".." +
                       std::to_string(m.max_host_api) + ", host provides " + std::to_string(host_api);
        return result;
    }

    const ManagerFiles registry(*this);
    RegistryFile file = registry.read();
    if (!file.readable) {
        // Rewriting a registry that could not be read would drop its records.
        result.error = unreadable_registry_text;
        return result;
    }
    RegistryElement* existing = first_loaded(file, m.id);
    std::string old_version;
    if (existing) {
        // Versions are compared as text, without an order: "1.0" and "1.0.0" count as different,
        // and one can replace the other.
        if (existing->record.version == m.version) {
            result.error = "Add-on '" + m.id + "' version " + m.version + " is already installed";
            return result;
        }
        // Without a signature anyone could take over (or downgrade) a signed add-on.
        if (!package.verified && !existing->record.local_dev) {
            result.error = "Add-on '" + m.id + "' is signed; an unsigned package cannot replace it";
            return result;
        }
        old_version = existing->record.version;
    }

    const fs::path id_folder = root / "packages" / from_utf8(m.id);
    const fs::path target = id_folder / from_utf8(m.version);
    const fs::path licences = root / "licenses" / from_utf8(m.id);
    // Nothing is written through a link or junction anywhere under the root.
    for (const fs::path& folder : {root / "staging", root / "packages", id_folder, target, root / "licenses", licences,
                                   licences / from_utf8(m.version), root / "settings"}) {
        if (file_seams().is_link(folder)) {
            result.error = linked_folder_text;
            return result;
        }
    }

    std::error_code ec;
    fs::create_directories(root / "staging", ec);
    if (ec) {
        result.error = ec.message();
        return result;
    }
    const auto ticks = static_cast<long long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
    const fs::path staging =
        root / "staging" /
        from_utf8(m.id + "-" + std::to_string(ticks) + "-" + std::to_string(staging_counter.fetch_add(1)));
    // create_directory() returns false without an error when the folder already exists, so a name
    // clash stops the install instead of mixing in old content.
    if (!fs::create_directory(staging, ec) || ec) {
        result.error = "Cannot create isolated staging directory";
        return result;
    }
    // Looked at once more because time has passed since the loop above. The staging folder exists
    // by now, so this and the later early exits must remove it.
    if (file_seams().is_link(id_folder)) {
        result.error = linked_folder_text;
        remove_quietly(staging);
        return result;
    }
    try {
        extract(package, staging);
        // Reached when a folder stands here without a loaded record for this version, for example
        // because its registry element failed the checks.
        if (fs::exists(target, ec) || file_seams().is_link(target)) {
            result.error = "Add-on target directory already exists; uninstall it first";
            remove_quietly(staging);
            return result;
        }
        fs::create_directories(id_folder, ec);
        if (ec) {
            result.error = ec.message();
            remove_quietly(staging);
            return result;
        }
        // Both folders lie under the same root, so the finished package appears at its final name
        // in one move; half-extracted files are seen only in staging.
        fs::rename(staging, target, ec);
        if (ec) {
            result.error = "Cannot move package into place: " + ec.message();
            remove_quietly(staging);
            return result;
        }
    } catch (const std::exception& e) {
        result.error = e.what();
        remove_quietly(staging);
        return result;
    }

    // A new add-on starts enabled. The missing signature is remembered as local_dev, which decides
    // at the next install whether an unsigned package may replace this one.
    InstalledAddon record{m.id, m.version, m.display_name, m.entrypoint, true, !package.verified, target};
    if (existing) {
        // An update keeps the user's choice: a disabled add-on stays disabled.
        record.enabled = existing->record.enabled;
        existing->record = record;
    } else {
        RegistryElement added;
        added.loaded = true;
        added.record = record;
        file.elements.push_back(std::move(added));
    }
    // On failure the file on disk still names the old version, whose folder has not been touched,
    // so removing the new folder is enough to go back.
    if (!registry.write(file.elements, result.error)) {
        remove_quietly(target);
        return result;
    }
    // Deleted only now that the registry names the new version. If this fails the old folder stays
    // behind, but the install still counts as done.
    if (existing) remove_quietly(id_folder / from_utf8(old_version));
    result.ok = true;
    result.updated = existing != nullptr;
    result.id = m.id;
    result.version = m.version;
    return result;
}

}  // namespace vl::addons
