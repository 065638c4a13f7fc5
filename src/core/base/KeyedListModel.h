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

// Whether an update redraws only the rows that show something new, or every row (something
// every row draws, such as a shared scale, changed).
enum class Redraw { changedRows, everyRow };

// A keyed list holding its rows: `Row` has a `key` (a std::string) and, unless setRows is
// given another comparison, an operator== that says whether two rows show the same. `Base` is
// KeyedListModel or a class derived from it.
template <class Row, class Base = KeyedListModel> class KeyedRowsModel : public Base {
public:
    using Base::Base;

    // The rows as the last update left them.
    const std::vector<Row>& rows() const { return m_rows; }
    // The row shown at `row` now (also while an update is being told), or null.
    const Row* rowAt(int row) const
    {
        if (row < 0 || row >= this->rowCount())
            return nullptr;
        if (!this->isRearranging())
            return &m_rows[static_cast<std::size_t>(row)];
        const auto source = this->sourceOf(row);
        return source.incoming ? &(*m_incoming)[source.index] : &m_rows[source.index];
    }
    // The same, throwing std::out_of_range for a place with no row.
    const Row& at(int row) const
    {
        if (const auto* found = rowAt(row))
            return *found;
        throw std::out_of_range("no row " + std::to_string(row));
    }

protected:
    // Takes the next rows: rows whose key stays keep their place in the views (moved when
    // their order changed), the others are removed or inserted, and a kept row whose contents
    // differ (`same` says they are not the same) is redrawn.
    template <class Same = std::equal_to<>>
    void setRows(std::vector<Row> next, Redraw redraw = Redraw::changedRows, Same same = {})
    {
        std::vector<std::string_view> from, to;
        from.reserve(m_rows.size());
        to.reserve(next.size());
        for (const auto& row : m_rows)
            from.emplace_back(row.key);
        for (const auto& row : next)
            to.emplace_back(row.key);
        m_incoming = &next;
        const auto continues = this->rearrange(from, to);
        m_incoming = nullptr;
        // Each row that shows something new is redrawn on its own, so a view repaints that
        // row alone (a range would repaint all it shows); every row at once when asked.
        std::vector<int> changed;
        if (redraw == Redraw::changedRows)
            for (std::size_t i = 0; i < next.size(); ++i)
                if (const int old = continues[i];
                    old >= 0 && !same(m_rows[static_cast<std::size_t>(old)], next[i]))
                    changed.push_back(static_cast<int>(i));
        // Moving the vector keeps its elements where they are, so the key views stay good.
        m_rows = std::move(next);
        this->settle(std::move(to));
        if (redraw == Redraw::everyRow && !m_rows.empty())
            emit this->dataChanged(this->index(0), this->index(this->rowCount() - 1));
        for (const int row : changed)
            emit this->dataChanged(this->index(row), this->index(row));
    }

private:
    std::vector<Row> m_rows;
    const std::vector<Row>* m_incoming = nullptr;
};

} // namespace varnelle
