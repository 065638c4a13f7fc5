#pragma once

#include <QAbstractListModel>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace varnelle {

// The identity of a list row, in the one form every keyed list uses: what the row shows,
// "kind:id" ("app:firefox", "note:firefox", "category:caches").
std::string rowKey(std::string_view kind, std::string_view id);

// A list whose rows are keyed by what they show. An update from one sequence of keys to the
// next reaches the views as a few ranged removals, moves and insertions, never as a reset or a
// layout change: a view's current row, its selection, its scroll position and a screen reader's
// place stay with the row that shows the same thing. The rows that stay in their order (the
// longest such run) do not move; a run of rows that moves together moves as one range. The
// work is n log n in the rows, whatever the change.
//
// A key that repeats names its first, second, … occurrence: no row is dropped, and the k-th
// row with a key follows the k-th row with that key in the next sequence.
class KeyedListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit KeyedListModel(QObject* parent = nullptr);
    ~KeyedListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    // The row showing `key` (its first occurrence), or none.
    std::optional<int> rowOfKey(std::string_view key) const;

protected:
    // Where the row at a place comes from while an update runs: one of the rows before the
    // update (their contents change only when the update ends), or one the update brings.
    struct Source {
        bool incoming = false;
        std::size_t index = 0;
    };

    // Tells the views, in ranged steps, how the rows keyed `from` become the rows keyed `to`.
    // While it runs, rowCount() and sourceOf() describe the list as each step leaves it.
    // Returns, for each row of `to`, the row of `from` it continues, or -1 for a new row.
    std::vector<int> rearrange(const std::vector<std::string_view>& from,
                               const std::vector<std::string_view>& to);
    bool isRearranging() const { return m_steps != nullptr; }
    Source sourceOf(int row) const;
    // The update is over: `keys` (views into the rows now kept) are the rows from here on.
    void settle(std::vector<std::string_view> keys);

private:
    class Steps;
    std::unique_ptr<Steps> m_steps;
    int m_count = 0;
    std::vector<std::string_view> m_keys;
    mutable std::unordered_map<std::string_view, int> m_rowOfKey;
};

} // namespace varnelle
