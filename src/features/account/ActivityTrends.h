#pragma once

#include "features/account/ActivityTrendsContent.h"
#include "ui/theme/ThemedWidget.h"

namespace varnelle {

// The column of trend cards in the activity page's advanced layer: space reclaimed per day,
// runs per day, the health score, free space, this week against the last, and a sentence
// about the busiest weekday. Holds no state: it is built anew from its inputs.
class ActivityTrends : public QWidget {
    Q_OBJECT
public:
    ActivityTrends(const ActivityTrendsInput& input, Date now, const Calendar& calendar,
                   QWidget* parent = nullptr);
    explicit ActivityTrends(const ActivityTrendsInput& input, QWidget* parent = nullptr);

    const ActivityTrendsContent& content() const { return m_content; }

private:
    void build();

    ActivityTrendsContent m_content;
};

} // namespace varnelle
