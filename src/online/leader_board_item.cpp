/*
 * Fills the labels of one leaderboard row. The four setters go through one helper that passes over
 * an unset label, and each returns the row, so a chain runs to its end whatever labels are
 * missing.
 */
#include "online/leader_board_item.h"

namespace twotaps {

namespace {

void setLabel(const Ref<UiText>& label, const std::string& text) {
    if (UiText* shown = label.get()) shown->text = text;
}

}  // namespace

LeaderBoardItem& LeaderBoardItem::SetOrder(const std::string& order) {
    setLabel(orderText, order);
    return *this;
}

LeaderBoardItem& LeaderBoardItem::SetName(const std::string& name) {
    setLabel(nameText, name);
    return *this;
}

LeaderBoardItem& LeaderBoardItem::SetScore(const std::string& score) {
    setLabel(scoreText, score);
    return *this;
}

LeaderBoardItem& LeaderBoardItem::SetDate(const std::string& date) {
    setLabel(dateText, date);
    return *this;
}

}  // namespace twotaps
