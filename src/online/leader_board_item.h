#pragma once

#include <string>

#include "core/component.h"
#include "core/ref.h"
#include "core/ui.h"

namespace twotaps {

/// The view of one leaderboard row: four labels that the scene sets. A label the row does not
/// have is skipped.
class LeaderBoardItem final : public Component {
public:
    Ref<UiText> orderText;
    Ref<UiText> nameText;
    Ref<UiText> scoreText;
    Ref<UiText> dateText;

    /// Each sets its label and returns the item, so that calls can be chained.
    LeaderBoardItem& SetOrder(const std::string& order);
    LeaderBoardItem& SetName(const std::string& name);
    LeaderBoardItem& SetScore(const std::string& score);
    LeaderBoardItem& SetDate(const std::string& date);
};

}  // namespace twotaps
