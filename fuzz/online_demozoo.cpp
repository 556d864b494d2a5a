// The Demozoo answer parsers and the key check's body rule on arbitrary
// bodies: a refusal leaves the output as it was; an accepted answer holds
// only whole ids, API next links and safe download links.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "online/demozoo_client.hpp"

namespace {

namespace oc = vl::online_catalog;
namespace dz = vl::online_catalog::demozoo;

// The text must have a first digit other than zero, so "42" passes while "", "0" and "042" fail.
// Length is not limited, so an id too large for an integer type still counts.
bool decimal(const std::string& text) {
    if (text.empty() || text[0] == '0') return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Shared by the page and detail checks. The title is tested for presence before it is
// dereferenced, so the order of the conditions matters.
void check_production(const dz::Production& p) {
    if (!decimal(p.entry.id) || !p.entry.title || p.entry.title->size() > 4096) std::abort();
    // The address is rebuilt from the id: "42" must give the site root followed by
    // "productions/42/".
    if (p.entry.url != std::string(oc::demozoo_site_root) + "productions/" + p.entry.id + "/") std::abort();
    for (const dz::Link& l : p.links)
        if (l.link_class.empty() || l.link_class.size() > 256 || l.url.size() > 8192 ||
            l.url.find_first_of(" \t\r\n\\") != std::string::npos)
            std::abort();
}

class Echo : public oc::Transport {
public:
    std::string body;
    // The request is ignored and the status is fixed at 200, so the body alone decides the verdict
    // of the key check.
    oc::TransportResponse get(const oc::TransportRequest&) override {
        oc::TransportResponse r;
        r.status = 200;
        r.body = body;
        return r;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    std::string error;

    dz::Page page;
    // A marker the parser must leave in place when it refuses; a write made before the refusal
    // would show up as a changed value.
    page.next = "untouched";
    if (dz::parse_page(body, page, error)) {
        // An empty next link is allowed; any other must pass api_url.
        if (!error.empty() || (!page.next.empty() && !dz::api_url(page.next)) || page.productions.size() > 1000)
            std::abort();
        for (const dz::Production& p : page.productions) check_production(p);
    } else if (error.empty() || page.next != "untouched" || !page.productions.empty()) {
        std::abort();
    }

    dz::ReleaserPage releasers;
    releasers.next = "untouched";
    if (dz::parse_releasers(body, releasers, error)) {
        if ((!releasers.next.empty() && !dz::api_url(releasers.next)) || releasers.entries.size() > 1000) std::abort();
        // The prefix test comes first, so substr(7) is reached only with "author:" present and
        // cannot throw; "author:15" leaves "15".
        for (const oc::Entry& e : releasers.entries)
            if (e.id.rfind("author:", 0) != 0 || !decimal(e.id.substr(7)) || (e.format != "GROUP" && e.format != "AUTHOR"))
                std::abort();
    } else if (error.empty() || releasers.next != "untouched") {
        std::abort();
    }

    dz::Production production;
    production.supertype = "untouched";
    if (dz::parse_detail(body, production, error))
        check_production(production);
    else if (error != "Invalid Demozoo detail response" || production.supertype != "untouched")
        std::abort();

    // The key check over a gate whose time moves on as it sleeps.
    static std::atomic<long long> now{0};
    // Both the gate and its time outlive one input, so the gate's state stays in step with its
    // clock.
    static dz::RequestGate gate;
    gate.clock = [] { return dz::Clock::time_point(std::chrono::nanoseconds(now.load())); };
    // Advances the counter instead of blocking, so a wait costs no real time yet the next clock
    // reading shows it as passed.
    gate.sleep = [](std::chrono::nanoseconds d) { now += d.count(); };
    Echo echo;
    echo.body = std::string(body);
    dz::Client client{echo, gate, nullptr};
    const bool ok = client.check_key("fuzz-key", error, nullptr);
    // The parsers above may have left text in error, so a successful check has to clear it.
    if (ok != error.empty()) std::abort();
    if (ok && body.size() > 16384) std::abort();
    if (!ok && error != "Unexpected Demozoo authentication response" && error != "Demozoo did not confirm authentication")
        std::abort();
    return 0;
}
