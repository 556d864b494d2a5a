/*
 * Tests the whole name, then each byte, then the last character, then the stem before the first
 * dot, refusing at the first rule broken.
 */
#include "util/plain_file_name.hpp"

#include <cctype>
#include <string>

namespace vl {

bool plain_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (const char c : name) {
        // Unsigned, because a negative char would count as below 0x20 and refuse non-ASCII UTF-8
        // names.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return false;
        if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) return false;
    }
    if (name.back() == '.' || name.back() == ' ') return false;
    // The device names are reserved whatever follows the first dot.
    std::string stem(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (char& c : stem) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return false;
    // Only a stem of exactly four characters matches, so COM1.txt is refused while COM0 and COM10
    // pass.
    if (stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '1' &&
        stem[3] <= '9')
        return false;
    return true;
}

}  // namespace vl
