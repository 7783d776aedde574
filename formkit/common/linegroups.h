// A memo's lines as groups, and which groups it drops once it holds more lines than its limit:
// the bookkeeping both sides of formkit share.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace formkit {

class LineGroups {
  public:
    // A range of lines: the first (counting from 0) and how many.
    using Range = std::pair<std::size_t, std::size_t>;

    // Lines added to the group not yet ended.
    void Added(std::size_t lines) { open_ += lines; }
    // Ends the group of the lines added since the last one ended. A kept group is never dropped.
    void EndGroup(bool keep);
    // The lines held, without the notice line.
    std::size_t Lines() const { return ended_ + open_; }
    // The lines dropped so far.
    std::size_t Dropped() const { return dropped_; }
    // Once more than `limit` lines are held (0: no limit), drops the oldest ended groups not
    // kept until at most `limit` less an eighth remain or none is left to drop, so that a
    // memo drops many lines at a time, seldom: the ranges of the lines dropped among those held
    // before, the last range first (to be removed in that order).
    std::vector<Range> Trim(std::size_t limit);
    void Clear() { *this = LineGroups(); }
    // The line a memo shows first once it has dropped some.
    static std::string Notice(std::size_t dropped);

  private:
    struct Group {
        std::size_t lines;
        bool keep;
    };
    std::deque<Group> groups_; // ended, oldest first
    std::size_t open_ = 0, ended_ = 0, dropped_ = 0;
};

inline void LineGroups::EndGroup(bool keep) {
    if (open_ == 0)
        return;
    groups_.push_back({open_, keep});
    ended_ += open_;
    open_ = 0;
}

inline std::vector<LineGroups::Range> LineGroups::Trim(std::size_t limit) {
    std::vector<Range> ranges;
    if (limit == 0 || Lines() <= limit)
        return ranges;
    const std::size_t target = limit - limit / 8;
    std::deque<Group> left;
    std::size_t first = 0;
    for (const Group &group : groups_) {
        if (!group.keep && Lines() > target) {
            if (!ranges.empty() && ranges.back().first + ranges.back().second == first)
                ranges.back().second += group.lines;
            else
                ranges.push_back({first, group.lines});
            ended_ -= group.lines;
            dropped_ += group.lines;
        } else {
            left.push_back(group);
        }
        first += group.lines;
    }
    groups_ = std::move(left);
    return {ranges.rbegin(), ranges.rend()};
}

inline std::string LineGroups::Notice(std::size_t dropped) {
    std::string notice = "(";
    notice += std::to_string(dropped);
    notice += dropped == 1 ? " earlier line not shown)" : " earlier lines not shown)";
    return notice;
}

} // namespace formkit
