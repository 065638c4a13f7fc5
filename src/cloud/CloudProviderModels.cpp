/*
 * Gives the provider model types their text and JSON forms and builds the provider errors. Each
 * named factory fills only the fields its kind uses, and the constructor turns them into a plain
 * sentence for the base class, so message and fields come from the same arguments. Encoding and
 * decoding a provider rest on one set of raw names, so a saved name reads back to the same value.
 * The decoders throw DecodingError on input they reject.
 */
#include "cloud/CloudProviderModels.h"

#include "cloud/CloudJson.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace varnelle {

// These names are written into JSON by to_json, so changing one makes data saved under the old
// name fail to decode. The switch has no default, which lets a compiler warn when a new provider
// gets no name.
std::string_view rawValue(CloudProviderID id)
{
    switch (id) {
    case CloudProviderID::googleDrive:
        return "googleDrive";
    case CloudProviderID::oneDrive:
        return "oneDrive";
    case CloudProviderID::dropbox:
        return "dropbox";
    }
    return "";
}

// Compares raw with the rawValue of each listed provider, so there is no second table to keep in
// step. The match is exact and case matters: "oneDrive" gives oneDrive, while "onedrive" gives
// nullopt.
std::optional<CloudProviderID> cloudProviderFromRaw(std::string_view raw)
{
    for (const auto id : kAllCloudProviders)
        if (rawValue(id) == raw)
            return id;
    return std::nullopt;
}

std::string manualRevocationSteps(CloudProviderID id)
{
    switch (id) {
    case CloudProviderID::googleDrive:
        return "Open myaccount.google.com/permissions, choose Varnelle, and remove its access.";
    case CloudProviderID::oneDrive:
        return "Personal accounts: open account.live.com/consent/Manage, choose Varnelle, and "
               "remove its access. Work or school accounts: open myapps.microsoft.com, choose "
               "Varnelle, and revoke its permissions.";
    case CloudProviderID::dropbox:
        return "Open www.dropbox.com/account/connected_apps, choose Varnelle, and click "
               "Disconnect.";
    }
    return "";
}

std::string_view rawValue(CloudRescanReason reason)
{
    switch (reason) {
    case CloudRescanReason::cursorExpired:
        return "cursorExpired";
    case CloudRescanReason::checkpointUnreadable:
        return "checkpointUnreadable";
    case CloudRescanReason::requested:
        return "requested";
    }
    return "";
}

namespace {

// Whole seconds, cut toward zero; a wait too large for a 64-bit count is written as such
// rather than cast (nothing in the connector produces one).
std::string wholeSeconds(double seconds)
{
    // The bound sits just under 2^63 (about 9.223e18), so a value that passes fits a long long.
    // NaN fails isfinite and is not below zero, so it prints as "inf"; 2.9 passes and prints as
    // "2".
    if (!std::isfinite(seconds) || std::fabs(seconds) >= 9.2e18)
        return seconds < 0 ? "-inf" : "inf";
    return std::to_string(static_cast<long long>(std::trunc(seconds)));
}

// A missing status or wait drops its bracketed part: transient with 503 reads "temporary failure
// (HTTP 503)", and without a status just "temporary failure".
std::string describe(CloudProviderError::Kind kind, std::optional<int> status,
                     std::optional<double> retryAfter, const std::string& text)
{
    using Kind = CloudProviderError::Kind;
    switch (kind) {
    case Kind::rateLimited:
        return retryAfter ? "rate limited (retry after " + wholeSeconds(*retryAfter) + "s)"
                          : "rate limited";
    case Kind::transient:
        return status ? "temporary failure (HTTP " + std::to_string(*status) + ")"
                      : "temporary failure";
    case Kind::permissionDenied:
        return "permission denied: " + text;
    case Kind::malformedResponse:
        return "unexpected response: " + text;
    // requestFailed() takes a plain int, so a status is present here and the 0 is only a fallback.
    case Kind::requestFailed:
        return "request failed (HTTP " + std::to_string(status.value_or(0)) + "): " + text;
    case Kind::retriesExhausted:
        return status ? "gave up after retries (last HTTP " + std::to_string(*status) + ")"
                      : "gave up after retries";
    case Kind::notConnected:
        return "not connected";
    case Kind::unauthorized:
        return "the provider rejected the sign-in";
    case Kind::cursorExpired:
        return "the saved position expired";
    case Kind::offline:
        return "offline";
    }
    return "";
}

} // namespace

// Bases are initialised before members, so describe() reads text while it is still whole; the last
// initialiser then moves it into m_text.
CloudProviderError::CloudProviderError(Kind kind, std::optional<int> status,
                                       std::optional<double> retryAfter, std::string text)
    : PlainLanguageError(describe(kind, status, retryAfter, text)), m_kind(kind), m_status(status),
      m_retryAfter(retryAfter), m_text(std::move(text))
{
}

