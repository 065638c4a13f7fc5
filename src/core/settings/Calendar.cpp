/*
 * Loads a date into one ICU calendar, lets ICU work on its fields and reads the instant back. ICU
 * counts milliseconds as a double, so two helpers convert on the way in and out. Each query
 * overwrites the calendar's time, which is why even the const methods hold the mutex for the whole
 * sequence. If ICU could not build the calendar it stays null, and every query then gives its
 * fallback.
 */
#include "core/settings/Calendar.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <chrono>
#include <cmath>

namespace varnelle {

namespace {

// Cuts off what is finer than a millisecond, rounding toward zero, so the lost part is negative
// for a date before 1970.
UDate toUDate(Date date)
{
    return UDate(
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

Date fromUDate(UDate millis)
{
    return Date(std::chrono::duration_cast<Date::duration>(
        std::chrono::duration<double, std::milli>(millis)));
}

std::unique_ptr<icu::Calendar> makeCalendar(icu::TimeZone* zone)
{
    UErrorCode status = U_ZERO_ERROR;
    // The calendar adopts the zone.
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone, icu::Locale::getUS(), status);
    if (U_FAILURE(status))
        return nullptr;
    return calendar;
}

} // namespace

Calendar::Calendar(const std::string& zoneId)
    : m_calendar(makeCalendar(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId))))
{
}

Calendar::Calendar(const Calendar& other)
{
    // Another thread may be inside a query on `other`, so its calendar is cloned under its own
    // lock.
    std::lock_guard lock(other.m_mutex);
    if (other.m_calendar)
        m_calendar.reset(other.m_calendar->clone());
}

Calendar::~Calendar() = default;

Calendar Calendar::current()
{
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString id;
    zone->getID(id);
    std::string utf8;
    id.toUTF8String(utf8);
    return Calendar(utf8);
}

std::optional<Date> Calendar::addingDays(Date date, int days) const
{
    std::lock_guard lock(m_mutex);
    if (!m_calendar)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    m_calendar->setTime(toUDate(date), status);
    // Moves the date field, not a number of seconds, so 09:00 normally stays 09:00 across a clock
    // change. ICU calls do nothing once `status` holds a failure, so one check after all three is
    // enough.
    m_calendar->add(UCAL_DATE, days, status);
    const UDate moved = m_calendar->getTime(status);
    if (U_FAILURE(status) || !std::isfinite(moved))
        return std::nullopt;
    // Keep the sub-millisecond part the calendar cannot carry.
    return fromUDate(moved) + (date - fromUDate(toUDate(date)));
}

Date Calendar::startOfDay(Date date) const
{
    std::lock_guard lock(m_mutex);
    if (!m_calendar)
        return date;
    UErrorCode status = U_ZERO_ERROR;
    m_calendar->setTime(toUDate(date), status);
    m_calendar->set(UCAL_HOUR_OF_DAY, 0);
    m_calendar->set(UCAL_MINUTE, 0);
    m_calendar->set(UCAL_SECOND, 0);
    m_calendar->set(UCAL_MILLISECOND, 0);
    const UDate start = m_calendar->getTime(status);
    return U_FAILURE(status) ? date : fromUDate(start);
}

int Calendar::weekday(Date date) const
{
    std::lock_guard lock(m_mutex);
    if (!m_calendar)
        return 1;
    UErrorCode status = U_ZERO_ERROR;
    m_calendar->setTime(toUDate(date), status);
    const int day = m_calendar->get(UCAL_DAY_OF_WEEK, status);
    // ICU numbers Sunday 1 and Saturday 7; the fallback 1 keeps `weekday - 1` a valid index into
    // weekdayNames.
    return U_FAILURE(status) || day < 1 || day > 7 ? 1 : day;
}

const std::array<std::string_view, 7>& Calendar::weekdayNames()
{
    static constexpr std::array<std::string_view, 7> names{
        "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    return names;
}

} // namespace varnelle
