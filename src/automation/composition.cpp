/*
 * Carries out the composition methods, which list sample folders, start a song, import samples and
 * instruments, set the order list and save. Composition::run picks a handler by method name; the
 * handler reads its JSON parameters through the checked readers and reports failure by throwing.
 * Handlers that place samples or instruments look for a free slot first, build the new vectors
 * aside and move them into the song at the end, then call refresh so the editor follows. Paths and
 * names cross between UTF-8 in JSON and UTF-16 in file paths through the two strict converters
 * here.
 */
#include "automation/composition.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <system_error>

#include "core/error.hpp"
#include "editor/pattern_editor.hpp"
#include "song/instrument_file.hpp"
#include "song/sample_file.hpp"

namespace vl::automation {
namespace {

namespace fs = std::filesystem;
using json::Value;
using json::number_value;
using json::bool_value;
using json::text_value;

constexpr std::size_t max_examined = 10000;
constexpr uint64_t max_import_bytes = 64ull * 1024 * 1024;
// Slots are counted 0..98 in the vectors but 1..99 in patterns, note maps and results, where 0
// means none; hence the many "slot + 1".
constexpr uint32_t slot_count = 99;
constexpr uint8_t instrument_mode_bit = 4;

// Both converters report bad text here, as a filesystem_error and not a CoreError.
[[noreturn]] void conversion_failure() {
    throw fs::filesystem_error("Cannot convert character sequence",
                               std::make_error_code(std::errc::illegal_byte_sequence));
}

// Strict UTF-8 to UTF-16: overlong forms, surrogates and values past
// U+10FFFF are refused as the platform's converter refuses them.
std::u16string utf16(const std::string& text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b0 = static_cast<uint8_t>(text[i]);
        uint32_t cp = 0;
        std::size_t n = 0;
        // The lead byte gives the length and the first bits. 0x80..0xC1 and 0xF5..0xFF match no
        // branch: they are continuation bytes, leads of overlong two-byte forms, or leads of
        // values past U+10FFFF.
        if (b0 < 0x80) cp = b0, n = 1;
        else if (b0 >= 0xC2 && b0 <= 0xDF) cp = b0 & 0x1F, n = 2;
        else if (b0 >= 0xE0 && b0 <= 0xEF) cp = b0 & 0x0F, n = 3;
        else if (b0 >= 0xF0 && b0 <= 0xF4) cp = b0 & 0x07, n = 4;
        else conversion_failure();
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        if (i + n > text.size()) conversion_failure();
        for (std::size_t k = 1; k < n; ++k) {
            const auto b = static_cast<uint8_t>(text[i + k]);
            if ((b & 0xC0) != 0x80) conversion_failure();
            // Each continuation byte adds six bits: C3 A9 starts as 0x03 and becomes 0x03 << 6 |
            // 0x29 = 0xE9.
            cp = cp << 6 | (b & 0x3F);
        }
        // The lead byte alone cannot rule these out: E0 80 80 decodes to 0, an overlong form, and
        // ED A0 80 to 0xD800, a surrogate.
        if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
            conversion_failure();
        if (cp >= 0x10000) {
            // Splits the 20 bits left into a pair: U+1F3B5 leaves 0xF3B5, whose upper ten bits
            // 0x3C give D83C and lower ten 0x3B5 give DFB5.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += n;
    }
    return out;
}

// UTF-16 to UTF-8; an unpaired surrogate cannot be converted.
std::string utf8(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) conversion_failure();
            // The reverse of the split in utf16: D83C DFB5 gives 0x10000 + 0xF000 + 0x3B5 =
            // 0x1F3B5. The ++i consumes the second half, so a low surrogate met by the loop itself
            // has no partner and is refused below.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            conversion_failure();
        }
        // Picks the shortest form for each value, which is the only form utf16 accepts back.
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | cp >> 6));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | cp >> 12));
            out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | cp >> 18));
            out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// Bytes from 0x80 up stay as they are, so UTF-8 text remains valid and letters outside ASCII
// compare by exact case.
std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool separator(char16_t c) { return c == u'\\' || c == u'/'; }

// The last element of a host path, read as Windows reads it.
std::u16string file_name(const std::u16string& text) {
    // Text that ends in a separator yields an empty name, and so no extension either.
    std::size_t at = text.size();
    while (at > 0 && !separator(text[at - 1])) --at;
    return text.substr(at);
}