CloudProviderError CloudProviderError::rateLimited(std::optional<double> retryAfter)
{
    return {Kind::rateLimited, std::nullopt, retryAfter, {}};
}
CloudProviderError CloudProviderError::transient(std::optional<int> status,
                                                 std::optional<double> retryAfter)
{
    return {Kind::transient, status, retryAfter, {}};
}
CloudProviderError CloudProviderError::permissionDenied(std::string text)
{
    return {Kind::permissionDenied, std::nullopt, std::nullopt, std::move(text)};
}
CloudProviderError CloudProviderError::malformedResponse(std::string text)
{
    return {Kind::malformedResponse, std::nullopt, std::nullopt, std::move(text)};
}
CloudProviderError CloudProviderError::requestFailed(int status, std::string message)
{
    return {Kind::requestFailed, status, std::nullopt, std::move(message)};
}
// lastStatus is empty when the last failure came without an HTTP status, as with offline.
CloudProviderError CloudProviderError::retriesExhausted(std::optional<int> lastStatus)
{
    return {Kind::retriesExhausted, lastStatus, std::nullopt, {}};
}
CloudProviderError CloudProviderError::notConnected()
{
    return {Kind::notConnected, std::nullopt, std::nullopt, {}};
}
CloudProviderError CloudProviderError::unauthorized()
{
    return {Kind::unauthorized, std::nullopt, std::nullopt, {}};
}
CloudProviderError CloudProviderError::cursorExpired()
{
    return {Kind::cursorExpired, std::nullopt, std::nullopt, {}};
}
CloudProviderError CloudProviderError::offline()
{
    return {Kind::offline, std::nullopt, std::nullopt, {}};
}

// The message is left out because it is derived from these four fields. A NaN retryAfter makes an
// error unequal even to itself.
bool CloudProviderError::operator==(const CloudProviderError& other) const
{
    return m_kind == other.m_kind && m_status == other.m_status &&
           m_retryAfter == other.m_retryAfter && m_text == other.m_text;
}

void to_json(nlohmann::json& j, CloudProviderID id)
{
    j = std::string(rawValue(id));
}

// id is assigned only once the name has been recognised, so a throw leaves the caller's value as
// it was.
void from_json(const nlohmann::json& j, CloudProviderID& id)
{
    if (!j.is_string())
        throw DecodingError("a provider is not text");
    const auto parsed = cloudProviderFromRaw(j.get<std::string>());
    if (!parsed)
        throw DecodingError("unknown provider \"" + j.get<std::string>() + "\"");
    id = *parsed;
}

void to_json(nlohmann::json& j, const CloudCursor& cursor)
{
    j = nlohmann::json{{"rawValue", cursor.rawValue}};
}

void from_json(const nlohmann::json& j, CloudCursor& cursor)
{
    cursor.rawValue = cloudjson::requiredString(j, "rawValue");
}

void to_json(nlohmann::json& j, const CloudItem& item)
{
    j = nlohmann::json::object();
    j["id"] = item.id;
    j["name"] = item.name;
    if (item.parentID)
        j["parentID"] = *item.parentID;
    if (item.path)
        j["path"] = *item.path;
    if (item.driveID)
        j["driveID"] = *item.driveID;
    j["isFolder"] = item.isFolder;
    if (item.sizeBytes)
        j["sizeBytes"] = *item.sizeBytes;
    // The time goes out through formatWholeSeconds and comes back through parseWholeSeconds, so
    // the two must agree on the text format.
    if (item.modifiedAt)
        j["modifiedAt"] = cloudjson::formatWholeSeconds(*item.modifiedAt);
    if (item.contentHash)
        j["contentHash"] = *item.contentHash;
}

// Fields are assigned as they are read, so after a throw item can hold a mix of new and old
// values.
void from_json(const nlohmann::json& j, CloudItem& item)
{
    using namespace cloudjson;
    item.id = requiredString(j, "id");
    item.name = requiredString(j, "name");
    item.parentID = optString(j, "parentID");
    item.path = optString(j, "path");
    item.driveID = optString(j, "driveID");
    // A missing isFolder is an error and not a default, since taking it as false would turn a
    // folder into a file.
    const auto folder = optBool(j, "isFolder");
    if (!folder)
        throw DecodingError("\"isFolder\" is missing");
    item.isFolder = *folder;
    item.sizeBytes = optInt64(j, "sizeBytes");
    // Cleared first because item may hold a time from earlier use, and the block below runs only
    // when there is text to parse. An absent time leaves the field empty, while text that does not
    // parse is an error.
    item.modifiedAt.reset();
    if (const auto modified = optString(j, "modifiedAt")) {
        item.modifiedAt = parseWholeSeconds(*modified);
        if (!item.modifiedAt)
            throw DecodingError("\"modifiedAt\" is not a date");
    }
    item.contentHash = optString(j, "contentHash");
}

} // namespace varnelle
