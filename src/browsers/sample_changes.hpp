#pragma once
// The sample pages' change check, as the callbacks it runs: the page builds
// them over its edited entry and asks its questions through them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vl {

class SampleChanges {
public:
    enum class Prompt : uint32_t { save = 0, save_rename = 1, discard = 2 };

    struct Actions {
        std::function<bool(Prompt)> prompt = {};  // a modal Yes/No question
        // Makes the edited file ready to write: its name checked, a file it
        // would replace asked about, the sample fetched. False: nothing is
        // written and nothing else happens, so the edits stay.
        std::function<bool()> save_file = {};
        // Writes it, under the new name when the DOS name changed; true when written.
        std::function<bool()> rename = {};
        std::function<void()> remove_old = {};  // the file under the old name
        std::function<void()> drop_cache = {};  // the folder's CACHE.VLS, through SampleDirectory::invalidate
        std::function<bool()> rescan = {};
    };

    // The question's text.
    static const char* question(Prompt prompt);

    // Yes to the save question: the steps in their order. A write that
    // failed still drops the cache and lists the folder again; only a written
    // renamed file has its old name removed. True: written.
    static bool save(const Actions& actions, bool renamed);

    // The rescan after a save: lists the folder again (`list` gives the new
    // number of entries), selects the entry that was selected, or the last
    // one, refreshes the panel for it, and leaves the status line as it was,
    // whatever the listing wrote there. True: the folder was listed anew.
    static bool rescan(std::string& status, unsigned selected, const std::function<std::size_t()>& list,
                       const std::function<void(unsigned)>& select, const std::function<void(unsigned)>& refresh);
};

}  // namespace vl
