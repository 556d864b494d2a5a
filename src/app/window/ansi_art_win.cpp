// The NFO viewer's portrait: RCDATA 202 of the program, parsed on first use.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "app/window/ansi_art.hpp"

namespace vl {

std::shared_ptr<const AnsiArt> portrait_art() {
    // The initialiser of a static local runs once, even with concurrent first calls. A null result
    // is kept as well, so a failed lookup is not repeated.
    static const std::shared_ptr<const AnsiArt> portrait = []() -> std::shared_ptr<const AnsiArt> {
        HMODULE self = GetModuleHandleW(nullptr);
        HRSRC found = FindResourceW(self, MAKEINTRESOURCEW(202), MAKEINTRESOURCEW(10));  // RT_RCDATA
        if (!found) return nullptr;
        HGLOBAL loaded = LoadResource(self, found);
        const void* bytes = loaded ? LockResource(loaded) : nullptr;
        const DWORD size = SizeofResource(self, found);
        if (!bytes) return nullptr;
        // Resource data carries no terminator, so the string is built from pointer and size.
        return std::make_shared<const AnsiArt>(
            parse_ansi_art(std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size))));
    }();
    return portrait;
}

}  // namespace vl
