#pragma once

#include <QString>

#include <optional>

namespace varnelle {

// One filter or sort choice: the id written into the page's state when picked, the chip's
// words and, for a filter, the number of rows it would show.
struct AdvancedFilter {
    QString id;
    QString title;
    std::optional<int> count;

    bool operator==(const AdvancedFilter&) const = default;
    // The title, then a space and the count when there is one.
    QString chipTitle() const;
};

} // namespace varnelle
