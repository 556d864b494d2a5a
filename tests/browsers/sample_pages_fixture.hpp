/*
 * Runs the sample pages without a window, keeping what they send out in plain members and feeding
 * them prepared replies. SetUp builds the browser first and then the pages, whose hooks write to
 * played, releases and exports and take answers from export_answers and places_file. A test
 * usually copies sounds into dir, calls list to fill the directory, and only then select, because
 * names are looked up among the listed entries. The static helpers at the end read row bytes and
 * run host commands for comparison.
 */
#pragma once
// The sample pages over a module browser on a fresh folder, with the real
// folder scan and loaders, and the window's parts recorded.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "browser_fixture.hpp"
#include "browsers/sample_pages.hpp"

namespace vl::test {

// Python and coreutils, where expected values and fixtures come from, run
// beside the native build only: the Windows build's copies of those tests skip.
#ifdef _WIN32
inline constexpr bool host_tools = false;
#else
inline constexpr bool host_tools = true;
#endif

struct SamplePagesFixture : BrowserFixture {
    std::unique_ptr<SamplePages> pages;
    std::vector<unsigned> played;
    int releases = 0;
    std::vector<std::pair<std::wstring, std::wstring>> exports;
    // Used up from the front, one per export dialog; once it is empty, further dialogs count as
    // cancelled.
    std::deque<std::filesystem::path> export_answers;
    std::filesystem::path places_file;
    // Handed to the constructor, so a change takes effect only at the next make_pages.
    bool persist = true;

    // Can be called again to start the pages afresh. It installs a new set of hooks, so
    // replacements a test made through pages->hooks() are gone afterwards.
    void make_pages() {
        SamplePages::Hooks h;
        h.play = [this](const VlSample&, unsigned note) { played.push_back(note); };
        h.release = [this] { ++releases; };
        h.export_dialog = [this](const std::wstring& name, const std::wstring& ext,
                                 const std::filesystem::path&) -> std::optional<std::filesystem::path> {
            exports.push_back({name, ext});
            if (export_answers.empty()) return std::nullopt;
            auto a = export_answers.front();
            export_answers.pop_front();
            return a;
        };
        h.places_file = [this] { return places_file; };
        pages = std::make_unique<SamplePages>(*browser, h, persist);
        // The drive list holds just the root of the test folder, whatever drives the host has.
        browser->platform().logical_drives = [this] { return std::vector<std::filesystem::path>{dir.root_path()}; };
    }
    void SetUp() override {
        BrowserFixture::SetUp();
        make_pages();
        view.page = ui::page_load_sample;
    }
    void TearDown() override {
        // The pages were built on *browser, so they go before the base fixture takes its parts
        // down.
        pages.reset();
        BrowserFixture::TearDown();
    }

    // Lists `folder` and runs the idle scan to its end.
    void list(const std::filesystem::path& folder) {
        browser->browser_path = folder;
        browser->scan_directory(false);
        // The limit turns a scan that never completes into a failed test instead of an endless
        // loop. The assertion after it leaves only this function, so the calling test still runs
        // on.
        for (int i = 0; i < 5000 && !pages->directory.complete; ++i) pages->idle_step(false);
        ASSERT_TRUE(pages->directory.complete);
    }
    void copy_corpus_wav(const std::string& name, const std::filesystem::path& as = {}) {
        std::filesystem::copy_file(corpus_dir() / "samples" / "wav" / name, dir / (as.empty() ? name : as.string()));
        // The copy can inherit a read-only mode from the corpus file; owner write lets a test
        // change it.
        std::filesystem::permissions(dir / (as.empty() ? name : as.string()), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
    }
    // The index of the entry whose long name is `name`.
    uint32_t index_of(const std::string& name) const {
        for (std::size_t i = 0; i < pages->directory.entries.size(); ++i)
            if (pages->directory.entries[i].name == name) return uint32_t(i);
        // Marks the test as failed but does not stop it: the caller goes on with entry 0.
        ADD_FAILURE() << name << " not listed";
        return 0;
    }
    void select(const std::string& name) {
        view.file_cursor = index_of(name);
        pages->refresh();
    }
    std::vector<std::string> prompt_titles() const {
        std::vector<std::string> t;
        for (const auto& p : prompts) t.push_back(p.title);
        return t;
    }
    static uint32_t get32_row(const std::array<uint8_t, 96>& r, std::size_t at) {
        // Lowest byte first: 0x44, 0xAC, 0, 0 gives 0xAC44, which is 44100. The caller keeps at to
        // 92 or less, as four bytes are read from a row of 96.
        return uint32_t(r[at]) | uint32_t(r[at + 1]) << 8 | uint32_t(r[at + 2]) << 16 | uint32_t(r[at + 3]) << 24;
    }
    static std::string run(const std::string& command) {
        std::string out;
        FILE* p = popen(command.c_str(), "r");
        if (!p) return "<popen failed>";
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        const int status = pclose(p);
        // This is the raw status from pclose, not the exit code: on Linux a command that exits
        // with 1 adds "<exit 256>".
        if (status != 0) out += "<exit " + std::to_string(status) + ">";
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    static std::string python(const std::string& script, const std::filesystem::path& file) {
        // The script stands inside double quotes for the shell, so its own strings use single
        // quotes. The file arrives as sys.argv[1].
        return run("/usr/bin/python3 -c \"" + script + "\" '" + file.string() + "'");
    }
};

}  // namespace vl::test
