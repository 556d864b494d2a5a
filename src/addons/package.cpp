/*
 * Reads and writes the package format: a magic, the manifest size, the manifest as JSON, a file
 * count, and for each file its name size, name, data size and data, with the numbers stored as
 * 64-bit little-endian. Parsing settles the manifest first, including identity, signature and file
 * list, and only then walks the file section, which must match that list entry by entry. Building
 * writes the same layout without checking it. The path and identity rules also serve the registry
 * code, which turns ids and versions into folder names.
 */
#include "addons/package.hpp"

#include <cmath>
#include <cstring>

#include "addons/bulk_memory.hpp"
#include "util/json.hpp"
#include "util/sha256.hpp"

namespace vl::addons {
namespace {

using vl::automation::json::Value;

// A brace list has no closing zero, so sizeof gives exactly the 9 bytes that stand in the package.
const char package_magic[9] = {'V', 'L', 'A', 'D', 'D', 'O', 'N', '1', '\n'};

bool is_lower_or_digit(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(unsigned char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Takes 3 to 64 characters, the first a lower-case letter or digit: "my-tool.2" passes, "-tool",
// "Tool" and "tool." do not. With capitals refused, two ids cannot differ by letter case alone and
// share a folder on Windows.
bool valid_id(const std::string& id) {
    if (id.size() < 3 || id.size() > 64 || id.back() == '.') return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(id[i]);
        if (is_lower_or_digit(c)) continue;
        if (i > 0 && (c == '-' || c == '.' || c == '_')) continue;
        return false;
    }
    return true;
}

// Digits separated by single dots, at most 16 characters: "1.2.0" passes, while "1..2", ".1" and
// "1.0b" fail.
bool valid_version(const std::string& version) {
    if (version.empty() || version.size() > 16) return false;
    if (version.front() == '.' || version.back() == '.') return false;
    if (version.find("..") != std::string::npos) return false;
    bool digit = false;
    for (char ch : version) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (is_digit(c)) digit = true;
        else if (c != '.') return false;
    }
    return digit;
}

// Windows reserves device names with an extension too, so only the part before the first dot is
// compared: "NUL.txt" gives "nul" and is refused. "com1.log" leaves the number "1" and is refused,
// while "com10" leaves "10" and "com" leaves nothing, so both pass.
bool device_component(const std::string& component) {
    std::string stem = windows_name(component.substr(0, component.find('.')));
    if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
    if (stem.compare(0, 3, "com") != 0 && stem.compare(0, 3, "lpt") != 0) return false;
    const std::string number = stem.substr(3);
    if (number.size() == 1) return number[0] >= '1' && number[0] <= '9';
    // Windows reserves the superscript digits one to three (U+00B9, U+00B2,
    // U+00B3, in UTF-8) after COM and LPT as well.
    return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

bool safe_component(const std::string& component) {
    if (component.empty() || component == "." || component == "..") return false;
    // Windows drops trailing dots and spaces, so "a.txt." would land on the same file as "a.txt"
    // although the two names compare as different.
    if (component.back() == '.' || component.back() == ' ') return false;
    if (device_component(component)) return false;
    // On Windows a colon introduces a drive or an alternate data stream.
    return component.find(':') == std::string::npos;
}

const Value* member(const Value& object, const char* key) {
    if (object.kind != Value::object_kind) return nullptr;
    auto it = object.object.find(key);
    return it == object.object.end() ? nullptr : &it->second;
}

// `ok` is only ever cleared, never set, so a caller can read many members in a row and test it
// once at the end.
std::string get_string(const Value& object, const char* key, bool& ok) {
    const Value* v = member(object, key);
    if (!v || v->kind != Value::string_kind) {
        ok = false;
        return {};
    }
    return v->string;
}

std::uint32_t get_unsigned(const Value& object, const char* key, bool& ok) {
    const Value* v = member(object, key);
    // The range is settled before the cast, because converting a double that does not fit is
    // undefined. 3.0 passes; 1.5, -1 and 4294967295 are refused.
    if (!v || v->kind != Value::number_kind || !std::isfinite(v->number) || v->number < 0 ||
        std::floor(v->number) != v->number || v->number > 4294967294.0) {
        ok = false;
        return 0;
    }
    return static_cast<std::uint32_t>(v->number);
}

// A string member, or empty when it is missing or of another kind.
std::string optional_string(const Value& object, const char* key) {
    bool ok = true;
    return get_string(object, key, ok);
}

std::uint64_t read_u64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    // Starts at the highest byte: 2C 01 followed by six zeros gives (1 << 8) | 0x2C = 300.
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

void put_u64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    // The reverse of read_u64(): 300 becomes 2C 01 and six zeros, whatever the byte order of the
    // machine.
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Reads fixed-size fields from the package and never past its end.
class Cursor {
public:
    // `pos` must not exceed `size`, or the subtraction in take() wraps round. The object does not
    // own the bytes, and the pointers it hands out lead straight into them.
    Cursor(const std::uint8_t* data, std::uint64_t size, std::uint64_t pos) : data_(data), size_(size), pos_(pos) {}
    bool take(std::uint64_t count, const std::uint8_t*& at) {
        // Compared with what is left, because pos_ + count could overflow: at position 90 of 100,
        // a count of 2^64 - 1 would add up to 89 and seem to fit.
        if (count > size_ - pos_) return false;
        at = data_ + pos_;
        pos_ += count;
        return true;
    }
    bool u64(std::uint64_t& v) {
        const std::uint8_t* at = nullptr;
        if (!take(8, at)) return false;
        v = read_u64(at);
        return true;
    }
    bool at_end() const { return pos_ == size_; }

private:
    const std::uint8_t* data_;
    std::uint64_t size_;
    std::uint64_t pos_;
};

// Lets a check set its message and leave the parser in one statement.
bool fail(std::string& error, std::string message) {
    error = std::move(message);
    return false;
}

// Sizes read from the package are checked before they are used to read or allocate. On false,
// `package` may be partly filled and must not be used.
bool parse_with_key(const std::uint8_t* data, std::uint64_t size, Package& package, std::string& error,
                    const PublisherKey& key) {
    package = Package{};
    if (size > max_package_size) return fail(error, "Package exceeds total size limit");
    // The size test comes first so that memcmp never reads beyond a short buffer.
    if (size < sizeof package_magic || std::memcmp(data, package_magic, sizeof package_magic) != 0)
        return fail(error, "Not an VL add-on package");
    if (size < 17) return fail(error, "Truncated package");
    const std::uint64_t manifest_size = read_u64(data + 9);
    if (manifest_size < min_manifest_size || manifest_size > max_manifest_size)
        return fail(error, "Manifest size out of range");
    // 17 is the 9-byte magic plus the 8-byte size. `size` is at least 17 here, so the subtraction
    // cannot wrap.
    if (manifest_size > size - 17) return fail(error, "Truncated package");

    Value root;
    std::string json_error;
    const std::string text(reinterpret_cast<const char*>(data + 17), static_cast<std::size_t>(manifest_size));
    if (!Value::parse(text, root, json_error)) return fail(error, "Manifest is not valid JSON: " + json_error);
    if (root.kind != Value::object_kind) return fail(error, "Manifest must be a JSON object");

    Manifest& m = package.manifest;
    bool ok = true;
    m.id = get_string(root, "id", ok);
    m.display_name = get_string(root, "display_name", ok);
    m.version = get_string(root, "version", ok);
    m.publisher = get_string(root, "publisher", ok);
    m.platform = get_string(root, "platform", ok);
    m.arch = get_string(root, "arch", ok);
    m.entrypoint = get_string(root, "entrypoint", ok);
    m.min_host_api = get_unsigned(root, "min_host_api", ok);
    m.max_host_api = get_unsigned(root, "max_host_api", ok);
    if (!ok) return fail(error, "Manifest is missing required fields");

    m.license = optional_string(root, "license");
    m.update_channel = optional_string(root, "update_channel");
    m.signature = optional_string(root, "signature");
    // Unlike the required fields, capabilities are read leniently: another kind of value counts as
    // none, and entries that are not text are skipped.
    if (const Value* caps = member(root, "capabilities"); caps && caps->kind == Value::array_kind) {
        for (const Value& c : caps->array)
            if (c.kind == Value::string_kind) m.capabilities.push_back(c.string);
    }

    if (!safe_package_identity(m.id, m.version)) return fail(error, "Unsafe package identity");
    // A package without a signature parses with `verified` false, and install() decides what that
    // allows. A signature that is present but does not verify ends the parse; it is not treated as
    // unsigned.
    if (!m.signature.empty()) {
        package.verified = verify_manifest_signature(root, key);
        if (!package.verified) return fail(error, "Package publisher signature is invalid");
    }
    if (!safe_relative_path(m.entrypoint)) return fail(error, "Unsafe entrypoint path");

    const Value* files = member(root, "files");
    if (!files || files->kind != Value::array_kind || files->array.empty())
        return fail(error, "Manifest must list at least one file");
    if (files->array.size() > max_package_files) return fail(error, "Too many files");

    std::uint64_t total = 0;
    std::vector<std::string> folded;
    folded.reserve(files->array.size());
    for (const Value& entry : files->array) {
        bool entry_ok = true;
        Manifest::File f;
        f.path = get_string(entry, "path", entry_ok);
        f.sha256 = get_string(entry, "sha256", entry_ok);
        f.size = get_unsigned(entry, "size", entry_ok);
        if (!entry_ok) return fail(error, "File entries need path, size and sha256");
        // The folded name serves both the reserved name and the duplicate check, so
        // "Manifest.JSON" is refused and "Docs/a.txt" clashes with "docs/A.txt", as they would on
        // a Windows disk.
        std::string name = windows_name(f.path);
        if (name == "manifest.json") return fail(error, "Reserved manifest file path");
        if (!safe_relative_path(f.path)) return fail(error, "Unsafe file path: " + f.path);
        if (f.size > max_file_size) return fail(error, "File too large: " + f.path);
        if (f.sha256.size() != 64) return fail(error, "Wrong SHA-256 length for " + f.path);
        for (char c : f.sha256)
            if (!is_hex_digit(static_cast<unsigned char>(c))) return fail(error, "Invalid SHA-256 for " + f.path);
        total += f.size;
        // Tested after each addition, so a long list stops at the first entry that goes over the
        // limit.
        if (total > max_total_file_size) return fail(error, "Package total size exceeded");
        for (const std::string& earlier : folded)
            if (earlier == name) return fail(error, "Duplicate file path " + f.path);
        folded.push_back(std::move(name));
        m.files.push_back(std::move(f));
    }
    bool entry_listed = false;
    // The match is exact, letter case included.
    for (const Manifest::File& f : m.files) entry_listed = entry_listed || f.path == m.entrypoint;
    if (!entry_listed) return fail(error, "Entrypoint is not in the file list");

    // The file section starts right after the manifest. The earlier size check puts this position
    // at or before the end, as Cursor needs.
    Cursor in(data, size, 17 + manifest_size);
    std::uint64_t count = 0;
    if (!in.u64(count)) return fail(error, "Truncated package");
    if (count != m.files.size()) return fail(error, "File count differs from manifest");
    package.files.reserve(m.files.size());
    // The stored files must follow the manifest's order, with the same names and sizes. Each
    // stored size has to equal the listed one, so the limits already applied to the list hold for
    // the data as well.
    for (const Manifest::File& entry : m.files) {
        std::uint64_t name_size = 0, data_size = 0;
        const std::uint8_t* at = nullptr;
        if (!in.u64(name_size)) return fail(error, "Truncated package");
        if (name_size > max_path_size) return fail(error, "File name too long");
        if (!in.take(name_size, at)) return fail(error, "Truncated package");
        std::string name(reinterpret_cast<const char*>(at), static_cast<std::size_t>(name_size));
        if (name != entry.path) return fail(error, "Unexpected file entry " + name);
        if (!in.u64(data_size)) return fail(error, "Truncated package");
        if (data_size != entry.size) return fail(error, "Size mismatch for " + name);
        if (!in.take(data_size, at)) return fail(error, "Truncated package");
        // Hashed in place, so nothing is copied for a file whose content does not match.
        if (hex(sha256(at, data_size)) != entry.sha256) return fail(error, "SHA-256 mismatch for " + name);
        PackageFile& file = package.files.emplace_back();
        file.path = std::move(name);
        // reserve() fixes the buffer's address without filling it, so the advice reaches the
        // memory before insert() writes there. A larger insert would move the data to another
        // buffer.
        file.data.reserve(static_cast<std::size_t>(data_size));
        advise_bulk_buffer(file.data.data(), static_cast<std::size_t>(data_size));
        file.data.insert(file.data.end(), at, at + data_size);
    }
    // Every byte must belong to the layout; anything appended makes the package invalid.
    if (!in.at_end()) return fail(error, "Trailing data after package files");
    return true;
}

}  // namespace

// Splits at "/" and tests each part as it ends, the last one in the return. "bin/tool.dll" passes;
// "bin//tool.dll" fails on its empty part and "../tool.dll" on its first. The backslash is refused
// outright because Windows would take it as a second separator.
bool safe_relative_path(const std::string& path) {
    if (path.empty() || path.size() > max_path_size) return false;
    if (path.front() == '/' || path.back() == '/') return false;
    if (path.find('\\') != std::string::npos) return false;
    std::string component;
    for (char ch : path) {
        // As a signed char, a UTF-8 byte above 0x7F would be negative and fail the test for
        // control characters.
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == '"' || c == '*' || c == '<' || c == '>' || c == '?' || c == '|') return false;
        if (c == '/') {
            if (!safe_component(component)) return false;
            component.clear();
        } else {
            component.push_back(ch);
        }
    }
    return safe_component(component);
}

// The second pair of checks is not redundant: "nul" and "com1" are valid ids by their characters
// but are device names on Windows, so they cannot be folder names.
bool safe_package_identity(const std::string& id, const std::string& version) {
    return valid_id(id) && valid_version(version) && safe_relative_path(id) && safe_relative_path(version);
}

// Folds A to Z only; bytes of other letters stay as they are, so names differing in the case of
// such letters compare as different here.
std::string windows_name(std::string name) {
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name;
}

bool parse_package(const std::uint8_t* data, std::uint64_t size, Package& package, std::string& error) {
    return parse_with_key(data, size, package, error, builtin_publisher_key());
}

bool parse_package(const std::uint8_t* data, std::uint64_t size, Package& package, std::string& error,
                   const PublisherKey& key) {
    return parse_with_key(data, size, package, error, key);
}

// Nothing is validated, so a result can still be refused by parse_package(), for instance with an
// empty file list. A signature in `manifest` is written as given, not computed.
std::vector<std::uint8_t> build_package(Manifest manifest, const std::vector<PackageFile>& files) {
    using vl::automation::json::number_value;
    using vl::automation::json::object_value;
    using vl::automation::json::text_value;

    manifest.files.clear();
    // Whatever list the caller passed is replaced, so sizes and hashes always come from the data
    // written below.
    for (const PackageFile& f : files) manifest.files.push_back({f.path, f.data.size(), sha256_hex(f.data)});

    Value root = object_value();
    auto& o = root.object;
    o["id"] = text_value(manifest.id);
    o["display_name"] = text_value(manifest.display_name);
    o["version"] = text_value(manifest.version);
    o["publisher"] = text_value(manifest.publisher);
    o["platform"] = text_value(manifest.platform);
    o["arch"] = text_value(manifest.arch);
    o["entrypoint"] = text_value(manifest.entrypoint);
    if (!manifest.signature.empty()) o["signature"] = text_value(manifest.signature);
    o["min_host_api"] = number_value(manifest.min_host_api);
    o["max_host_api"] = number_value(manifest.max_host_api);
    if (!manifest.license.empty()) o["license"] = text_value(manifest.license);
    if (!manifest.update_channel.empty()) o["update_channel"] = text_value(manifest.update_channel);
    if (!manifest.capabilities.empty()) {
        Value caps;
        caps.kind = Value::array_kind;
        for (const std::string& c : manifest.capabilities) caps.array.push_back(text_value(c));
        o["capabilities"] = std::move(caps);
    }
    Value list;
    list.kind = Value::array_kind;
    for (const Manifest::File& f : manifest.files) {
        Value entry = object_value();
        entry.object["path"] = text_value(f.path);
        entry.object["size"] = number_value(static_cast<double>(f.size));
        entry.object["sha256"] = text_value(f.sha256);
        list.array.push_back(std::move(entry));
    }
    o["files"] = std::move(list);
    const std::string text = Value::dump(root);

    // The 16 covers the manifest size and the file count, and each file adds 16 for its two sizes.
    // A 200-byte manifest and one 3-byte file "a.bin" make 9 + 16 + 200 + 16 + 5 + 3 = 249.
    std::uint64_t total = sizeof package_magic + 16 + text.size();
    for (const PackageFile& f : files) total += 16 + f.path.size() + f.data.size();
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(total));
    for (char c : package_magic) out.push_back(static_cast<std::uint8_t>(c));
    put_u64(out, text.size());
    out.insert(out.end(), text.begin(), text.end());
    put_u64(out, files.size());
    // Same order as the manifest's list, which the parser insists on.
    for (const PackageFile& f : files) {
        put_u64(out, f.path.size());
        out.insert(out.end(), f.path.begin(), f.path.end());
        put_u64(out, f.data.size());
        out.insert(out.end(), f.data.begin(), f.data.end());
    }
    return out;
}

}  // namespace vl::addons
