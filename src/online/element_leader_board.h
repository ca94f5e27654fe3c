#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace twotaps {

/// One leaderboard entry as read from the "Leaders" node.
struct ElementLeaderBoard {
    ElementLeaderBoard(int32_t index_, std::string name_, int32_t score_, std::string date_, std::string deviceID_)
        : index(index_),
          name(std::move(name_)),
          score(score_),
          date(std::move(date_)),
          deviceID(std::move(deviceID_)) {}

    /// Every entry read from the database gets 1.
    int32_t index;
    std::string name;
    int32_t score;
    /// As stored ("dd/MM/yyyy").
    std::string date;
    /// As stored.
    std::string deviceID;
};

}  // namespace twotaps
