/*
 * Support routines shared by the test programs: input paths, scratch folders, whole-file reads and
 * writes, and helpers for timing, failures and file size limits. Input folders come from an
 * environment variable or else a built-in default. Scratch folders are recorded in one
 * mutex-guarded set as temp_dir makes them, and temp_dirs_made later reports those still on disk.
 */
#include "support/test_support.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#ifdef _WIN32
#include <process.h>
#define vl_process_id _getpid
#else
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#define vl_process_id getpid
#endif

namespace vl::test {
namespace {

// A variable set to an empty string counts as unset, so the fallback is used for it too.
std::filesystem::path env_path(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return std::filesystem::path(v && *v ? v : fallback);
}

}  // namespace

std::filesystem::path data_dir() { return env_path("VL_TEST_DATA", VL_DEFAULT_TEST_DATA); }
std::filesystem::path corpus_dir() { return env_path("VL_CORPUS", VL_DEFAULT_CORPUS); }
std::filesystem::path source_dir() { return env_path("VL_SOURCE_DIR", VL_DEFAULT_SOURCE_DIR); }

void remove_tree(const std::filesystem::path& dir) {
    // Files copied from the read-only corpus keep their mode, and Windows deletes no read-only
    // file: a later run whose process id is the same would find them still there.
    std::error_code ec;
    // A missing folder sets ec at once and skips the loop. A failed permissions call doesn't end
    // the walk, because increment overwrites ec before the condition reads it.
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(dir, ec);
}

namespace {
std::mutex made_mutex;
std::set<std::filesystem::path>& made_dirs() {
    static std::set<std::filesystem::path> dirs;
    return dirs;
}
}  // namespace

std::filesystem::path temp_dir(const std::string& name) {
    // The process id keeps test programs of builds running side by side apart.
    auto dir = std::filesystem::temp_directory_path() /
               ("vl-test-" + name + "-" + std::to_string(static_cast<long>(vl_process_id())));
    // Clearing first makes the folder fresh even when the name was used before; a second call with
    // the same name in one process therefore wipes the first call's files.
    remove_tree(dir);
    std::filesystem::create_directories(dir);
    std::lock_guard lock(made_mutex);
    made_dirs().insert(dir);
    return dir;
}

std::vector<std::filesystem::path> temp_dirs_made() {
    std::lock_guard lock(made_mutex);
    std::vector<std::filesystem::path> left;
    for (const auto& d : made_dirs()) {
        std::error_code ec;
        if (std::filesystem::exists(d, ec)) left.push_back(d);
    }
    return left;
}

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open test input " + path.string());
    // The streambuf iterator takes raw bytes; formatted extraction would skip whitespace bytes.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write test file " + path.string());
}

std::string read_text(const std::filesystem::path& path) {
    auto b = read_file(path);
    return std::string(b.begin(), b.end());
}

bool eventually(const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One last check, since the condition may have become true during the final sleep.
    return condition();
}

// Only exceptions derived from std::exception are turned into text; others pass through to the
// caller.
std::string failure_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no failure)";
}

#ifndef _WIN32
// The signal is ignored before the limit drops, so there is no moment when an oversized write
// could end the process.
bool with_file_size_limit(std::uint64_t bytes, const std::function<void()>& body) {
    struct rlimit old {};
    if (getrlimit(RLIMIT_FSIZE, &old) != 0) return false;
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    if (sigaction(SIGXFSZ, &ignore, &previous) != 0) return false;
    struct rlimit small = old;
    // Only the soft limit is lowered; with the hard limit untouched, the process may raise it
    // again afterwards.
    small.rlim_cur = rlim_t(bytes);
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) {
        sigaction(SIGXFSZ, &previous, nullptr);
        return false;
    }
    // A destructor does the restoring so that it also happens when body throws. The limit goes
    // back before the signal action, the reverse of the setup order.
    struct Restore {
        const struct rlimit& limit;
        const struct sigaction& action;
        ~Restore() {
            setrlimit(RLIMIT_FSIZE, &limit);
            sigaction(SIGXFSZ, &action, nullptr);
        }
    } restore{old, previous};
    body();
    return true;
}
#endif

}  // namespace vl::test
