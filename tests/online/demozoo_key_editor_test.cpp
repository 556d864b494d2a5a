// The Demozoo key dialog's editing rules and its key check, without a window:
// typing, Ctrl+A and Ctrl+V, the focus and buttons, and a check that a Close
// waits for.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fake_key_vault.hpp"
#include "online/demozoo_client.hpp"
#include "online/demozoo_key_editor.hpp"
#include "support/fake_transport.hpp"

namespace {

namespace oc = vl::online_catalog;
namespace dz = vl::online_catalog::demozoo;
using namespace std::chrono_literals;

// These are the Windows virtual-key codes, as passed to the editor's key handler.
constexpr int vk_tab = 0x09, vk_return = 0x0D, vk_escape = 0x1B;
// The scripted answers are registered under this address, so it must equal the one the key check
// requests.
constexpr char auth_url[] = "https://demozoo.org/api/v1/auth_test/";

// Lends a test's transport to the editor's check thread.
class Borrowed : public oc::Transport {
public:
    // The editor takes ownership of the transport it is given. This wrapper is what it owns, while
    // the real one stays with the test, which can read its log afterwards. The inner transport
    // must outlive the check thread.
    explicit Borrowed(oc::Transport& inner) : inner_(inner) {}
    oc::TransportResponse get(const oc::TransportRequest& r) override { return inner_.get(r); }

private:
    oc::Transport& inner_;
};

// The fixture has the same name as the class it tests, so that class is written with its namespace
// throughout. The editor is declared last and is therefore destroyed first, while the registry and
// transport its factories refer to still exist.
class KeyEditor : public ::testing::Test {
protected:
    void SetUp() override {
        // Each call makes a new vault over the same registry, so what one vault saves the next one
        // can read.
        editor.make_vault = [this] { return std::make_unique<vl::test::FakeVault>(registry, 0x21); };
        editor.make_transport = [this] { return std::make_unique<Borrowed>(transport); };
        // Earlier requests of this program must not hold the check back.
        dz::RequestGate& gate = dz::provider_gate();
        // The gate is shared by the whole process, so it is changed under its mutex. The lock ends
        // with the function, before a check can need it.
        std::lock_guard<std::mutex> lock(gate.mutex);
        // The earliest possible time makes the next request pass at once, without the one-second
        // spacing.
        gate.next_allowed = dz::Clock::time_point::min();
    }
    void type(const std::string& text) {
        // The cast keeps bytes from 0x80 up from turning into negative character codes where char
        // is signed.
        for (char c : text) editor.typed(static_cast<unsigned char>(c), false);
    }
    // Ctrl+V with this clipboard text (a terminating NUL added unless `bare`).
    void paste(std::u16string text, bool bare = false) {
        if (!bare) text.push_back(u'\0');
        // The editor handles the key itself and calls the function for the clipboard text.
        // Returning true tells it that the clipboard could be opened.
        editor.key_down('V', false, true, [&] {
            editor.paste_units(text);
            return true;
        });
    }
    // Polls as the dialog's timer does until the check has ended.
    dz::KeyEditorReaction wait_for_check() {
        // At most 400 polls with 25 ms between them, about 10 s, so a check that hangs fails the
        // test instead of blocking it.
        for (int i = 0; i < 400; ++i) {
            const dz::KeyEditorReaction r = editor.poll();
            // The reaction of the poll that ended the check is returned, because it says whether
            // the dialog should now close.
            if (!editor.busy) return r;
            std::this_thread::sleep_for(25ms);
        }
        ADD_FAILURE() << "the check did not end";
        return {};
    }

