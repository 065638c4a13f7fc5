/*
 * Sends cloud requests with a bearer token and turns what comes back into values and errors the
 * connector can act on. An authorised request goes from send through sendOnce, which adds the
 * token, to perform, which calls the HTTP client and translates its exceptions. Apart from a
 * repeated 401, statuses are handed back to the caller, who can pass a failed response to the
 * status mapping. The remaining functions keep no state: they read Retry-After values and dates
 * and build query strings and origins.
 */
#include "cloud/CloudHTTP.h"

#include "cloud/CloudJson.h"
#include "core/base/Errors.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace varnelle {

namespace {

std::string lower(std::string text)
{
    // tolower is undefined for negative values, which a plain char above 127 may be, hence the
    // cast.
    for (auto& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

CloudHTTPResponse::CloudHTTPResponse(int status, const std::map<std::string, std::string>& headers,
                                     std::string body)
    : status(status), body(std::move(body))
{
    // Of two names that differ only in case, the one that sorts first in the given map wins.
    for (const auto& [name, value] : headers)
        this->headers.emplace(lower(name), value);
}

// The lookup is exact, so a name that is not lower-cased finds nothing.
std::optional<std::string> CloudHTTPResponse::header(const std::string& lowerName) const
{
    const auto it = headers.find(lowerName);
    if (it == headers.end())
        return std::nullopt;
    return it->second;
}

CloudAuthorizedTransport::CloudAuthorizedTransport(std::shared_ptr<CloudHTTPClient> http,
                                                   std::shared_ptr<CloudAccessTokenProvider> tokens)
    : m_http(std::move(http)), m_tokens(std::move(tokens))
{
}

CloudHTTPResponse CloudAuthorizedTransport::send(const CloudHTTPRequest& request,
                                                 std::stop_token stop) const
{
    const auto first = m_tokens->accessToken();
    auto response = sendOnce(request, first, stop);
    if (response.status != 401)
        return response;
    // Passing the rejected token tells the provider which one the server refused.
    const auto second = m_tokens->accessToken(first);
    response = sendOnce(request, second, stop);
    if (response.status == 401)
        throw CloudProviderError::unauthorized();
    return response;
}

// Takes the request by value, so the header goes into a copy and the caller's request carries no
// token into the second attempt. An "Authorization" entry already there is replaced.
CloudHTTPResponse CloudAuthorizedTransport::sendOnce(CloudHTTPRequest request,
                                                     const std::string& token,
                                                     std::stop_token stop) const
{
    request.headers["Authorization"] = "Bearer " + token;
    return perform(request, stop);
}

CloudHTTPResponse CloudAuthorizedTransport::perform(const CloudHTTPRequest& request,
                                                    std::stop_token stop) const
{
    // Only CloudHTTPError is translated; a CancellationError from the client passes through
    // unchanged.
    try {
        return m_http->send(request, stop);
    } catch (const CloudHTTPError& error) {
        switch (error.kind()) {
        case CloudHTTPError::Kind::transient:
            throw CloudProviderError::transient(std::nullopt, std::nullopt);
        case CloudHTTPError::Kind::other:
            throw CloudProviderError::malformedResponse("transport: " + error.text());
        case CloudHTTPError::Kind::offline:
            throw CloudProviderError::offline();
        }
        // Reached only for a kind outside the enumeration, since every case above throws.
        throw;
    }
}

namespace {

std::string_view trimBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Digits with an optional fraction and exponent; no sign, no blanks, no "inf" or "nan".
bool isDecimalNumber(std::string_view text)
{
    size_t i = 0;
    size_t intDigits = 0, fracDigits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
        ++i, ++intDigits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
            ++i, ++fracDigits;
    }
    // At least one digit is needed: "5." and ".5" pass, "." and "e5" do not.
    if (intDigits + fracDigits == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        size_t expDigits = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
            ++i, ++expDigits;
        if (expDigits == 0)
            return false;
    }
    return i == text.size();
}

std::optional<std::chrono::system_clock::time_point> parseHTTPDate(std::string_view text)
{
    // "Sun, 06 Nov 1994 08:49:37 GMT"
    static constexpr const char* kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The length test comes first, so the fixed positions that follow are all in range.
    if (text.size() != 29 || text[3] != ',' || text[4] != ' ' || text[7] != ' ' ||
        text[11] != ' ' || text[16] != ' ' || text[19] != ':' || text[22] != ':' ||
        text[25] != ' ' || (text.substr(26) != "GMT" && text.substr(26) != "UTC"))
        return std::nullopt;
    // The weekday has to be a known name but is not compared with the date.
    bool dayOk = false;
    for (const auto* d : kDays)
        dayOk = dayOk || text.substr(0, 3) == d;
    int month = 0;
    for (int m = 0; m < 12; ++m)
        if (text.substr(8, 3) == kMonths[m])
            month = m + 1;
    int day = 0, year = 0, h = 0, mi = 0, s = 0;
    if (!dayOk || month == 0 || !cloudjson::readDigits(text, 5, 2, day) ||
        !cloudjson::readDigits(text, 12, 4, year) || !cloudjson::readDigits(text, 17, 2, h) ||
        !cloudjson::readDigits(text, 20, 2, mi) || !cloudjson::readDigits(text, 23, 2, s))
        return std::nullopt;
    return cloudjson::utcTime(year, month, day, h, mi, s);
}

} // namespace

std::optional<double> CloudRetryAfter::seconds(const std::optional<std::string>& text,
                                               std::chrono::system_clock::time_point now)
{
    if (!text)
        return std::nullopt;
    const auto trimmed = trimBlanks(*text);
    if (trimmed.empty())
        return std::nullopt;
    if (isDecimalNumber(trimmed)) {
        const double value = std::strtod(std::string(trimmed).c_str(), nullptr);
        // An absurd value stays finite so the engine can refuse to wait for it.
        if (!std::isfinite(value))
            return std::numeric_limits<double>::max();
        return value;
    }
    const auto date = parseHTTPDate(trimmed);
    if (!date)
        return std::nullopt;
    // A date already past means no wait rather than a negative one. With now at 08:49:30, a date
    // of 08:49:37 gives 7.
    if (*date <= now)
        return 0.0;
    return std::chrono::duration<double>(*date - now).count();
}

// Makes a short, valid UTF-8 excerpt of a response body for an error. It reads at most 200 bytes,
// yet the result can be longer, as each replacement mark takes three.
std::string CloudStatusMapping::snippet(const std::string& body)
{
    const std::string_view bytes(body.data(), std::min<size_t>(body.size(), 200));
    static constexpr const char* kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size() + 8);
    size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        size_t length = 0;
        // The smallest code point that needs the chosen length. It exposes overlong forms: C0 AF
        // decodes to 2F, which is below 80 hex, and is replaced.
        uint32_t min = 0;
        if (c < 0x80)
            length = 1;
        else if ((c & 0xE0) == 0xC0)
            length = 2, min = 0x80;
        else if ((c & 0xF0) == 0xE0)
            length = 3, min = 0x800;
        else if ((c & 0xF8) == 0xF0)
            length = 4, min = 0x10000;
        if (length == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        if (length == 1) {
            out += c == '\n' ? ' ' : char(c);
            ++i;
            continue;
        }
        // Keeps the payload bits of the first byte: five, four or three for lengths two, three and
        // four. E2 82 AC starts as 2, becomes 82 and ends as 20AC.
        uint32_t code = c & (0xFF >> (length + 1));
        size_t k = 1;
        for (; k < length && i + k < bytes.size(); ++k) {
            const auto cc = static_cast<unsigned char>(bytes[i + k]);
            if ((cc & 0xC0) != 0x80)
                break;
            code = (code << 6) | (cc & 0x3F);
        }
        // Also reached when the 200-byte cut splits a character. Only the bytes read so far are
        // skipped, so the byte that broke the sequence is examined anew as a possible start.
        if (k < length || code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            out += kReplacement;
            i += std::max<size_t>(k, 1);
            continue;
        }
        out.append(bytes.substr(i, length));
        i += length;
    }
    return out;
}

// Expects a response the caller already regards as a failure, since even a 200 would end in
// requestFailed.
CloudProviderError CloudStatusMapping::error(const CloudHTTPResponse& response,
                                             std::chrono::system_clock::time_point now)
{
    const auto retryAfter = CloudRetryAfter::seconds(response.header("retry-after"), now);
    switch (response.status) {
    case 401:
        return CloudProviderError::unauthorized();
    case 403:
        return CloudProviderError::permissionDenied(snippet(response.body));
    case 429:
        return CloudProviderError::rateLimited(retryAfter);
    case 500:
    case 502:
    case 503:
    case 504:
        return CloudProviderError::transient(response.status, retryAfter);
    default:
        return CloudProviderError::requestFailed(response.status, snippet(response.body));
    }
}

std::string CloudQuery::encode(const std::string& text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Worst case: every byte becomes three characters, as a space becomes %20.
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // ASCII only, whatever the process locale says about other bytes.
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::string CloudQuery::string(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    std::string out;
    for (const auto& [name, value] : pairs) {
        // Every pair adds at least "=", so the text is empty only before the first one.
        if (!out.empty())
            out += '&';
        out += encode(name) + "=" + encode(value);
    }
    return out;
}

std::optional<std::chrono::system_clock::time_point>
CloudDates::parse(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    const std::string_view t = *text;
    const auto num = [&](size_t at, size_t n, int& out) {
        return cloudjson::readDigits(t, at, n, out);
    };
    int year = 0, month = 0, day = 0, h = 0, mi = 0, s = 0;
    // Twenty characters are the shortest form, whole seconds followed by "Z", so reading t[19]
    // below is in range.
    if (t.size() < 20 || !num(0, 4, year) || t[4] != '-' || !num(5, 2, month) || t[7] != '-' ||
        !num(8, 2, day) || t[10] != 'T' || !num(11, 2, h) || t[13] != ':' || !num(14, 2, mi) ||
        t[16] != ':' || !num(17, 2, s))
        return std::nullopt;
    size_t i = 19;
    double fraction = 0;
    if (t[i] == '.') {
        size_t start = ++i;
        double scale = 0.1;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) {
            // ".25" adds 2 * 0.1 and then 5 * 0.01.
            fraction += (t[i] - '0') * scale;
            scale /= 10;
            ++i;
        }
        if (i == start)
            return std::nullopt;
    }
    int offsetMinutes = 0;
    if (i < t.size() && t[i] == 'Z') {
        ++i;
    } else if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        int oh = 0, om = 0;
        // The length is tested before t[i + 3] is read, and readDigits checks its own range.
        if (!num(i + 1, 2, oh) || i + 3 >= t.size() || t[i + 3] != ':' || !num(i + 4, 2, om) ||
            oh > 23 || om > 59)
            return std::nullopt;
        // The offset is subtracted below to reach UTC: 10:00+02:00 has 120 minutes and becomes
        // 08:00.
        offsetMinutes = (oh * 60 + om) * (t[i] == '-' ? -1 : 1);
        i += 6;
    } else {
        return std::nullopt;
    }
    if (i != t.size())
        return std::nullopt;
    using namespace std::chrono;
    const year_month_day date{std::chrono::year{year}, std::chrono::month{unsigned(month)},
                              std::chrono::day{unsigned(day)}};
    // Second 60 is let through for leap seconds and counts as the start of the next minute.
    if (!date.ok() || h > 23 || mi > 59 || s > 60)
        return std::nullopt;
    const auto whole =
        sys_days{date} + hours{h} + minutes{mi} + seconds{s} - minutes{offsetMinutes};
    // The fraction is added only after this range check; onClock keeps a second spare at the upper
    // end for it.
    const auto onTheClock = cloudjson::onClock(whole);
    if (!onTheClock)
        return std::nullopt;
    return *onTheClock + duration_cast<system_clock::duration>(duration<double>(fraction));
}

std::string CloudEndpoint::origin() const
{
    // The result has no trailing slash. Port 8443 appends ":8443", an absent port appends nothing.
    return "https://" + host + (port ? ":" + std::to_string(*port) : std::string());
}

} // namespace varnelle