// From the last "." on; none for "." and "..", and none for a name whose only
// dot is its first byte.
std::u16string extension(const std::u16string& name) {
    if (name == u"." || name == u"..") return {};
    const std::size_t dot = name.rfind(u'.');
    if (dot == std::u16string::npos || dot == 0) return {};
    return name.substr(dot);
}

// Goes through UTF-16 because on Windows a path built from a narrow string is read in the active
// code page, not as UTF-8.
fs::path host_path(const std::string& text) { return fs::path(utf16(text)); }




// Null both for a missing key and for params that are not an object. The pointer leads into params
// and lasts no longer than they do.
const Value* member(const Value& params, const char* key) {
    if (params.kind != Value::object_kind) return nullptr;
    const auto it = params.object.find(key);
    return it == params.object.end() ? nullptr : &it->second;
}

// Only a JSON true counts; the number 1 or the text "true" reads as false.
bool is_true(const Value& params, const char* key) {
    const Value* v = member(params, key);
    return v && v->kind == Value::boolean_kind && v->boolean;
}

bool instrument_mode(const VlSong& song) { return (song.header[44] & instrument_mode_bit) != 0; }

// The editor's machine and state follow a song changed behind its back.
void refresh(PatternEditor& editor, const VlSong& song) {
    editor.copy_song_headers();
    editor.modified = true;
    editor.set(pe::ds::song_changed, 1, 8);
    // Reads back header bytes that new_song fills in, so the header must be final before refresh
    // is called.
    editor.speed = song.header[50];
    editor.global_volume = song.header[48];
}

// Filters and sorts everything found before cutting out the page, so total counts all matches and
// offsets keep their meaning from one page to the next while the folder stays the same.
Value library_list(const Value& params, const Disk& disk) {
    const fs::path directory = Composition::path(params, "directory");
    // Composition::path has already thrown unless this member is a non-empty string, so the
    // pointer needs no check.
    const std::string folder = member(params, "directory")->string;
    if (!disk.is_directory(directory)) throw CoreError("Directory not found");
    const uint32_t offset = Composition::number(params, "offset", 0, 0, 100000);
    const uint32_t limit = Composition::number(params, "limit", 100, 1, 256);
    const Value* query_member = member(params, "query");
    const std::string query = query_member ? lower_ascii(query_member->as_string()) : std::string();

    bool truncated = false;
    const std::vector<DiskEntry> entries = disk.list(directory, max_examined, truncated);
    struct Item {
        std::u16string name;
        bool directory;
    };
    std::vector<Item> items;
    // Folders are listed whatever the query says; it narrows files only, by a substring match that
    // ignores ASCII case.
    for (const DiskEntry& e : entries) {
        if (e.directory) {
            items.push_back({e.name.u16string(), true});
        } else if (e.regular && Composition::supported(e.name)) {
            std::u16string name = e.name.u16string();
            if (lower_ascii(utf8(name)).find(query) != std::string::npos) items.push_back({std::move(name), false});
        }
    }
    // Windows orders names by their UTF-16 code units, whatever this machine does.
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.name < b.name; });

    const std::size_t total = items.size();
    // Keeps the folder as the caller spelled it: "C:\kits" gets a backslash and "C:\" does not, so
    // each entry's path can be sent back as a parameter.
    const std::string prefix =
        folder + (!folder.empty() && (folder.back() == '\\' || folder.back() == '/') ? "" : "\\");
    Value page;
    page.kind = Value::array_kind;
    // An offset at or past the total gives an empty page, not an error.
    for (std::size_t i = offset; i < total && i < std::size_t{offset} + limit; ++i) {
        const std::string text = prefix + utf8(items[i].name);
        Value entry;
        entry.kind = Value::object_kind;
        entry.object["path"] = text_value(text);
        entry.object["directory"] = bool_value(items[i].directory);
        // Sizes are asked for only on this page, not for the whole folder.
        if (!items[i].directory) entry.object["bytes"] = number_value(static_cast<double>(disk.size(host_path(text))));
        page.array.push_back(std::move(entry));
    }
    Value result;
    result.kind = Value::object_kind;
    result.object["entries"] = std::move(page);
    result.object["total"] = number_value(static_cast<double>(total));
    result.object["truncated"] = bool_value(truncated);
    // With 250 items and a limit of 100, offsets 0 and 100 lead on to 100 and 200; from 200 the
    // next would be 300, so -1 marks the end.
    const std::size_t next = std::size_t{offset} + limit;
    result.object["next_offset"] = number_value(next < total ? static_cast<double>(next) : -1.0);
    return result;
}

