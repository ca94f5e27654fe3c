#include <gtest/gtest.h>

#include <string>

#include "core/scene.h"
#include "core/text.h"
#include "core/ui.h"
#include "support/test_engine.h"

using namespace twotaps;
using twotaps::testing::TestEngine;

namespace {

class InputFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine.build([&](Scene& scene) {
            SceneObject& object = scene.create("field");
            field = &object.add<UiInputField>();
            field->characterLimit = 12;
            field->onValueChanged.push_back([&](const std::string& text) { counter = utf16Length(text); });
        });
        field->focus();
    }
    void key(Key k) {
        engine.engine().input().queueKey(k);
        engine.runFrames(1);
    }
    void type(const std::string& text) {
        engine.engine().input().queueText(text);
        engine.runFrames(1);
    }

    TestEngine engine;
    UiInputField* field = nullptr;
    int counter = -1;
};

TEST_F(InputFieldTest, TypingGoesInAtTheCaretAndBackspaceRemovesTheCharacterBeforeIt) {
    type("Ann");
    key(Key::Left);
    key(Key::Left);
    type("x");
    EXPECT_EQ(field->text(), "Axnn");
    key(Key::Backspace);
    EXPECT_EQ(field->text(), "Ann");
    key(Key::Delete);
    EXPECT_EQ(field->text(), "An");
    key(Key::Home);
    type("J");
    key(Key::End);
    type("e");
    EXPECT_EQ(field->text(), "JAne");
    EXPECT_EQ(counter, 4);
}

TEST_F(InputFieldTest, RightToLeftTextStepsOnwardsWithTheLeftArrowAndKeepsCountingUtf16Units) {
    // "علي" then digits: the left arrow walks onwards through a right-to-left text.
    type("علي");
    key(Key::Home);
    key(Key::Left);
    EXPECT_EQ(field->caret(), std::string("ع").size());
    key(Key::Right);
    EXPECT_EQ(field->caret(), 0u);
    key(Key::End);
    type(" 12");
    EXPECT_EQ(field->text(), "علي 12");
    // A skin-toned emoji is four UTF-16 units; the limit (12) counts them as it always has.
    type("👍🏽");
    EXPECT_EQ(counter, 10);
    type("👍🏽");
    EXPECT_EQ(field->text(), "علي 12👍🏽👍") << "what fits the limit is kept, at a character boundary";
    EXPECT_EQ(counter, 12);
    type("ab");
    EXPECT_EQ(counter, 12);
    // Backspace in the middle of mixed text removes one whole character before the caret.
    key(Key::Home);
    key(Key::Left);
    key(Key::Left);
    key(Key::Backspace);
    EXPECT_EQ(field->text(), "عي 12👍🏽👍");
    EXPECT_EQ(counter, 11);
    // Setting the text from the program puts the caret at its end.
    field->setText("Zoë");
    EXPECT_EQ(field->caret(), field->text().size());
}

TEST(ReadsRightToLeft, TheFirstLetterDecides) {
    EXPECT_TRUE(readsRightToLeft("שלום"));
    EXPECT_TRUE(readsRightToLeft("12 علي"));
    EXPECT_FALSE(readsRightToLeft("Ali علي"));
    EXPECT_FALSE(readsRightToLeft("王小明"));
    EXPECT_FALSE(readsRightToLeft("👍 123"));
    EXPECT_EQ(stepCharacters("aé👍", 0, 2), 3u);
    EXPECT_EQ(stepCharacters("aé👍", 7, -1), 3u);
    EXPECT_EQ(stepCharacters("aé👍", 7, 5), 7u);
}

}  // namespace
