/*
 * Fetches file listings from Google Drive one page at a time and turns the JSON into cloud items.
 * A listing starts without a cursor; the page token in one answer becomes the cursor for the next
 * request, until an answer carries none. Answers other than 200 are turned into provider errors,
 * with Drive's own error details looked at before the shared status mapping. Revoking is a
 * separate form post to the OAuth host, using the token provider that the transport also holds.
 */
#include "cloud/GoogleDriveProvider.h"

#include "cloud/CloudJson.h"

#include <algorithm>
#include <charconv>

#include <nlohmann/json.hpp>

namespace varnelle {

std::string_view GoogleDriveProvider::rawValue(Corpus corpus)
{
    // This text is sent as the "corpora" parameter and read back by corpusFromRaw(), so the two
    // must change together.
    return corpus == Corpus::user ? "user" : "allDrives";
}

std::optional<GoogleDriveProvider::Corpus> GoogleDriveProvider::corpusFromRaw(std::string_view raw)
{
    // The match is exact and case-sensitive: "User" gives nothing.
    if (raw == "user")
        return Corpus::user;
    if (raw == "allDrives")
        return Corpus::allDrives;
    return std::nullopt;
}

std::string GoogleDriveProvider::scope(const CloudEndpoint& api)
{
    return api.origin() + "/auth/drive.metadata.readonly";
}

// The token provider is copied into the transport, not moved, because revoke() needs it as well;
// m_transport is initialised first, so a move there would leave m_tokens empty. The page size is
// forced into 1 to 1000: 0 becomes 1 and 5000 becomes 1000.
GoogleDriveProvider::GoogleDriveProvider(std::shared_ptr<CloudHTTPClient> http,
                                         std::shared_ptr<CloudAccessTokenProvider> tokens,
                                         CloudEndpoint api, CloudEndpoint oauth, Corpus corpus,
                                         int pageSize, CloudNow now)
    : m_transport(std::move(http), tokens), m_tokens(tokens), m_api(std::move(api)),
      m_oauth(std::move(oauth)), m_corpus(corpus), m_pageSize(std::clamp(pageSize, 1, 1000)),
      m_now(std::move(now))
{
}

CloudPage GoogleDriveProvider::listPage(const std::optional<CloudCursor>& after,
                                        std::stop_token stop)
{
    // Drive returns only the fields named in kFields, so a field that parse() starts to read must
    // be added there too. Items in the trash are filtered out by the query.
    std::vector<std::pair<std::string, std::string>> pairs{
        {"pageSize", std::to_string(m_pageSize)},
        {"fields", kFields},
        {"q", "trashed = false"},
        {"spaces", "drive"},
        {"corpora", std::string(rawValue(m_corpus))},
    };
    // Drive wants both flags before it includes items from shared drives.
    if (m_corpus == Corpus::allDrives) {
        pairs.emplace_back("includeItemsFromAllDrives", "true");
        pairs.emplace_back("supportsAllDrives", "true");
    }
    if (after)
        pairs.emplace_back("pageToken", after->rawValue);
    CloudHTTPRequest request;
    request.method = CloudHTTPMethod::get;
    request.url = m_api.origin() + "/drive/v3/files?" + CloudQuery::string(pairs);
    const auto response = m_transport.send(request, stop);
    if (response.status != 200)
        throw mapError(response);
    return parse(response.body);
}

namespace {

// A signed decimal with ASCII digits only; anything else, or an overflow, gives no size.
std::optional<int64_t> parseSize(const std::optional<std::string>& text)
{
    // Drive sends sizes as text and gives none for folders, so a missing size is normal and not an
    // error.
    if (!text || text->empty())
        return std::nullopt;
    std::string_view digits = *text;
    bool negative = false;
    // The sign is taken off first because from_chars does not accept a leading plus. "+42" is read
    // as 42 and "-7" as -7, while "+-7" fails the digit check below.
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::string signedText = (negative ? "-" : "") + std::string(digits);
    int64_t value = 0;
    const auto [end, ec] =
        std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
    // Digits alone do not guarantee a fit: "9223372036854775808" is one above the largest int64_t
    // and gives no size.
    if (ec != std::errc() || end != signedText.data() + signedText.size())
        return std::nullopt;
    return value;
}

} // namespace

CloudPage GoogleDriveProvider::parse(const std::string& body)
{
    // With exceptions turned off, bad JSON comes back as a discarded value, which the check below
    // turns into the same error as a wrong shape.
    const auto j = nlohmann::json::parse(body, nullptr, false);
    CloudPage page;
    try {
        if (j.is_discarded() || !j.is_object())
            throw DecodingError("not an object");
        const auto nextToken = cloudjson::optString(j, "nextPageToken");
        const auto incomplete = cloudjson::optBool(j, "incompleteSearch");
        if (const auto* files = cloudjson::optArray(j, "files")) {
            // An entry that fails to decode fails the whole page, so a caller never takes a
            // listing with a gap for a full one.
            for (const auto& file : *files) {
                CloudItem item;
                item.id = cloudjson::requiredString(file, "id");
                item.name = cloudjson::optString(file, "name").value_or("");
                const auto mimeType = cloudjson::optString(file, "mimeType");
                // A missing type compares unequal, so such an entry counts as a file.
                item.isFolder = mimeType == "application/vnd.google-apps.folder";
                item.sizeBytes = parseSize(cloudjson::optString(file, "size"));
                item.modifiedAt = CloudDates::parse(cloudjson::optString(file, "modifiedTime"));
                item.contentHash = cloudjson::optString(file, "md5Checksum");
                if (const auto* parents = cloudjson::optArray(file, "parents")) {
                    // Every parent is checked although only the first is kept, so one that is not
                    // text fails the page wherever it stands.
                    for (const auto& parent : *parents)
                        if (!parent.is_string())
                            throw DecodingError("a parent is not text");
                    if (!parents->empty())
                        item.parentID = parents->front().get<std::string>();
                }
                page.entries.emplace_back(std::move(item));
            }
        }
        // An empty token is treated like a missing one and ends the listing; otherwise the next
        // request would carry a blank cursor.
        if (nextToken && !nextToken->empty())
            page.next = CloudCursor{*nextToken};
        page.incompleteResults = incomplete.value_or(false);
    } catch (const DecodingError&) {
        throw CloudProviderError::malformedResponse("files.list body did not decode");
    } catch (const nlohmann::json::exception&) {
        throw CloudProviderError::malformedResponse("files.list body did not decode");
    }
    return page;
}

CloudProviderError GoogleDriveProvider::mapError(const CloudHTTPResponse& response) const
{
    std::vector<std::string> reasons, locations;
    const auto j = nlohmann::json::parse(response.body, nullptr, false);
    try {
        if (!j.is_discarded() && j.is_object()) {
            if (const auto* error = cloudjson::optObject(j, "error")) {
                if (const auto* errors = cloudjson::optArray(*error, "errors")) {
                    // Collected aside and moved over only when the whole list has been read, so a
                    // detail that fails to decode leaves both lists empty, not half filled.
                    std::vector<std::string> r, l;
                    for (const auto& detail : *errors) {
                        if (auto reason = cloudjson::optString(detail, "reason"))
                            r.push_back(*reason);
                        if (auto location = cloudjson::optString(detail, "location"))
                            l.push_back(*location);
                    }
                    reasons = std::move(r);
                    locations = std::move(l);
                }
            }
        }
    } catch (const DecodingError&) {
        // An error body of another shape falls through to the shared mapping.
    }
    const auto has = [](const std::vector<std::string>& list, std::string_view value) {
        return std::find(list.begin(), list.end(), value) != list.end();
    };
    // A 400 that points at the page token means the cursor is no longer accepted; other 400
    // answers go to the shared mapping.
    if (response.status == 400 && has(locations, "pageToken"))
        return CloudProviderError::cursorExpired();
    // Drive uses 403 for rate limits as well as for refused access, so only the reason tells them
    // apart. Without one of these reasons the shared mapping decides.
    if (response.status == 403 &&
        (has(reasons, "rateLimitExceeded") || has(reasons, "userRateLimitExceeded") ||
         has(reasons, "sharingRateLimitExceeded")))
        return CloudProviderError::rateLimited(
            CloudRetryAfter::seconds(response.header("retry-after"), m_now()));
    return CloudStatusMapping::error(response, m_now());
}

CloudRevocationOutcome GoogleDriveProvider::revoke(std::stop_token stop)
{
    const auto token = m_tokens->revocableToken();
    CloudHTTPRequest request;
    request.method = CloudHTTPMethod::post;
    request.url = m_oauth.origin() + "/revoke";
    request.headers["Content-Type"] = "application/x-www-form-urlencoded";
    request.body = CloudQuery::string({{"token", token}});
    const auto response = m_transport.perform(request, stop);
    // Only a 200 counts as revoked; any other status is thrown, so the outcome is never reported
    // on a refusal.
    if (response.status != 200)
        throw CloudStatusMapping::error(response, m_now());
    return CloudRevocationOutcome::revokedAtProvider();
}

} // namespace varnelle
