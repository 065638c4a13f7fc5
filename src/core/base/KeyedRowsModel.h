#pragma once

#include "core/base/KeyedListModel.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnelle {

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
