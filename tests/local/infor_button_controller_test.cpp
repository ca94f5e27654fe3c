/*
 * Tests the name popup: the first start, a stored name, saving, blank names, an edit given up, and
 * presses while the popup is moving. The scene comes from the local fixture, whose handles let a
 * test set the field directly and read the labels, while buttons are pressed by name through the
 * input queue. The popup grows and shrinks over many frames, so the tests run frames between a
 * press and the check of its result.
 */
#include "local/infor_button_controller.h"

#include <gtest/gtest.h>

#include "core/preferences.h"
#include "local_fixture.h"
#include "support/test_engine.h"
#include "trace_recorder.h"

namespace twotaps {
namespace {

using testing::TestEngine;

struct NameScene : ::testing::Test {
    TestEngine t;
    testing::LocalScene s;

    // Not done in SetUp, so that a test can put a name into the preferences before the scene first
    // reads them.
    void start() {
        t.build([&](Scene& scene) { s = testing::buildLocalScene(scene); });
        t.runFrames(1);
    }
    void press(const char* name) {
        t.engine().input().queuePressNamed(name);
        t.runFrames(1);
    }
    void openPopup() {
        press("name.open");
        // Long enough for the card to reach full size, which the saving test checks right after
        // this call.
        t.runFrames(60);
    }
};

TEST_F(NameScene, FirstRunStoresAndShowsAnonymous) {
    start();
    EXPECT_EQ(t.engine().preferences().getString("PlayerName"), "Anonymous");
    EXPECT_EQ(s.name->nameOfPlayer, "Anonymous");
    EXPECT_EQ(s.welcome->text, "Anonymous");
    EXPECT_TRUE(s.welcome->object().activeSelf());
    EXPECT_EQ(s.nameField->text(), "Anonymous");
    EXPECT_EQ(s.counter->text, "9/12");
    EXPECT_FALSE(s.namePopup->activeSelf());
}

TEST_F(NameScene, AStoredNameIsShownAndTheCounterCountsUtf16Units) {
    t.engine().preferences().setString("PlayerName", "Zo\xC3\xAB \xF0\x9F\x98\x80");  // "Zoë 😀"
    start();
    EXPECT_EQ(s.welcome->text, "Zo\xC3\xAB \xF0\x9F\x98\x80");
    // Counted in UTF-16 units: three for "Zoë", one for the space and two for the emoji, a
    // surrogate pair. That makes 6, though the text is 5 code points and 9 bytes of UTF-8.
    EXPECT_EQ(s.counter->text, "6/12");
    s.nameField->setText("abc");
    EXPECT_EQ(s.counter->text, "3/12");
}

TEST_F(NameScene, SavingStoresTheNameAsTypedAndClosesThePopup) {
    start();
    // Made after the start, so only the panel events of this opening and closing are recorded.
    testing::TraceRecorder trace;
    openPopup();
    EXPECT_EQ(s.nameBody->localScale(), Vector3::one());
    s.nameField->setText(" Bob ");
    press("name.save");
    EXPECT_EQ(t.engine().preferences().getString("PlayerName"), " Bob ");
    EXPECT_EQ(s.name->nameOfPlayer, " Bob ");
    EXPECT_EQ(s.welcome->text, " Bob ");
    EXPECT_TRUE(s.namePopup->activeSelf());  // shrinking
    t.runFrames(60);
    EXPECT_FALSE(s.namePopup->activeSelf());
    EXPECT_EQ(s.nameBody->localScale(), Vector3::zero());
    ASSERT_EQ(trace.events("panel").size(), 2u);
    EXPECT_EQ(trace.events("panel")[0]["name"], "name.panel");
    EXPECT_EQ(trace.events("panel")[0]["shown"], true);
    EXPECT_EQ(trace.events("panel")[1]["shown"], false);
}

TEST_F(NameScene, ABlankNameIsRefusedAndThePopupStays) {
    start();
    openPopup();
    for (const char* blank : {"", "   ", "\t", "\xE3\x80\x80" /* ideographic space */}) {
        s.nameField->setText(blank);
        press("name.save");
        // Longer than the closing takes, so a popup that had begun to close would be hidden by
        // now. It stays open, and the next blank is tried in the same popup.
        t.runFrames(70);
        EXPECT_TRUE(s.namePopup->activeSelf()) << blank;
        EXPECT_EQ(t.engine().preferences().getString("PlayerName"), "Anonymous");
        EXPECT_EQ(s.welcome->text, "Anonymous");
    }
}

TEST_F(NameScene, ReopeningDropsAnUnsavedEdit) {
    start();
    openPopup();
    s.nameField->setText("Half typed");
    press("name.close");
    t.runFrames(60);
    ASSERT_FALSE(s.namePopup->activeSelf());
    openPopup();
    // Opening writes the stored name back into the field, and the counter follows it.
    EXPECT_EQ(s.nameField->text(), "Anonymous");
    EXPECT_EQ(s.counter->text, "9/12");
}

TEST_F(NameScene, TheNameButtonDoesNothingWhileThePopupIsShownOrTweening) {
    start();
    press("name.open");
    t.runFrames(20);  // growing
    const Vector3 growing = s.nameBody->localScale();
    // A marker: opening would put the stored name back, so finding "Edit" after a press shows that
    // the press was ignored.
    s.nameField->setText("Edit");
    press("name.open");
    EXPECT_EQ(s.nameField->text(), "Edit");
    // The growing was not set back to its start either; the frames below let it run on to full
    // size.
    EXPECT_NE(s.nameBody->localScale(), Vector3::zero());
    EXPECT_NE(growing, Vector3::zero());
    t.runFrames(60);
    EXPECT_EQ(s.nameBody->localScale(), Vector3::one());

    s.name->HidePopup();
    t.runFrames(20);  // shrinking
    press("name.open");
    EXPECT_EQ(s.nameField->text(), "Edit");
    t.runFrames(60);
    // The press during the shrinking did not turn it round: the popup still ends hidden, with its
    // card at zero.
    EXPECT_FALSE(s.namePopup->activeSelf());
    EXPECT_EQ(s.nameBody->localScale(), Vector3::zero());
}

}  // namespace
}  // namespace twotaps
