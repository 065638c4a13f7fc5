#include "core/base/KeyedListModel.h"

#include <algorithm>

namespace varnelle {

std::string rowKey(std::string_view kind, std::string_view id)
{
    std::string key;
    key.reserve(kind.size() + 1 + id.size());
    key.append(kind).append(":").append(id);
    return key;
}

namespace {

// Counts over places 0…n-1 that are on or off: how many are on before a place, and which
// place is the k-th that is on, each in log n.
class OnCounts {
public:
    explicit OnCounts(const std::vector<bool>& on) : m_tree(on.size() + 1, 0)
    {
        for (std::size_t i = 0; i < on.size(); ++i) {
            m_tree[i + 1] += on[i] ? 1 : 0;
            if (const auto up = (i + 1) + ((i + 1) & (~(i + 1) + 1)); up < m_tree.size())
                m_tree[up] += m_tree[i + 1];
        }
        m_total = static_cast<int>(std::count(on.begin(), on.end(), true));
        m_top = 1;
        while (m_top * 2 < m_tree.size())
            m_top *= 2;
    }
    void change(std::size_t place, int by)
    {
        m_total += by;
        for (std::size_t i = place + 1; i < m_tree.size(); i += i & (~i + 1))
            m_tree[i] += by;
    }
    // How many places before `place` are on.
    int before(std::size_t place) const
    {
        int sum = 0;
        for (std::size_t i = place; i > 0; i -= i & (~i + 1))
            sum += m_tree[i];
        return sum;
    }
    // The place of the on place numbered `k` (from 0).
    std::size_t nth(int k) const
    {
        std::size_t at = 0;
        int left = k + 1;
        for (std::size_t step = m_top; step > 0; step /= 2)
            if (at + step < m_tree.size() && m_tree[at + step] < left) {
                at += step;
                left -= m_tree[at];
            }
        return at;
    }
    int total() const { return m_total; }

private:
    std::vector<int> m_tree;
    std::size_t m_top = 1;
    int m_total = 0;
};

// Which of `values` (distinct) form a longest increasing run, in n log n.
std::vector<bool> longestIncreasing(const std::vector<int>& values)
{
    std::vector<int> tails; // index of the smallest last value of a run of each length
    std::vector<int> previous(values.size(), -1);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto at =
            std::lower_bound(tails.begin(), tails.end(), values[i], [&](int index, int value) {
                return values[static_cast<std::size_t>(index)] < value;
            });
        if (at != tails.begin())
            previous[i] = *(at - 1);
        if (at == tails.end())
            tails.push_back(static_cast<int>(i));
        else
            *at = static_cast<int>(i);
    }
    std::vector<bool> in(values.size(), false);
    for (int i = tails.empty() ? -1 : tails.back(); i >= 0;
         i = previous[static_cast<std::size_t>(i)])
        in[static_cast<std::size_t>(i)] = true;
    return in;
}

// Which row of `to` each row of `from` continues, and back (-1: none). Each key of `to` has
// the rows that carry it chained in order; the k-th row of `from` with a key continues the
// k-th row of `to` with it.
void pairRows(const std::vector<std::string_view>& from, const std::vector<std::string_view>& to,
              std::vector<int>& oldToNew, std::vector<int>& newToOld)
{
    struct Chain {
        int first, next;
    };
    std::unordered_map<std::string_view, Chain> chains;
    chains.reserve(to.size());
    std::vector<int> nextSame(to.size(), -1);
    for (std::size_t i = 0; i < to.size(); ++i) {
        const int row = static_cast<int>(i);
        // While chaining, `next` is the chain's last row.
        const auto [it, added] = chains.try_emplace(to[i], Chain{row, row});
        if (!added) {
            nextSame[static_cast<std::size_t>(it->second.next)] = row;
            it->second.next = row;
        }
    }
    for (auto& [key, chain] : chains)
        chain.next = chain.first; // from here on: the chain's first row not yet taken
    for (std::size_t i = 0; i < from.size(); ++i) {
        const auto it = chains.find(from[i]);
        if (it == chains.end() || it->second.next < 0)
            continue;
        const int taken = it->second.next;
        it->second.next = nextSame[static_cast<std::size_t>(taken)];
        oldToNew[i] = taken;
        newToOld[static_cast<std::size_t>(taken)] = static_cast<int>(i);
    }
}

} // namespace

