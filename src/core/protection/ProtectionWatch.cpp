/*
 * Decides when a health status deserves a warning and words the notification, menu bar, card and
 * widget texts. shouldNotify and nextAlertedStatus work as a pair on the last alerted status: the
 * first says whether to warn, the second what to remember. Both need the value from before the
 * check, so ask shouldNotify before replacing it; the updated value would silence the warning. No
 * state is kept here.
 */
#include "core/protection/ProtectionWatch.h"

#include "core/settings/AppConfig.h"
#include "core/text/ByteCountFormatting.h"

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <array>
#include <memory>

namespace varnelle::ProtectionWatch {

namespace {

// The comparisons below rely on the enumerators being numbered from mildest to gravest.
int severity(HealthStatus status)
{
    return static_cast<int>(status);
}

bool fitsWithin(std::int64_t freeBytes, std::int64_t totalBytes)
{
    return freeBytes >= 0 && freeBytes <= totalBytes;
}

} // namespace

bool shouldNotify(std::optional<HealthStatus> previous, HealthStatus current)
{
    if (current == HealthStatus::healthy)
        return false;
    // Warns on the first unhealthy status and when things get worse: attention to critical
    // notifies, while critical to attention or an unchanged status stays silent.
    return !previous || severity(*previous) < severity(current);
}

std::optional<HealthStatus> nextAlertedStatus(std::optional<HealthStatus> previous,
                                              HealthStatus current)
{
    // Being healthy clears the memory, so the next decline warns again.
    if (current == HealthStatus::healthy)
        return std::nullopt;
    if (!previous)
        return current;
    // Keeps the graver of the two. After critical then attention it still holds critical, so a
    // swing back to critical does not warn a second time.
    return severity(*previous) >= severity(current) ? *previous : current;
}

std::string title(HealthStatus status)
{
    const std::string device(AppConfig::deviceNoun);
    switch (status) {
    case HealthStatus::healthy:
        return "Your " + device + " is healthy";
    case HealthStatus::attention:
        return "Your " + device + " could use a tune-up";
    case HealthStatus::critical:
        return "Your " + device + " needs attention";
    }
    // Reached only by a value outside the listed enumerators.
    return {};
}

std::string statusWord(HealthStatus status)
{
    switch (status) {
    case HealthStatus::healthy:
        return "healthy";
    case HealthStatus::attention:
        return "could use a tune-up";
    case HealthStatus::critical:
        return "needs attention";
    }
    return {};
}

std::string body(HealthStatus status, std::int64_t score)
{
    const auto value = std::to_string(score);
    switch (status) {
    case HealthStatus::healthy:
        return "Health score is " + value + " out of 100.";
    case HealthStatus::attention:
        return "Health score has slipped to " + value +
               " out of 100. A quick scan will show what changed.";
    case HealthStatus::critical:
        return "Health score is " + value +
               " out of 100. Open Varnelle to see what's wrong and free up space.";
    }
    return {};
}

std::string menuBarSummary(std::optional<std::int64_t> score, std::optional<HealthStatus> status)
{
    // Score and status are shown together or not at all; one without the other gives the
    // invitation to open the app.
    if (!score || !status)
        return "Open to check your " + std::string(AppConfig::deviceNoun) + "'s health";
    return "Health " + std::to_string(*score) + " / 100 \u2014 " + statusWord(*status);
}

std::string mutedNotice()
{
    return "Background protection is on, but notifications are turned off for Varnelle \u2014 "
           "it has no way to tell you when something changes.";
}

std::string cardStatusText(bool isOn)
{
    if (isOn)
        return "On \u2014 checks every " + std::to_string(periodHours) +
               " hours and alerts you only if things get worse.";
    return "Off \u2014 turn on to be told when your " + std::string(AppConfig::deviceNoun) +
           "'s health slips.";
}

std::string widgetStatusLine(std::optional<HealthStatus> status)
{
    if (!status)
        return "Open Varnelle to check";
    switch (*status) {
    case HealthStatus::healthy:
        return "Healthy";
    case HealthStatus::attention:
        return "Needs a tune-up";
    case HealthStatus::critical:
        return "Needs attention";
    }
    return {};
}

std::optional<std::string> widgetStorageLine(std::optional<std::int64_t> freeBytes)
{
    if (!freeBytes)
        return std::nullopt;
    return formattedBytes(*freeBytes) + " free";
}

std::optional<double> widgetStorageUsedFraction(std::optional<std::int64_t> freeBytes,
                                                std::optional<std::int64_t> totalBytes)
{
    // Rejecting a total of zero or less prevents a division by zero, and the range check keeps the
    // result between 0 and 1. 25 free of 100 gives 0.75.
    if (!freeBytes || !totalBytes || *totalBytes <= 0 || !fitsWithin(*freeBytes, *totalBytes))
        return std::nullopt;
    return static_cast<double>(*totalBytes - *freeBytes) / static_cast<double>(*totalBytes);
}

std::optional<std::string> widgetStorageDetailLine(std::optional<std::int64_t> freeBytes,
                                                   std::optional<std::int64_t> totalBytes)
{
    if (!freeBytes)
        return std::nullopt;
    auto line = formattedBytes(*freeBytes) + " free";
    // A total that is missing or contradicts the free figure is left out, and the line still
    // reports the free space.
    if (totalBytes && *totalBytes >= 1 && fitsWithin(*freeBytes, *totalBytes))
        line += " of " + formattedBytes(*totalBytes);
    return line;
}

std::string widgetCheckedLine(Date measuredAt, Date now, const std::string& timeZone,
                              const std::string& locale)
{
    // ICU calls do nothing once `status` holds a failure, so one variable can run through the
    // whole chain and be checked at a few points.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale loc(locale.c_str());
    std::unique_ptr<icu::TimeZone> zone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
    // ICU's UDate counts milliseconds since the epoch.
    const auto toUDate = [](Date d) {
        return static_cast<UDate>(
            std::chrono::duration_cast<std::chrono::milliseconds>(d.time_since_epoch()).count());
    };
    icu::GregorianCalendar calendar(*zone, loc, status);
    calendar.setTime(toUDate(measuredAt), status);
    // Era and year are compared as well, because the day of the year alone would match the same
    // day in another year.
    const auto day = [&] {
        return std::array{calendar.get(UCAL_ERA, status), calendar.get(UCAL_YEAR, status),
                          calendar.get(UCAL_DAY_OF_YEAR, status)};
    };
    // Both days come from one calendar, so this one must be read before the calendar is set to
    // `now`. Both are taken in the given time zone, where midnight may fall differently than in
    // UTC.
    const auto measuredDay = day();
    calendar.setTime(toUDate(now), status);
    const bool sameDay = measuredDay == day();

    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(loc, status));
    // Checked before the generator is used, since it may be null after a failure.
    if (U_FAILURE(status))
        return "Checked";
    // "j" stands for the locale's preferred hour format, 12 or 24 hours. A measurement from
    // another day also gets its abbreviated month and day.
    const auto pattern =
        generator->getBestPattern(icu::UnicodeString(sameDay ? "jm" : "MMMdjm"), status);
    icu::SimpleDateFormat format(pattern, loc, status);
    // The formatter takes ownership of this calendar, hence the plain new. Without it the time
    // would be written in the default zone instead of the requested one.
    format.adoptCalendar(new icu::GregorianCalendar(*zone, loc, status));
    icu::UnicodeString text;
    format.format(toUDate(measuredAt), text);
    std::string out;
    text.toUTF8String(out);
    // A failure in formatting falls back to the bare word rather than showing a partial time.
    return U_FAILURE(status) ? "Checked" : "Checked " + out;
}

} // namespace varnelle::ProtectionWatch