Value new_song(PatternEditor& editor, const Value& params) {
    const std::string title = Composition::string(params, "title");
    // Counts UTF-8 bytes, not characters, because the title is copied into a fixed header field
    // below.
    if (title.size() > max_title_length) throw CoreError("VL title must fit 26 bytes");
    const uint32_t speed = Composition::number(params, "speed", 6, 1, 255);
    const uint32_t tempo = Composition::number(params, "tempo", 125, 32, 255);
    // Title, speed and tempo have passed by now, so a bad value cannot cost the user the current
    // song.
    if (editor.modified && !is_true(params, "discard_current"))
        throw CoreError("Save current edits first or explicitly set discard_current");
    editor.new_song({true, true, true, true});
    // Fetched after editor.new_song, since a pointer taken earlier could still hold the former
    // song.
    const std::shared_ptr<VlSong> song = editor.song;
    song->title = title;
    // The title is kept twice, as a string and in the header from byte 4, and both must agree.
    std::copy(title.begin(), title.end(), song->header.begin() + 4);
    song->header[50] = static_cast<uint8_t>(speed);
    song->header[51] = static_cast<uint8_t>(tempo);
    if (is_true(params, "instrument_mode"))
        song->header[44] |= instrument_mode_bit;
    else
        song->header[44] &= static_cast<uint8_t>(~instrument_mode_bit);
    editor.set_order(0, 0);
    refresh(editor, *song);
    Value result;
    result.kind = Value::object_kind;
    result.object["created"] = bool_value(true);
    return result;
}

Value import_sample(PatternEditor& editor, VlSong& song, const Value& params, const std::vector<uint8_t>& bytes,
                    const std::u16string& file) {
    VlSample sample = SampleFile::load(bytes);
    // Turned away before a slot is sought, so a file without sound changes nothing in the song.
    if (sample.pcm.empty()) throw CoreError("Sample contains no PCM");
    const std::u16string name_16 = file_name(file);
    // Without a name parameter the file name less its extension is used: "C:\kits\kick.wav" gives
    // "kick".
    const std::string name = member(params, "name") ? Composition::string(params, "name")
                                                     : utf8(name_16.substr(0, name_16.size() - extension(name_16).size()));
    // Clears all 26 name bytes, 20..45, so a shorter name leaves nothing of the file's own behind;
    // a longer one is cut at 26 bytes.
    std::fill(sample.header.begin() + 20, sample.header.begin() + 46, uint8_t{0});
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 26), sample.header.begin() + 20);
    const uint32_t slot = Composition::free_sample(song);
    std::vector<VlSample> samples = song.samples;
    if (samples.size() < slot + 1) samples.resize(slot + 1, empty_sample());
    // Taken before the move below, which leaves sample without its PCM.
    const auto frames = static_cast<double>(sample.pcm.size());
    samples[slot] = std::move(sample);
    song.samples = std::move(samples);
    // Counted where song.samples is replaced, here and in import_instrument; instrument_create
    // touches no samples and leaves it alone.
    ++song.frame_edits;
    refresh(editor, song);
    Value result;
    result.kind = Value::object_kind;
    result.object["sample"] = number_value(slot + 1);
    result.object["frames"] = number_value(frames);
    return result;
}

