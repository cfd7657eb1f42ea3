#pragma once

#include <QtGlobal>

#include <vector>

// The height of every card in the list and where each one starts, as running sums. A live
// message moves or inserts one card: one entry changes and the sums after it are added up
// again, integers only, so no other card is measured. Finding the card at a height is a
// binary search over the sums.
class CardHeights {
public:
    qsizetype size() const { return qsizetype(_heights.size()); }

    int height(qsizetype row) const { return _heights[std::size_t(row)]; }
    // Whether the height is only a guess, to be measured when the program has time.
    bool isEstimated(qsizetype row) const { return _estimated[std::size_t(row)]; }
    // Where the card starts, from the top of the first one.
    int top(qsizetype row) const;
    int total() const { return _total; }
    // The card that holds the height `y`, or -1 past either end.
    qsizetype rowAt(int y) const;
    // The first card from `row` on whose height is still a guess, or -1.
    qsizetype firstEstimatedFrom(qsizetype row) const;

    // `rows` cards, none of them measured yet: no height, and estimated until set.
    void reset(qsizetype rows);
    void set(qsizetype row, int height, bool estimated);
    // `count` new cards before `row`, not measured yet.
    void insert(qsizetype row, qsizetype count);
    void erase(qsizetype row, qsizetype count);
    // The cards `first`..`last` go before the card that stood at `destination`, as a model's
    // rowsMoved says.
    void move(qsizetype first, qsizetype last, qsizetype destination);

private:
    void _changedFrom(qsizetype row);
    // Adds the sums up as far as `row`, or as far as the first card that starts below `y`.
    void _sumTo(qsizetype row) const;
    void _sumPast(int y) const;

    std::vector<int> _heights;
    std::vector<bool> _estimated;
    int _total = 0;
    // `_tops[row]` is where the card starts, and one more entry where the last one ends. The
    // entries up to `_summed` hold; the rest are added up when read, only as far as asked, so
    // a change at the top costs what the screen shows rather than the whole list.
    mutable std::vector<int> _tops{0};
    mutable qsizetype _summed = 0;
};
