#include "features/performance/PerformanceRowDelegate.h"

#include "PerformanceFakes.h"
#include "core/process/ProcessPriority.h"

#include <gtest/gtest.h>

namespace varnelle {
namespace {

using test::group;
using test::process;
using Row = PerformanceListModel::Row;

// A row keeps room for its name at every width the page can have (about 624 points of list
// in the smallest window): when the figures leave too
// little, the process count (or pid) moves under the name instead of squeezing it.
TEST(PerformanceRowLayout, NarrowRowsMoveTheCountUnderTheNameAndNothingOverlaps)
{
    Row app;
    app.kind = Row::Kind::app;
    app.key = "app:a";
    app.selectionID = "app:a";
    app.group = group("a", "An application", {process(10, "a"), process(11, "b")});
    Row proc;
    proc.kind = Row::Kind::process;
    proc.key = "proc:10@1";
    proc.indented = true;
    proc.process = process(123456, "a process");
    proc.process.priority = ProcessPriority::low;
    for (const int width : {1100, 900, 760, 624}) {
        for (const bool network : {false, true}) {
            for (auto row : {app, proc}) {
                row.networkColumn = network;
                if (network && row.kind == Row::Kind::app)
                    row.network = "1 KB/s";
                SCOPED_TRACE(row.key + " at " + std::to_string(width) +
                             (network ? " with network" : ""));
                const auto l = PerformanceRowLayout::of(QRect(0, 0, width, 42), row);
                EXPECT_GE(l.name.width(), 128);
                const auto second = row.kind == Row::Kind::app ? l.count : l.pid;
                const bool under = second.top() > l.name.top() + 1;
                std::vector<QRectF> boxes = {l.cpu, l.memory};
                for (const auto& box : {l.network, l.quit, l.throttle, l.stop, l.throttled, second})
                    if (!box.isEmpty())
                        boxes.push_back(box);
                if (!under)
                    boxes.push_back(l.name);
                for (std::size_t i = 0; i < boxes.size(); ++i)
                    for (std::size_t j = i + 1; j < boxes.size(); ++j)
                        EXPECT_FALSE(boxes[i].intersects(boxes[j])) << i << " and " << j;
                if (width >= 900)
                    EXPECT_FALSE(under) << "beside the name while there is room";
            }
        }
    }
}

} // namespace
} // namespace varnelle