Value import_instrument(PatternEditor& editor, VlSong& song, const std::vector<uint8_t>& bytes) {
    if (!instrument_mode(song))
        throw CoreError(
            "VLI import requires instrument mode; use an instrument-mode module to preserve note maps and envelopes.");
    InstrumentFile file = InstrumentFile::load(bytes);
    // Worked on a copy: a missing slot or a bad embedded sample leaves the song untouched.
    VlSong copy = song;
    const uint32_t slot = Composition::free_instrument(copy);
    // Indexed by the file's sample number, holding the song's. If the free slots are 2 and 3, two
    // samples give {0, 3, 4}, and a note that named sample 2 then names 4.
    std::vector<uint32_t> mapping(file.samples.size() + 1, 0);
    Value placed;
    placed.kind = Value::array_kind;
    for (std::size_t k = 1; k <= file.samples.size(); ++k) {
        const uint32_t target = Composition::free_sample(copy);
        if (copy.samples.size() < target + 1) copy.samples.resize(target + 1, empty_sample());
        // This check also keeps the samples apart: stored PCM is what makes free_sample pass over
        // the slot on the next turn.
        if (file.samples[k - 1].pcm.empty()) throw CoreError("VLI contains an empty embedded sample");
        copy.samples[target] = file.samples[k - 1];
        mapping[k] = target + 1;
        placed.array.push_back(number_value(target + 1));
    }
    InstrumentRecord record = file.instrument;
    bool mapped = false;
    for (unsigned n = 0; n < 120; ++n) {
        // Byte 65 + 2n holds the sample number for note n, up to byte 303 for note 119. A number
        // beyond the file's samples becomes 0, no sample.
        uint8_t& s = record[65 + 2 * n];
        s = s < mapping.size() ? static_cast<uint8_t>(mapping[s]) : 0;
        mapped = mapped || s != 0;
    }
    if (!mapped) throw CoreError("VLI has no mapped sample");
    if (copy.instruments.size() < slot + 1) copy.instruments.resize(slot + 1, default_instrument_record());
    copy.instruments[slot] = record;
    // All checks lie behind this point, and moving the vectors cannot throw, so the song receives
    // samples and instruments together.
    song.samples = std::move(copy.samples);
    ++song.frame_edits;
    song.instruments = std::move(copy.instruments);
    refresh(editor, song);
    Value result;
    result.kind = Value::object_kind;
    result.object["instrument"] = number_value(slot + 1);
    result.object["samples"] = std::move(placed);
    result.object["format"] = text_value("VLI");
    return result;
}

Value sample_import(PatternEditor& editor, VlSong& song, const Value& params, const Disk& disk) {
    const fs::path file = Composition::path(params, "path");
    if (!Composition::supported(file)) throw CoreError("Use WAV, VLS, S3I or VLI");
    // Asked before reading, so an oversized file is never loaded; exactly 64 MiB still passes.
    const uint64_t size = disk.size(file);
    if (size == 0 || size > max_import_bytes) throw CoreError("Sample file must be 1..64 MiB");
    std::vector<uint8_t> bytes;
    if (!disk.read(file, bytes)) throw CoreError("Cannot read sample file");
    const std::u16string text = file.u16string();
    // The extension alone chooses the loader. An instrument file takes no params, so a name
    // parameter has no effect on it.
    if (lower_ascii(utf8(extension(file_name(text)))) == ".vli") return import_instrument(editor, song, bytes);
    return import_sample(editor, song, params, bytes, text);
}

Value instrument_create(PatternEditor& editor, VlSong& song, const Value& params) {
    if (!instrument_mode(song)) throw CoreError("Song uses sample mode; create an instrument-mode song first");
    // The fallback 0 lies below the minimum, which makes the parameter required: leaving it out
    // throws "sample out of range".
    const uint32_t n = Composition::number(params, "sample", 0, 1, 99);
    // The size test must come first, as it keeps n - 1 inside the vector.
    if (n > song.samples.size() || song.samples[n - 1].pcm.empty()) throw CoreError("Sample is empty");
    const uint32_t slot = Composition::free_instrument(song);
    InstrumentRecord record = default_instrument_record();
    // Carries the sample's name, header bytes 20..45, over to bytes 32..57 of the record.
    std::copy_n(song.samples[n - 1].header.begin() + 20, 26, record.begin() + 32);
    // Points all 120 notes at the one sample and leaves the other byte of each pair as the default
    // record has it.
    for (unsigned note = 0; note < 120; ++note) record[65 + 2 * note] = static_cast<uint8_t>(n);
    std::vector<InstrumentRecord> instruments = song.instruments;
    if (instruments.size() < slot + 1) instruments.resize(slot + 1, default_instrument_record());
    instruments[slot] = record;
    song.instruments = std::move(instruments);
    refresh(editor, song);
    Value result;
    result.kind = Value::object_kind;
    result.object["instrument"] = number_value(slot + 1);
    return result;
}

