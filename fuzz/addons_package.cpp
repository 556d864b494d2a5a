// Add-on package reader on arbitrary bytes: never crashes, never reads past the input, never
// reserves memory for a size it has not seen bytes for, and what it accepts the writer writes
// again into a package it accepts with the same contents.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "addons/package.hpp"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
#define VL_WATCH_ALLOCATIONS 1
#endif
#endif

namespace {

#ifdef VL_WATCH_ALLOCATIONS
// The largest single allocation while the reader runs. A record or manifest that announces
// more bytes than follow must be refused before anything of its announced size is reserved.
volatile bool watching = false;
volatile std::size_t largest = 0;

void on_malloc(const volatile void*, std::size_t size) {
    if (watching && size > largest) largest = size;
}
void on_free(const volatile void*) {}

const bool hooks_installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
#endif

bool same_files(const vl::addons::Package& a, const vl::addons::Package& b) {
    if (a.files.size() != b.files.size()) return false;
    for (std::size_t i = 0; i < a.files.size(); ++i)
        if (a.files[i].path != b.files[i].path || a.files[i].data != b.files[i].data) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vl::addons;
    Package package;
    std::string error;
#ifdef VL_WATCH_ALLOCATIONS
    largest = 0;
    watching = true;
#endif
    const bool ok = parse_package(data, size, package, error);
#ifdef VL_WATCH_ALLOCATIONS
    watching = false;
    // The manifest's JSON tree may take some dozen bytes per byte of text; nothing else is
    // larger than the input.
    if (hooks_installed && largest > size + 8 * 1024 * 1024) std::abort();
#endif
    if (!ok) {
        if (error.empty()) std::abort();
        return 0;
    }
    const Manifest& m = package.manifest;
    if (package.files.size() != m.files.size() || m.files.empty() || m.files.size() > max_package_files) std::abort();
    for (std::size_t i = 0; i < m.files.size(); ++i) {
        if (package.files[i].path != m.files[i].path || package.files[i].data.size() != m.files[i].size) std::abort();
        if (!safe_relative_path(m.files[i].path)) std::abort();
    }
    if (!safe_package_identity(m.id, m.version) || package.verified != !m.signature.empty()) std::abort();
    if (package.verified) return 0;  // nothing here can sign a rewritten manifest

    // The writer spells numbers and escapes its own way, so its manifest may outgrow the limit.
    const std::vector<uint8_t> again = build_package(m, package.files);
    Package reread;
    if (!parse_package(again.data(), again.size(), reread, error)) {
        if (error != "Manifest size out of range" && error != "Package exceeds total size limit") std::abort();
        return 0;
    }
    const Manifest& r = reread.manifest;
    if (r.id != m.id || r.display_name != m.display_name || r.version != m.version || r.publisher != m.publisher ||
        r.platform != m.platform || r.arch != m.arch || r.entrypoint != m.entrypoint || r.license != m.license ||
        r.update_channel != m.update_channel || r.min_host_api != m.min_host_api ||
        r.max_host_api != m.max_host_api || r.capabilities != m.capabilities || !same_files(package, reread))
        std::abort();
    return 0;
}
