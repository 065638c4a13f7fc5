#include "core/text/LocalizedCompare.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>

#include <memory>
#include <string_view>

namespace varnelle {

namespace {

// One collator per thread: building one is costly and comparing with a shared instance from
// several threads at once is not promised to be safe.
icu::Collator* collator()
{
    thread_local std::unique_ptr<icu::Collator> instance = [] {
        // The C/POSIX locale maps to a collation in code-point order, where case is a primary
        // difference; the root collation is the neutral order people expect there.
        auto locale = icu::Locale::getDefault();
        if (std::string_view(locale.getVariant()) == "POSIX")
            locale = icu::Locale::getRoot();
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status) || !c) {
            status = U_ZERO_ERROR;
            c.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        }
        if (c)
            c->setStrength(icu::Collator::SECONDARY);
        return c;
    }();
    return instance.get();
}

} // namespace

int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b)
{
    if (auto* c = collator()) {
        UErrorCode status = U_ZERO_ERROR;
        const auto result =
            c->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                           icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
        if (U_SUCCESS(status))
            return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
    }
    const auto order = a.compare(b);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

} // namespace varnelle