Value song_arrange(PatternEditor& editor, const Value& params) {
    const Value* orders = member(params, "orders");
    if (!orders || orders->kind != Value::array_kind || orders->array.empty() || orders->array.size() > 255)
        throw CoreError("orders must contain 1..255 pattern indices");
    // The whole list is checked before the first set_order, so a bad entry cannot leave the order
    // half rewritten. Repeated patterns are allowed.
    for (const Value& v : orders->array)
        if (v.kind != Value::number_kind || !std::isfinite(v.number) || v.number < 0 || v.number > 199 ||
            v.number != std::floor(v.number))
            throw CoreError("Pattern index must be 0..199");
    const std::size_t n = orders->array.size();
    // Positions behind the list get 255, so nothing remains of a longer earlier one: {3, 3, 5}
    // fills 0..2 and 255 follows from 3 on.
    for (std::size_t i = 0; i < max_orders; ++i)
        editor.set_order(static_cast<uint32_t>(i), i < n ? static_cast<uint32_t>(orders->array[i].number) : 255);
    Value result;
    result.kind = Value::object_kind;
    result.object["orders"] = number_value(static_cast<double>(n));
    return result;
}

Value song_save(const VlSong& song, const Value& params, const Disk& disk) {
    const fs::path destination = Composition::path(params, "destination");
    const std::string text = member(params, "destination")->string;
    const std::u16string wide = destination.u16string();
    // "SONG.VL" passes because case is folded; a file named just ".vl" does not, since a leading
    // dot starts no extension.
    if (lower_ascii(utf8(extension(file_name(wide)))) != ".vl") throw CoreError("Destination must end in .vl");
    std::u16string parent = wide.substr(0, wide.size() - file_name(wide).size());
    // "C:\x.vl" lies in the root "C:\"; any other folder is named without its last separator.
    if (parent.size() > 1 && separator(parent.back()) && parent[parent.size() - 2] != u':') parent.pop_back();
    if (parent.empty() || !disk.is_directory(fs::path(parent))) throw CoreError("Destination folder does not exist");
    disk.save_new(destination, save_vl(song));
    Value result;
    result.kind = Value::object_kind;
    result.object["destination"] = text_value(text);
    result.object["saved"] = bool_value(true);
    return result;
}

}  // namespace

// Also fills the gap when a sample vector has to grow to reach a slot.
VlSample empty_sample() {
    VlSample s;
    s.header = default_sample_header();
    return s;
}

Value Composition::run(PatternEditor& editor, const std::string& method, const Value& params) {
    return run(editor, method, params, host_disk());
}

Value Composition::run(PatternEditor& editor, const std::string& method, const Value& params, const Disk& disk) {
    // Handled before the song check, so folders can be browsed with no document open.
    if (method == "library.list") return library_list(params, disk);
    if (!editor.song) throw CoreError("No document is open");
    editor.flush();
    // Taken after the flush and held as a shared pointer, so the song outlives the handler that
    // works on it.
    const std::shared_ptr<VlSong> song = editor.song;
    // Gets the editor and not the song, because it replaces the song.
    if (method == "song.new") return new_song(editor, params);
    if (method == "sample.import") return sample_import(editor, *song, params, disk);
    if (method == "instrument.create") return instrument_create(editor, *song, params);
    if (method == "song.arrange") return song_arrange(editor, params);
    if (method == "song.save") return song_save(*song, params, disk);
    throw CoreError("Unknown composition method");
}

// An empty string counts as missing, and so does a value of another type.
std::string Composition::string(const Value& params, const char* key) {
    const Value* v = member(params, key);
    if (!v || v->kind != Value::string_kind || v->string.empty()) throw CoreError(std::string(key) + " is required");
    return v->string;
}

uint32_t Composition::number(const Value& params, const char* key, uint32_t fallback, uint32_t minimum,
                             uint32_t maximum) {
    uint32_t value = fallback;
    if (const Value* v = member(params, key)) {
        const bool whole = v->kind == Value::number_kind && std::isfinite(v->number) && v->number >= 0 &&
                           v->number <= 4294967295.0 && v->number == std::floor(v->number);
        // A negative, fractional or non-numeric value becomes the largest uint32_t, which fails
        // the range check as long as the caller's maximum is lower; the fallback is used only when
        // the key is absent.
        value = whole ? static_cast<uint32_t>(v->number) : 4294967295u;
    }
    if (value < minimum || value > maximum) throw CoreError(std::string(key) + " out of range");
    return value;
}

fs::path Composition::path(const Value& params, const char* key) {
    const Value* v = member(params, key);
    if (!v || v->kind != Value::string_kind || v->string.empty()) throw CoreError(std::string(key) + " is required");
    // Converted before the check below, so malformed UTF-8 is reported as a conversion failure and
    // not as a relative path.
    std::u16string wide = utf16(v->string);
    if (!windows_absolute(v->string))
        throw CoreError(std::string(key) + ": use an absolute host path (Windows drive or UNC share on Windows): " +
                        v->string);
    return fs::path(std::move(wide));
}

