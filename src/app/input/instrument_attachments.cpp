#include "app/input/instrument_attachments.hpp"

#include <memory>

namespace vl {

void attach_instrument_pages(RoadShell& s, InstrumentAttachParts parts) {
    auto shared = std::make_shared<InstrumentAttachParts>(std::move(parts));
    const auto with = [shared](auto&& f) {
        PageContext c = shared->context();
        InstrumentPageParts p{shared->audition, shared->play_channel, shared->hooks};
        return f(c, p);
    };
    s.pages.instrument_packet = [with](const KeyPacket& k) {
        return with([&](PageContext& c, InstrumentPageParts&) { return instrument_packet(c, k.packet, k.character); });
    };
    s.pages.instrument_key = [with](const KeyPacket& k) {
        return with([&](PageContext& c, InstrumentPageParts& p) {
            return instrument_key(c, p, k.packet & 0xFF, k.character, k.packet & keys::any_ctrl,
                                  k.packet & keys::any_alt, k.packet & keys::any_shift);
        });
    };
    s.pages.instrument_release = [with](uint32_t scan) {
        with([&](PageContext& c, InstrumentPageParts& p) {
            InstrumentAudition::release(c, p, scan);
            return true;
        });
    };
    s.commands.instrument_list = [with] {
        with([](PageContext& c, InstrumentPageParts&) {
            show_instruments(c);
            return true;
        });
    };
}

}  // namespace vl