// The places of one update. Every row before the update has a place, every row after it one;
// a row that keeps its order among the rows that stay (an anchor) has one place for both. The
// places are ordered so that the rows before are in their order, the rows after in theirs, and
// each row after sits between the same anchors as it will in the end. Each step turns places
// on or off, and the list is always the places that are on, in order: a place's row is the
// number of places on before it.
class KeyedListModel::Steps {
public:
    struct Place {
        int before = -1; // the row before the update shown here, if any
        int after = -1;  // the row after it, if any
    };

    Steps(const std::vector<int>& oldToNew, const std::vector<int>& newToOld)
        : m_oldPlace(oldToNew.size()), m_newPlace(newToOld.size())
    {
        std::vector<int> keptNew;
        for (const int n : oldToNew)
            if (n >= 0)
                keptNew.push_back(n);
        const auto anchored = longestIncreasing(keptNew);
        m_anchor.assign(oldToNew.size(), false);
        for (std::size_t i = 0, k = 0; i < oldToNew.size(); ++i)
            if (oldToNew[i] >= 0)
                m_anchor[i] = anchored[k++];

        m_places.reserve(oldToNew.size() + newToOld.size());
        std::vector<bool> on;
        on.reserve(m_places.capacity());
        std::size_t o = 0, n = 0;
        const auto placeUpTo = [&](std::size_t oldEnd, std::size_t newEnd) {
            for (; o < oldEnd; ++o) {
                m_oldPlace[o] = m_places.size();
                m_places.push_back({static_cast<int>(o), -1});
                on.push_back(true);
            }
            for (; n < newEnd; ++n) {
                m_newPlace[n] = m_places.size();
                m_places.push_back({newToOld[n], static_cast<int>(n)});
                on.push_back(false);
            }
        };
        for (std::size_t i = 0; i < oldToNew.size(); ++i) {
            if (!m_anchor[i])
                continue;
            const auto next = static_cast<std::size_t>(oldToNew[i]);
            placeUpTo(i, next);
            m_oldPlace[i] = m_newPlace[next] = m_places.size();
            m_places.push_back({static_cast<int>(i), static_cast<int>(next)});
            on.push_back(true);
            ++o;
            ++n;
        }
        placeUpTo(oldToNew.size(), newToOld.size());
        m_on = std::make_unique<OnCounts>(on);
    }

    bool isAnchor(std::size_t oldRow) const { return m_anchor[oldRow]; }
    std::size_t oldPlace(std::size_t oldRow) const { return m_oldPlace[oldRow]; }
    std::size_t newPlace(std::size_t newRow) const { return m_newPlace[newRow]; }
    int rowAt(std::size_t place) const { return m_on->before(place); }
    void turn(std::size_t place, bool on) { m_on->change(place, on ? 1 : -1); }
    int count() const { return m_on->total(); }
    const Place& shown(int row) const { return m_places[m_on->nth(row)]; }

private:
    std::vector<Place> m_places;
    std::vector<std::size_t> m_oldPlace, m_newPlace;
    std::vector<bool> m_anchor;
    std::unique_ptr<OnCounts> m_on;
};

KeyedListModel::KeyedListModel(QObject* parent) : QAbstractListModel(parent) {}

KeyedListModel::~KeyedListModel() = default;

int KeyedListModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return m_steps ? m_steps->count() : m_count;
}

std::optional<int> KeyedListModel::rowOfKey(std::string_view key) const
{
    // Made on the first question after an update: many updates are never asked.
    if (m_rowOfKey.empty() && !m_keys.empty()) {
        m_rowOfKey.reserve(m_keys.size());
        for (std::size_t i = 0; i < m_keys.size(); ++i)
            m_rowOfKey.try_emplace(m_keys[i], static_cast<int>(i));
    }
    const auto it = m_rowOfKey.find(key);
    if (it == m_rowOfKey.end())
        return std::nullopt;
    return it->second;
}

