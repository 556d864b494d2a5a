/*
 * Loads a sample file for a slot, joining the decoded data with the header record the caller
 * passes in. The preview slot also remembers its last sample and that sample's entry, so asking
 * for the same entry again applies the current header without opening the file. Other loads go
 * through the checks, the open and the decode each time. A failure returns nothing and leaves its
 * reason in the message.
 */
#include "browsers/sample_preview.hpp"

#include <fstream>
#include <new>
#include <vector>

#include "core/error.hpp"

namespace vl {

namespace {

constexpr std::size_t flags_at = 18;
constexpr std::size_t conversion_at = 46;
constexpr std::size_t pan_at = 47;

// Lowest byte first: 10 27 00 00 in hex gives 10000.
uint32_t get32(const std::array<uint8_t, 96>& r, std::size_t at) {
    return uint32_t(r[at]) | uint32_t(r[at + 1]) << 8 | uint32_t(r[at + 2]) << 16 | uint32_t(r[at + 3]) << 24;
}

// The header fields a load takes from the record: all but the data offset.
void take_header(SampleHeader& header, const std::array<uint8_t, 96>& record) {
    // Bytes 72 to 75 are skipped, so the target header keeps its own data offset.
    std::copy(record.begin(), record.begin() + 72, header.begin());
    std::copy(record.begin() + 76, record.begin() + 80, header.begin() + 76);
}

}  // namespace

std::optional<VlSample> SamplePreview::load(const std::filesystem::path& file, unsigned slot, unsigned entry,
                                            std::array<uint8_t, 96>& record, const std::array<uint8_t, 96>& listed,
                                            SampleImport::Channel channel, const std::function<void()>& before_read,
                                            const std::function<void()>& prepare,
                                            const std::function<SampleImport::Channel()>& ask_channel) {
    const bool preview = slot == preview_slot;
    VlSample result = preview ? sample : VlSample{default_sample_header(), false, {}, 0};
    std::ifstream in;
    std::optional<VlSample> decoded;

    // A preview shows the listed data bits, conversion and pan again; the loop
    // and sustain switches (bits 4..7) are the user's and stay as edited.
    auto listed_back = [&] {
        // With 31 hex in the record and 05 listed, the result is 35: the high half is the user's,
        // the low half the listing's.
        record[flags_at] = uint8_t((record[flags_at] & 0xF0) | (listed[flags_at] & 0x0F));
        record[conversion_at] = listed[conversion_at];
        record[pan_at] = listed[pan_at];
    };

    SampleLoad::Actions a;
    // Calling an empty function object throws, so absent callbacks become ones that do nothing.
    a.prepare = prepare ? prepare : [] {};
    a.finished = [] {};
    a.before_read = before_read ? before_read : [] {};
    a.close = [&in] { in.close(); };
    a.preview_moved = [] {};
    a.at_data = [](unsigned) {};
    a.loaded = [](unsigned) {};
    a.open = [&] {
        // Opening at the end lets the decode step take the file size from the read position.
        in.open(file, std::ios::binary | std::ios::ate);
        return in.is_open();
    };
    a.decode = [&] {
        // The importer gets this untouched copy, while the record itself is changed to describe
        // the decoded data: bits 2 and 3 cleared, conversion 1.
        const std::array<uint8_t, 96> kept = record;
        record[flags_at] &= uint8_t(~0x0C);
        record[conversion_at] = 1;
        try {
            // Asked once the file is open; an exception from the question ends the load like a
            // decoding error.
            if (ask_channel) channel = ask_channel();
            const std::streamoff size = in.tellg();
            if (size < 0 || uint64_t(size) > file_limit) throw CoreError("Sample file exceeds memory limit");
            std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
            in.seekg(0);
            if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) throw CoreError("Cannot read sample file");
            decoded = SampleImport::load(bytes, kept, channel);
            return true;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& e) {
            message = e.what();
        }
        // Nothing was loaded: the record is as the caller gave it, so that the
        // page's change check sees no edit.
        record[flags_at] = kept[flags_at];
        record[conversion_at] = kept[conversion_at];
        record[pan_at] = kept[pan_at];
        return false;
    };

    message.clear();
    a.prepare();

    // The order matters: the header takes the edited record first, and only then does the record
    // go back to the listed values.
    if (preview && entry == index) {
        take_header(result.header, record);
        listed_back();
        a.finished();
        sample = result;
        return result;
    }

    // Refused before the file is opened, so the remembered preview stays valid.
    if (get32(record, 48) == 0 || !(record[flags_at] & 1)) {
        a.finished();
        message = "Sample has no PCM data";
        return std::nullopt;
    }

    a.before_read();
    if (!a.open()) {
        message = "Cannot open sample file";
        a.finished();
        return std::nullopt;
    }
    a.at_data(get32(record, 72));
    const bool ok = a.decode();
    a.close();
    if (!ok) {
        // Forgets the remembered entry, even when the failed load was for another slot, so the
        // next preview reads its file again.
        index = none;
        a.finished();
        if (message.empty()) message = "Sample has no PCM data";
        return std::nullopt;
    }

    // Must come before the listed values return to the record, or the header would describe the
    // file's data format instead of the decoded one.
    take_header(decoded->header, record);
    if (preview) {
        listed_back();
        if (entry != index) {
            // The index names the entry whose data the stored sample holds; both change together
            // here and at the end.
            index = entry;
            a.preview_moved();
        }
    }
    a.loaded(slot + 1);
    a.finished();
    if (preview) sample = *decoded;
    return decoded;
}

}  // namespace vl