// Judges the text alone, by Windows rules on every platform, and never asks the disk. The
// parameter is a copy because it is rewritten along the way.
bool Composition::windows_absolute(std::string text) {
    // System calls that take C strings would end the path at an embedded NUL and open something
    // other than what was checked.
    if (text.find('\0') != std::string::npos) return false;
    std::replace(text.begin(), text.end(), '/', '\\');
    // Strips the long-path prefix so one set of rules serves both spellings: "\\?\UNC\srv\kits"
    // becomes "UNC\srv\kits" and then "\\srv\kits".
    if (text.rfind("\\\\?\\", 0) == 0) {
        text.erase(0, 4);
        if (text.size() > 3 && lower_ascii(text.substr(0, 4)) == "unc\\") text.replace(0, 4, "\\\\");
    }
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // The backslash is required, since "C:kick.wav" is relative to the current folder of drive C.
    if (text.size() >= 3 && letter(text[0]) && text[1] == ':' && text[2] == '\\') return true;
    if (text.rfind("\\\\", 0) != 0) return false;
    const std::size_t split = text.find('\\', 2);
    if (split == std::string::npos) return false;
    const std::string server = text.substr(2, split - 2);
    const std::size_t end = text.find('\\', split + 1);
    // The share runs to the next backslash or the end of the text: "\\srv\kits\a.wav" gives
    // "kits", while "\\srv\" gives an empty share and is refused.
    const std::string share = text.substr(split + 1, end == std::string::npos ? std::string::npos : end - split - 1);
    return !server.empty() && server != "." && server != ".." && server != "?" && !share.empty() && share != "." &&
           share != "..";
}

// Looks at the name only, ignoring ASCII case; whether the contents fit shows when a loader reads
// them.
bool Composition::supported(const fs::path& file) {
    const std::string ext = lower_ascii(utf8(extension(file_name(file.u16string()))));
    return ext == ".wav" || ext == ".vls" || ext == ".s3i" || ext == ".vli";
}

// Returns the lowest zero-based slot that nothing refers to and that holds nothing. It may lie
// past the end of song.samples, so callers must grow the vector before storing.
uint32_t Composition::free_sample(const VlSong& song) {
    std::array<bool, 256> referenced{};
    // Note maps count in sample mode too, so a sample named by any instrument keeps its slot.
    for (const InstrumentRecord& r : song.instruments)
        for (unsigned n = 0; n < 120; ++n) referenced[r[65 + 2 * n]] = true;
    // In sample mode the pattern's instrument column names samples.
    if (!instrument_mode(song))
        for (const VlPattern& p : song.patterns)
            for (const PatternCell& c : p.cells) referenced[c[1]] = true;
    for (uint32_t i = 0; i < slot_count; ++i) {
        // References are numbered from 1, so slot 0 is looked up at 1 and slot 98 at 99; entry 0,
        // "no sample", is never consulted.
        if (referenced[i + 1]) continue;
        if (i >= song.samples.size()) return i;
        const VlSample& s = song.samples[i];
        const bool blank_name = std::all_of(s.header.begin() + 20, s.header.begin() + 46,
                                            [](uint8_t b) { return b == 0 || b == ' '; });
        // A slot without PCM still counts as taken if its name has anything but zeros and spaces.
        if (s.pcm.empty() && (s.header[18] & 1) == 0 && blank_name) return i;
    }
    throw CoreError("No unused sample slot; existing samples and references preserved");
}

uint32_t Composition::free_instrument(const VlSong& song) {
    std::array<bool, 256> referenced{};
    // In sample mode the column names samples, so pattern cells say nothing about instruments and
    // are left out.
    if (instrument_mode(song))
        for (const VlPattern& p : song.patterns)
            for (const PatternCell& c : p.cells) referenced[c[1]] = true;
    const InstrumentRecord blank = default_instrument_record();
    for (uint32_t i = 0; i < slot_count; ++i) {
        if (referenced[i + 1]) continue;
        // Free means past the end or equal to the default record in every byte, so an instrument
        // with only a name changed is kept.
        if (i >= song.instruments.size() || song.instruments[i] == blank) return i;
    }
    throw CoreError("No unused instrument slot");
}

}  // namespace vl::automation
