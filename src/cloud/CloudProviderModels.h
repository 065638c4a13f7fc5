/*
 * Defines the values that pass between a provider adapter, the scan engine and saved JSON. An
 * adapter's listPage takes a cursor and returns a page of entries, each an item or a removal, plus
 * the cursor to go on from. Failures arrive as CloudProviderError, whose kind decides whether the
 * engine retries, restarts or gives up. The hash specialisations at the end cover the same fields
 * that equality compares, so equal values hash alike.
 */
#pragma once

#include "core/base/Errors.h"
#include "core/base/Hashing.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace varnelle {

enum class CloudProviderID { googleDrive, oneDrive, dropbox };

// cloudProviderFromRaw searches this list, so a provider left out of it cannot be decoded even if
// rawValue names it.
inline constexpr std::array<CloudProviderID, 3> kAllCloudProviders{
    CloudProviderID::googleDrive, CloudProviderID::oneDrive, CloudProviderID::dropbox};

std::string_view rawValue(CloudProviderID id);
std::optional<CloudProviderID> cloudProviderFromRaw(std::string_view raw);
// What the person does by hand to withdraw the connector's access at the provider.
std::string manualRevocationSteps(CloudProviderID id);

// An opaque position in one provider's listing; only the adapter that made it reads it.
struct CloudCursor {
    std::string rawValue;
    bool operator==(const CloudCursor&) const = default;
};

// An empty optional means that no value was given, which is kept apart from a real one: an empty
// sizeBytes is not a size of 0.
struct CloudItem {
    std::string id;
    std::string name;
    std::optional<std::string> parentID;
    std::optional<std::string> path;
    std::optional<std::string> driveID;
    bool isFolder = false;
    std::optional<int64_t> sizeBytes;
    std::optional<std::chrono::system_clock::time_point> modifiedAt;
    std::optional<std::string> contentHash;
    bool operator==(const CloudItem&) const = default;
};

// Either field may be empty and the type itself does not demand one, so a receiver has to handle
// the absence of each.
struct CloudRemoval {
    std::optional<std::string> id;
    std::optional<std::string> path;
    bool operator==(const CloudRemoval&) const = default;
};

using CloudEntry = std::variant<CloudItem, CloudRemoval>;

// next decides how the engine goes on. While it is set, the listing has more pages and settled is
// ignored; once it is empty, the listing is finished and settled is stored as the starting point
// for the next scan. entries may be empty in both cases.
struct CloudPage {
    std::vector<CloudEntry> entries;
    std::optional<CloudCursor> next;
    std::optional<CloudCursor> settled;
    bool incompleteResults = false;
    bool operator==(const CloudPage&) const = default;
};

enum class CloudRescanReason { cursorExpired, checkpointUnreadable, requested };
std::string_view rawValue(CloudRescanReason reason);

// The one error in which every provider failure reaches the engine and the manager;
// description() is its plain text.
class CloudProviderError : public PlainLanguageError {
public:
    // The engine retries rateLimited, transient and offline, lists again from the start on
    // cursorExpired up to a limit, and ends the scan on the others.
    enum class Kind {
        rateLimited,
        transient,
        permissionDenied,
        malformedResponse,
        requestFailed,
        retriesExhausted,
        notConnected,
        unauthorized,
        cursorExpired,
        offline
    };

    static CloudProviderError rateLimited(std::optional<double> retryAfter);
    static CloudProviderError transient(std::optional<int> status,
                                        std::optional<double> retryAfter);
    static CloudProviderError permissionDenied(std::string text);
    static CloudProviderError malformedResponse(std::string text);
    static CloudProviderError requestFailed(int status, std::string message);
    static CloudProviderError retriesExhausted(std::optional<int> lastStatus);
    static CloudProviderError notConnected();
    static CloudProviderError unauthorized();
    static CloudProviderError cursorExpired();
    static CloudProviderError offline();

    Kind kind() const { return m_kind; }
    std::optional<int> status() const { return m_status; }
    std::optional<double> retryAfter() const { return m_retryAfter; }
    const std::string& text() const { return m_text; }

    bool operator==(const CloudProviderError& other) const;

private:
    // Private so that new errors come from the factories, which pair each kind with the fields it
    // uses.
    CloudProviderError(Kind kind, std::optional<int> status, std::optional<double> retryAfter,
                       std::string text);
    Kind m_kind;
    std::optional<int> m_status;
    std::optional<double> m_retryAfter;
    std::string m_text;
};

struct CloudRevocationOutcome {
    enum class Kind { userMustRevoke, revokedAtProvider };
    Kind kind = Kind::userMustRevoke;
    std::string steps; // only for userMustRevoke

    static CloudRevocationOutcome userMustRevoke(std::string steps)
    {
        return {Kind::userMustRevoke, std::move(steps)};
    }
    static CloudRevocationOutcome revokedAtProvider() { return {Kind::revokedAtProvider, {}}; }
    bool operator==(const CloudRevocationOutcome&) const = default;
};

// One provider adapter. Calls block the calling thread; a stop request ends them with
// CancellationError.
class CloudProvider {
public:
    virtual ~CloudProvider() = default;
    virtual CloudProviderID id() const = 0;
    // An empty after asks for the listing from its beginning. The engine calls again with the same
    // cursor after a failure it retries, so a failed call must not use the cursor up.
    virtual CloudPage listPage(const std::optional<CloudCursor>& after, std::stop_token stop) = 0;
    virtual CloudRevocationOutcome revoke(std::stop_token stop) = 0;
};

// JSON forms: the provider as its case name, a cursor as {"rawValue": …}, an item as an
// object of its field names with absent optionals left out.
void to_json(nlohmann::json& j, CloudProviderID id);
void from_json(const nlohmann::json& j, CloudProviderID& id);
void to_json(nlohmann::json& j, const CloudCursor& cursor);
void from_json(const nlohmann::json& j, CloudCursor& cursor);
void to_json(nlohmann::json& j, const CloudItem& item);
void from_json(const nlohmann::json& j, CloudItem& item);

} // namespace varnelle

template <> struct std::hash<varnelle::CloudCursor> {
    std::size_t operator()(const varnelle::CloudCursor& c) const noexcept
    {
        return std::hash<std::string>{}(c.rawValue);
    }
};

// Takes the same nine fields that the defaulted operator== compares. A field added to the struct
// belongs here too; without it equal items still hash alike, but items that differ only in that
// field collide.
template <> struct std::hash<varnelle::CloudItem> {
    std::size_t operator()(const varnelle::CloudItem& i) const noexcept
    {
        return varnelle::hashAll(i.id, i.name, i.parentID, i.path, i.driveID, i.isFolder,
                                 i.sizeBytes, i.modifiedAt, i.contentHash);
    }
};

template <> struct std::hash<varnelle::CloudRemoval> {
    std::size_t operator()(const varnelle::CloudRemoval& r) const noexcept
    {
        return varnelle::hashAll(r.id, r.path);
    }
};
