/*
 * Turns a time into localized text through ICU, keeping one formatter per skeleton in a map that
 * all threads share. A single lock covers both lookup and formatting, so calls run one at a time.
 */
#include "core/text/DateSkeleton.h"

#include <unicode/datefmt.h>

#include <map>
#include <memory>
#include <mutex>

namespace varnelle {

std::string formatDateSkeleton(Date date, std::string_view skeleton)
{
    // Building a formatter loads locale data; each skeleton's is kept.
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<icu::DateFormat>, std::less<>> formatters;
    std::lock_guard lock(mutex);
    auto it = formatters.find(skeleton);
    if (it == formatters.end()) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::DateFormat> made(icu::DateFormat::createInstanceForSkeleton(
            icu::UnicodeString::fromUTF8(
                icu::StringPiece(skeleton.data(), int32_t(skeleton.size()))),
            icu::Locale::getDefault(), status));
        // A failed build is kept as a null entry, so that skeleton gives an empty string from then
        // on without another attempt.
        if (U_FAILURE(status))
            made.reset();
        it = formatters.emplace(std::string(skeleton), std::move(made)).first;
    }
    if (!it->second)
        return {};
    icu::UnicodeString text;
    it->second->format(
        UDate(
            std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count()),
        text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace varnelle