KeyedListModel::Source KeyedListModel::sourceOf(int row) const
{
    if (!m_steps)
        return {false, static_cast<std::size_t>(row)};
    const auto& place = m_steps->shown(row);
    if (place.before >= 0)
        return {false, static_cast<std::size_t>(place.before)};
    return {true, static_cast<std::size_t>(place.after)};
}

std::vector<int> KeyedListModel::rearrange(const std::vector<std::string_view>& from,
                                           const std::vector<std::string_view>& to)
{
    Q_ASSERT(!m_steps);
    // Most updates keep every row where it is: nothing to tell but what changed in them.
    if (from == to) {
        std::vector<int> continues(to.size());
        for (std::size_t i = 0; i < to.size(); ++i)
            continues[i] = static_cast<int>(i);
        return continues;
    }
    std::vector<int> oldToNew(from.size(), -1), newToOld(to.size(), -1);
    if (!from.empty() && !to.empty())
        pairRows(from, to, oldToNew, newToOld);

    m_steps = std::make_unique<Steps>(oldToNew, newToOld);
    auto& steps = *m_steps;
    const QModelIndex top;

    // Rows that leave, each run of them at once, from the end.
    for (std::size_t end = from.size(); end > 0;) {
        if (oldToNew[end - 1] >= 0) {
            --end;
            continue;
        }
        std::size_t first = end - 1;
        while (first > 0 && oldToNew[first - 1] < 0)
            --first;
        const int row = steps.rowAt(steps.oldPlace(first));
        beginRemoveRows(top, row, row + static_cast<int>(end - first) - 1);
        for (std::size_t i = first; i < end; ++i)
            steps.turn(steps.oldPlace(i), false);
        endRemoveRows();
        end = first;
    }

    // Rows that stay but not in their order go to their places, in the order they end in; a
    // run of them that was together and stays together goes as one.
    std::vector<int> keptRank(from.size(), -1);
    for (std::size_t i = 0, rank = 0; i < from.size(); ++i)
        if (oldToNew[i] >= 0)
            keptRank[i] = static_cast<int>(rank++);
    const auto moves = [&](std::size_t next) {
        const int old = newToOld[next];
        return old >= 0 && !steps.isAnchor(static_cast<std::size_t>(old));
    };
    for (std::size_t first = 0; first < to.size();) {
        if (!moves(first)) {
            ++first;
            continue;
        }
        std::size_t end = first + 1;
        while (end < to.size() && moves(end) &&
               keptRank[static_cast<std::size_t>(newToOld[end])] ==
                   keptRank[static_cast<std::size_t>(newToOld[end - 1])] + 1)
            ++end;
        const int count = static_cast<int>(end - first);
        const int source = steps.rowAt(steps.oldPlace(static_cast<std::size_t>(newToOld[first])));
        const int destination = steps.rowAt(steps.newPlace(first));
        // An anchor always stands between where a run was and where it goes, so the move is
        // never onto itself.
        const bool moving = beginMoveRows(top, source, source + count - 1, top, destination);
        Q_ASSERT(moving);
        for (std::size_t i = first; i < end; ++i) {
            steps.turn(steps.oldPlace(static_cast<std::size_t>(newToOld[i])), false);
            steps.turn(steps.newPlace(i), true);
        }
        if (moving)
            endMoveRows();
        first = end;
    }

    // Newcomers, each run of them at once.
    for (std::size_t first = 0; first < to.size();) {
        if (newToOld[first] >= 0) {
            ++first;
            continue;
        }
        std::size_t end = first + 1;
        while (end < to.size() && newToOld[end] < 0)
            ++end;
        const int row = steps.rowAt(steps.newPlace(first));
        beginInsertRows(top, row, row + static_cast<int>(end - first) - 1);
        for (std::size_t i = first; i < end; ++i)
            steps.turn(steps.newPlace(i), true);
        endInsertRows();
        first = end;
    }
    return newToOld;
}

void KeyedListModel::settle(std::vector<std::string_view> keys)
{
    m_steps.reset();
    m_count = static_cast<int>(keys.size());
    m_keys = std::move(keys);
    m_rowOfKey.clear();
}

} // namespace varnelle
