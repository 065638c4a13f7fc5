#pragma once

#include "core/settings/JsonDates.h"

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class Calendar;
U_NAMESPACE_END

namespace varnelle {

// Calendar-day arithmetic in one time zone (Gregorian, through ICU): a day across a
// daylight-saving change is not 86,400 seconds. Safe to share between threads.
class Calendar {
public:
    // The zone by its identifier ("Europe/Berlin"); an unknown one reads as UTC.
    explicit Calendar(const std::string& zoneId);
    ~Calendar();
    Calendar(const Calendar& other);
    Calendar& operator=(const Calendar&) = delete;

    // The person's calendar: the system's current time zone.
    static Calendar current();

    // `date` moved by `days` calendar days at the same time of day; none when the calendar
    // cannot produce it.
    std::optional<Date> addingDays(Date date, int days) const;
    // The first instant of the day that contains `date`.
    Date startOfDay(Date date) const;
    // 1 to 7, Sunday first.
    int weekday(Date date) const;
    // The full weekday names, entry n - 1 for weekday n. English, like every other text.
    static const std::array<std::string_view, 7>& weekdayNames();

private:
    mutable std::mutex m_mutex;
    std::unique_ptr<icu::Calendar> m_calendar;
};

} // namespace varnelle
