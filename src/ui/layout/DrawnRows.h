#pragma once

#include <utility>
#include <vector>

namespace varnelle {

// A widget that draws several lines itself (a placeholder's symbol, title and message) says
// where they lie, so that a view can end between them rather than above all of them.
class DrawnRows {
public:
    virtual ~DrawnRows() = default;
    // The spans of what it draws, top and bottom, in its own coordinates.
    virtual std::vector<std::pair<int, int>> drawnRows() const = 0;
};

} // namespace varnelle
