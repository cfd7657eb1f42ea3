#include "views/notification/card_heights.h"

#include <algorithm>
#include <numeric>

int CardHeights::top(qsizetype row) const
{
    _sumTo(row);
    return _tops[std::size_t(row)];
}

qsizetype CardHeights::rowAt(int y) const
{
    if (y < 0 || y >= _total)
        return -1;
    _sumPast(y);
    // The last card that starts at or above `y`.
    const auto summed = _tops.cbegin() + _summed + 1;
    return qsizetype(std::upper_bound(_tops.cbegin(), summed, y) - _tops.cbegin()) - 1;
}

qsizetype CardHeights::firstEstimatedFrom(qsizetype row) const
{
    const auto found = std::find(_estimated.cbegin() + std::max<qsizetype>(row, 0), _estimated.cend(), true);
    return found == _estimated.cend() ? -1 : qsizetype(found - _estimated.cbegin());
}

void CardHeights::reset(qsizetype rows)
{
    _heights.assign(std::size_t(rows), 0);
    _estimated.assign(std::size_t(rows), true);
    _tops.assign(std::size_t(rows) + 1, 0);
    _summed = rows;
    _total = 0;
}

void CardHeights::set(qsizetype row, int height, bool estimated)
{
    _estimated[std::size_t(row)] = estimated;
    int& entry = _heights[std::size_t(row)];
    if (entry == height)
        return;
    _total += height - entry;
    entry = height;
    _changedFrom(row);
}

void CardHeights::insert(qsizetype row, qsizetype count)
{
    _heights.insert(_heights.begin() + row, std::size_t(count), 0);
    _estimated.insert(_estimated.begin() + row, std::size_t(count), true);
    _tops.resize(_heights.size() + 1);
    _changedFrom(row);
}

void CardHeights::erase(qsizetype row, qsizetype count)
{
    const auto first = _heights.begin() + row;
    _total -= std::accumulate(first, first + count, 0);
    _heights.erase(first, first + count);
    _estimated.erase(_estimated.begin() + row, _estimated.begin() + row + count);
    _tops.resize(_heights.size() + 1);
    _changedFrom(row);
}

void CardHeights::move(qsizetype first, qsizetype last, qsizetype destination)
{
    // Up: the cards from the destination to the moved ones turn round so these come first;
    // down: the cards after the moved ones up to the destination come before them.
    const auto turn = [&](auto& entries) {
        const auto at = [&entries](qsizetype row) { return entries.begin() + row; };
        if (destination < first)
            std::rotate(at(destination), at(first), at(last + 1));
        else if (destination > last + 1)
            std::rotate(at(first), at(last + 1), at(destination));
    };
    turn(_heights);
    turn(_estimated);
    _changedFrom(std::min(first, destination));
}

void CardHeights::_changedFrom(qsizetype row)
{
    _summed = std::min(_summed, row);
}

void CardHeights::_sumTo(qsizetype row) const
{
    for (; _summed < row; ++_summed)
        _tops[std::size_t(_summed) + 1] = _tops[std::size_t(_summed)] + _heights[std::size_t(_summed)];
}

void CardHeights::_sumPast(int y) const
{
    for (; _summed < size() && _tops[std::size_t(_summed)] <= y; ++_summed)
        _tops[std::size_t(_summed) + 1] = _tops[std::size_t(_summed)] + _heights[std::size_t(_summed)];
}