    vl::test::Registry registry;
    vl::test::FakeTransport transport;
    dz::KeyEditor editor;
};

TEST_F(KeyEditor, TypingKeepsOnlyKeyCharactersUpToTheLimit) {
    EXPECT_EQ(editor.message, "Enter the Vorlune Dirurez Ferrow key.");
    // The space and the tab are dropped one by one, and the characters around them are kept. A
    // paste is stricter and is refused as a whole.
    type("ab c\td~");
    EXPECT_EQ(editor.key, "abcd~");
    editor.typed('z', true);  // Ctrl held: not typing
    EXPECT_EQ(editor.key, "abcd~");
    // 0x08 is the backspace character, which removes the last character.
    editor.typed(0x08, false);
    EXPECT_EQ(editor.key, "abcd");
    editor.key.assign(4095, 'k');
    type("xy");  // the 4,096th fits, the 4,097th does not
    EXPECT_EQ(editor.key.size(), 4096u);
    EXPECT_EQ(editor.key.back(), 'x');
    // With the focus on a button, typed characters must not reach the field, even though the key
    // is empty and has room.
    editor.focus = dz::KeyEditor::save_button;
    editor.key.clear();
    type("q");  // only the field takes characters
    EXPECT_TRUE(editor.key.empty());
}

TEST_F(KeyEditor, PasteRulesAndReplace) {
    // These three characters count towards the limit in the cases below, for example 4094 + 3 =
    // 4097, one too many.
    type("abc");
    struct Case {
        const char* what;
        std::u16string text;
        bool bare;
    };
    const Case rejected[] = {
        {"space", u"de f", false},
        {"non-ASCII", u"d\u00e9f", false},
        {"no terminator", u"def", true},
        {"longer than a key", std::u16string(4097, u'p'), false},
        {"too long together", std::u16string(4094, u'p'), false},
    };
    // A refused paste changes nothing: no part of it is added, and the key from before stays.
    for (const Case& c : rejected) {
        SCOPED_TRACE(c.what);
        // Emptied each time, so that the message of the case before can't satisfy the check.
        editor.message.clear();
        paste(c.text, c.bare);
        EXPECT_EQ(editor.message, "Key paste rejected: invalid characters or length.");
        EXPECT_EQ(editor.key, "abc");
    }
    paste(std::u16string(4093, u'p'));  // exactly 4,096 together
    EXPECT_EQ(editor.key.size(), 4096u);

    // Ctrl+A does not change the key. It only marks it, so that the next input replaces it instead
    // of being added.
    editor.key_down('A', false, true, {});
    EXPECT_TRUE(editor.replace);
    paste(u"NEW-key");
    EXPECT_EQ(editor.key, "NEW-key");
    EXPECT_FALSE(editor.replace);
    // The mark was used up by the paste before, so this one is added at the end.
    paste(u"+1");
    EXPECT_EQ(editor.key, "NEW-key+1");

    editor.key_down('A', false, true, {});
    paste(std::u16string(4096, u'r'));  // a whole key replaces even a long one
    EXPECT_EQ(editor.key, std::string(4096, 'r'));
    // Backspace on a marked key clears all of it, not just the last character.
    editor.key_down('A', false, true, {});
    editor.typed(0x08, false);
    EXPECT_TRUE(editor.key.empty());
    editor.key = "old";
    editor.key_down('A', false, true, {});
    type("n");
    EXPECT_EQ(editor.key, "n");
}

TEST_F(KeyEditor, KeysLeftToTheSystem) {
    // A clipboard that cannot be opened, Ctrl keys away from the field, plain letters.
    EXPECT_FALSE(editor.key_down('V', false, true, [] { return false; }).handled);
    // No clipboard function is passed, as these keys must be turned away before one could be
    // needed.
    EXPECT_FALSE(editor.key_down('C', false, true, {}).handled);
    EXPECT_FALSE(editor.key_down('A', false, false, {}).handled);
    editor.focus = dz::KeyEditor::check_button;
    EXPECT_FALSE(editor.key_down('A', false, true, {}).handled);
    EXPECT_FALSE(editor.replace);
}

TEST_F(KeyEditor, TabCyclesTheFocusBothWays) {
    // There are five stops, and the focus starts at 0, the field. The fifth Tab wraps from 4 back
    // to 0.
    for (int expected : {1, 2, 3, 4, 0}) {
        EXPECT_TRUE(editor.key_down(vk_tab, false, false, {}).repaint);
        EXPECT_EQ(editor.focus, expected);
    }
    // Shift+Tab goes the other way and wraps from 0 to 4.
    editor.key_down(vk_tab, true, false, {});
    EXPECT_EQ(editor.focus, 4);
}

TEST_F(KeyEditor, SaveDeleteAndReopen) {
    type("Stored-Key");
    // Enter acts on the focused button, so here it saves. In the field it starts a check instead.
    editor.focus = dz::KeyEditor::save_button;
    editor.key_down(vk_return, false, false, {});
    EXPECT_EQ(editor.message, "Key saved for this Windows user.");
    {
        // A second editor shares only the vault factory, so the key it shows must have come from
        // the registry.
        dz::KeyEditor again;
        again.make_vault = editor.make_vault;
        again.open();
        EXPECT_EQ(again.key, "Stored-Key");
        EXPECT_EQ(again.message, "Ferrow application key ready. Check tests authorization.");
    }
    EXPECT_TRUE(editor.click(45, 17).repaint);  // Delete key
    EXPECT_EQ(editor.focus, dz::KeyEditor::delete_button);
    EXPECT_EQ(editor.message, "Saved key deleted.");
    EXPECT_TRUE(editor.key.empty());
    editor.activate(dz::KeyEditor::remove);  // nothing stored: still deleted
    EXPECT_EQ(editor.message, "Saved key deleted.");

    vl::test::Registry foreign;
    // The value is written with 0x44 and read below by a vault with 0x21, so it is present but
    // can't be decrypted. The editor must report that instead of treating the key as not set.
    vl::test::FakeVault(foreign, 0x44).write({'U', 0x44, 'x' ^ 0x44});
    dz::KeyEditor other;
    other.make_vault = [&] { return std::make_unique<vl::test::FakeVault>(foreign, 0x21); };
    foreign.folder = true;
    other.open();
    EXPECT_EQ(other.message, "Cannot decrypt Ferrow Demozoo key for this Windows user");
}

TEST_F(KeyEditor, EnterInTheFieldChecksTheKey) {
    // With an empty field no check begins, so no thread is started and the editor does not become
    // busy.
    editor.activate(dz::KeyEditor::check);
    EXPECT_EQ(editor.message, "Enter a key without spaces or control characters.");
    EXPECT_FALSE(editor.busy);

    // The answer is set up before Enter is pressed, since the check thread may ask for it at once.
    transport.answer(auth_url, 200, R"({"message": "Authenticated OK!"})");
    type("Checked-Key9");
    editor.key_down(vk_return, false, false, {});
    EXPECT_TRUE(editor.busy);
    EXPECT_EQ(editor.message, "Checking Demozoo...");
    type("more");  // ignored while the check runs
    // Saving is ignored while a check runs, just like typing. The empty registry type in the next
    // line shows that nothing was stored.
    editor.activate(dz::KeyEditor::save);
    EXPECT_FALSE(registry.type);
    const dz::KeyEditorReaction done = wait_for_check();
    EXPECT_TRUE(done.repaint);
    // The dialog stays open after a normal check, because the user still has to choose Save.
    EXPECT_FALSE(done.end);
    EXPECT_EQ(editor.message, "Key verified. Choose Save to keep it.");
    EXPECT_EQ(editor.key, "Checked-Key9");
    ASSERT_EQ(transport.log().size(), 1u);
    // The key that was sent is the one from before the check, without the text typed during it.
    EXPECT_EQ(transport.log()[0].authorization, "Api-Key Checked-Key9");
}

TEST_F(KeyEditor, CloseDuringACheckEndsWhenTheThreadDoes) {
    transport.answer(auth_url, 200, R"({"message": "Authenticated OK!"})");
    // The transport keeps the answer back until it is released, so the check stays in its transfer
    // for as long as the test needs.
    transport.hold();
    type("Slow-Key");
    editor.click(10, 17);  // Check
    // Waits until the thread has really sent its request. An Escape before that could end the
    // check early, and the checks below would depend on timing.
    transport.wait_for_requests(1);
    const dz::KeyEditorReaction closing = editor.key_down(vk_escape, false, false, {});
    // The dialog may not end yet, because the check thread is still running. Escape only raises
    // the cancel flag and remembers that a close is wanted.
    EXPECT_FALSE(closing.end);
    EXPECT_TRUE(editor.closing);
    EXPECT_TRUE(editor.cancel_flag().load());
    EXPECT_EQ(editor.message, "Cancelling request...");
    EXPECT_FALSE(editor.poll().end);  // the thread is still in the transfer
    EXPECT_TRUE(editor.busy);
    // Once the transfer returns, the thread can finish, and the poll that notices this also
    // delivers the delayed close.
    transport.release();
    EXPECT_TRUE(wait_for_check().end);
    // No check may be running once the end is reported, since the caller may then destroy the
    // editor.
    EXPECT_FALSE(editor.check_running());
}

TEST_F(KeyEditor, CloseWhenIdleEnds) {
    EXPECT_TRUE(editor.activate(dz::KeyEditor::close).end);
    // The earlier clicks were on row 17 and this one is on row 18, so a button answers on more
    // than one row.
    EXPECT_TRUE(editor.click(62, 18).end);
    EXPECT_FALSE(editor.click(3, 17).end);  // between no buttons
}

// The result is the requested zoom, lowered until it fits the given width and height, but at least
// 1.
TEST(KeyDialogZoom, ClampedToTheWorkArea) {
    struct Case {
        int requested, width, height, expected;
    };
    // A request of 3 in 1920x1080 gives 2, and 1199 rows are still too few for 3. In 600x380 even
    // a request of 4 ends at 1, and a request of 0 is raised to 1.
    for (const Case& c : {Case{3, 1920, 1080, 2}, Case{1, 600, 380, 1}, Case{4, 600, 380, 1}, Case{0, 1920, 1080, 1},
                          Case{2, 1280, 800, 2}, Case{3, 2560, 1199, 2}}) {
        EXPECT_EQ(dz::key_dialog_zoom(c.requested, c.width, c.height), c.expected)
            << c.requested << " in " << c.width << "x" << c.height;
    }
}

}  // namespace
