/*
 * Converts the desktop settings to and from their text form and moves that text to and from disk.
 * The text is positional: a header, three folders, the audio line, then named values, and decode
 * walks it in the order encode writes it. Older versions end earlier, and whatever they lack keeps
 * its default. Loading falls back to defaults, while an exception during saving comes back as
 * text.
 */
#include "app/config/config_desktop.hpp"

#include <fstream>
#include <iomanip>
#include <sstream>
#include <vector>

#include "song/vl_song.hpp"

namespace vl {
namespace {

// The named values after the audio line, in file order, with the version
// that introduced each.
struct NamedValue {
    const char* word;
    int first_version;
    int maximum;
};

// The position here is also the case number in take_named and the order of encode's lines.
// first_version must not decrease down the table, because decode stops at the first entry newer
// than the text.
constexpr NamedValue named_values[] = {
    {"output_protection", 2, 1}, {"automation_enabled", 2, 1},    {"modern_ui", 4, 1}, {"boundary_declick", 5, 1},
    {"interpolation", 6, 3},     {"hold_channel_overload", 7, 1}, {"crt_enabled", 8, 1}, {"crt_preset", 8, 1},
};

void take_named(DesktopSettings& s, size_t index, int value) {
    switch (index) {
    case 0: s.output_protection = value != 0; break;
    case 1: s.automation_enabled = value != 0; break;
    case 2: s.modern_ui = value != 0; break;
    case 3: s.boundary_declick = value != 0; break;
    case 4: s.interpolation = value; break;
    case 5: s.hold_channel_overload = value != 0; break;
    case 6: s.crt_enabled = value != 0; break;
    case 7: s.crt_preset = value; break;
    default: break;
    }
}

}  // namespace

DesktopSettings DesktopSettings::decode(std::string_view text) {
    DesktopSettings s;
    std::istringstream in{std::string(text)};
    std::string header;
    int version = 0, adaptive = 0, zoom = 0;
    if (!(in >> header >> version >> adaptive >> zoom)) return s;
    if (header != "VLDESKTOP" || version < 1 || version > 8 || adaptive < 0 || adaptive > 1 || zoom < 0 || zoom > 4) {
        return s;
    }
    // Folders are gathered apart, so a failure at the third one still returns untouched defaults,
    // layout and zoom included.
    std::array<std::string, 3> folders;
    for (auto& f : folders) {
        if (!(in >> std::quoted(f))) return s;
    }
    s.adaptive_layout = adaptive != 0;
    s.interface_zoom = zoom;
    s.remembered_folders = folders;
    if (version == 1) return s;

    std::string backend, device;
    unsigned long long frames = 0;
    if (!(in >> std::quoted(backend) >> std::quoted(device) >> frames)) return s;
    // An unknown backend keeps the default, but the device and buffer size beside it are still
    // taken.
    if (backend == "wasapi" || backend == "waveout" || backend == "asio") s.audio_backend = backend;
    s.audio_device = device;
    // 65536 is kept, while 70000 becomes 0, the backend's default.
    s.buffer_frames = frames < 65537 ? uint32_t(frames) : 0;

    for (size_t i = 0; i < std::size(named_values); ++i) {
        const NamedValue& nv = named_values[i];
        // A version 5 text supplies the first four values and stops here at interpolation.
        if (version < nv.first_version) break;
        std::string word;
        int value = 0;
        if (!(in >> word >> value)) break;
        // A wrong word or an out-of-range number loses only its own pair: "interpolation 7" leaves
        // 1 in place and reading goes on with hold_channel_overload. A value that is not a number
        // ends the loop above.
        if (word != nv.word || value < 0 || value > nv.maximum) continue;
        take_named(s, i, value);
    }
    return s;
}

std::string DesktopSettings::encode() const {
    std::ostringstream out;
    out << "VLDESKTOP 8\n";
    out << (adaptive_layout ? 1 : 0) << ' ' << interface_zoom << '\n';
    for (const auto& f : remembered_folders) out << std::quoted(f) << '\n';
    out << std::quoted(audio_backend) << ' ' << std::quoted(audio_device) << ' ' << buffer_frames << '\n';
    out << "output_protection " << (output_protection ? 1 : 0) << '\n';
    out << "automation_enabled " << (automation_enabled ? 1 : 0) << '\n';
    out << "modern_ui " << (modern_ui ? 1 : 0) << '\n';
    out << "boundary_declick " << (boundary_declick ? 1 : 0) << '\n';
    out << "interpolation " << interpolation << '\n';
    out << "hold_channel_overload " << (hold_channel_overload ? 1 : 0) << '\n';
    out << "crt_enabled " << (crt_enabled ? 1 : 0) << '\n';
    out << "crt_preset " << crt_preset << '\n';
    return out.str();
}

DesktopSettings load_desktop_settings(const std::filesystem::path& path) {
    // Opening at the end makes tellg give the size before anything is read.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const std::streamoff end = in.tellg();
    // A huge file is not taken into memory: start-up goes on with the defaults.
    if (end < 0 || uintmax_t(end) > desktop_settings_size_limit) return {};
    std::string text(size_t(end), '\0');
    in.seekg(0);
    in.read(text.data(), std::streamsize(text.size()));
    // If the read delivers fewer bytes than the measured size, the unread zero bytes are cut off.
    text.resize(size_t(in.gcount()));
    return DesktopSettings::decode(text);
}

std::optional<std::string> save_desktop_settings(const std::filesystem::path& path, const DesktopSettings& settings) {
    if (path.empty()) return std::nullopt;
    try {
        const std::string text = settings.encode();
        save_binary_file(path, std::vector<uint8_t>(text.begin(), text.end()), true);
    } catch (const std::exception& e) {
        return std::string("Desktop settings: ") + e.what();
    }
    return std::nullopt;
}

}  // namespace vl
