/*
 * Keeps the position of a cloud listing on disk, one JSON file per provider. encode and decode
 * convert between the struct and its text, and CloudCheckpointStore adds the file access around
 * them. decode judges only the form of the text; load also checks that the schema version and the
 * provider are the expected ones. Callers of load can tell three failures to deliver apart: no
 * file, a file that cannot be read, and a file whose content is unusable.
 */
#include "cloud/CloudCheckpoint.h"

#include "cloud/CloudJson.h"
#include "platform/PrivateFiles.h"

#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

namespace varnelle {

// A new checkpoint counts as last updated at its start until updatedAt is set.
CloudScanCheckpoint::CloudScanCheckpoint(CloudProviderID provider,
                                         std::chrono::system_clock::time_point startedAt)
    : provider(provider), startedAt(startedAt), updatedAt(startedAt)
{
}

// A cursor that is not set is left out instead of written as null, and decode reads the absent key
// back as no cursor. The other fields are always written, because decode refuses a text that lacks
// one.
std::string CloudScanCheckpoint::encode() const
{
    nlohmann::json j = nlohmann::json::object();
    j["schemaVersion"] = schemaVersion;
    j["provider"] = provider;
    if (pageCursor)
        j["pageCursor"] = *pageCursor;
    if (settledCursor)
        j["settledCursor"] = *settledCursor;
    j["pagesFetched"] = pagesFetched;
    j["entriesDelivered"] = entriesDelivered;
    j["incompleteResults"] = incompleteResults;
    j["rescanCount"] = rescanCount;
    j["startedAt"] = cloudjson::formatWholeSeconds(startedAt);
    j["updatedAt"] = cloudjson::formatWholeSeconds(updatedAt);
    return cloudjson::dumpCompact(j);
}

namespace {

int64_t requiredInt(const nlohmann::json& j, const char* key)
{
    const auto value = cloudjson::optInt64(j, key);
    if (!value)
        throw DecodingError(std::string("\"") + key + "\" is missing");
    return *value;
}

std::chrono::system_clock::time_point requiredDate(const nlohmann::json& j, const char* key)
{
    const auto date = cloudjson::parseWholeSeconds(cloudjson::requiredString(j, key));
    if (!date)
        throw DecodingError(std::string("\"") + key + "\" is not a date");
    return *date;
}

std::optional<CloudCursor> optCursor(const nlohmann::json& j, const char* key)
{
    const auto* value = cloudjson::optObject(j, key);
    if (!value)
        return std::nullopt;
    return value->get<CloudCursor>();
}

} // namespace

// Provider and start time are read first because the constructor needs them; the rest then
// replaces the defaults, updatedAt included. A missing field throws instead of keeping its
// default, the two cursors excepted. The schema version is read here but not judged.
CloudScanCheckpoint CloudScanCheckpoint::decode(const std::string& text)
{
    const auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        throw DecodingError("a checkpoint is not a JSON object");
    const auto* providerValue = j.contains("provider") ? &j.at("provider") : nullptr;
    if (!providerValue)
        throw DecodingError("\"provider\" is missing");
    CloudScanCheckpoint checkpoint(providerValue->get<CloudProviderID>(),
                                   requiredDate(j, "startedAt"));
    checkpoint.schemaVersion = int(requiredInt(j, "schemaVersion"));
    checkpoint.pageCursor = optCursor(j, "pageCursor");
    checkpoint.settledCursor = optCursor(j, "settledCursor");
    checkpoint.pagesFetched = requiredInt(j, "pagesFetched");
    checkpoint.entriesDelivered = requiredInt(j, "entriesDelivered");
    const auto incomplete = cloudjson::optBool(j, "incompleteResults");
    if (!incomplete)
        throw DecodingError("\"incompleteResults\" is missing");
    checkpoint.incompleteResults = *incomplete;
    checkpoint.rescanCount = int(requiredInt(j, "rescanCount"));
    checkpoint.updatedAt = requiredDate(j, "updatedAt");
    return checkpoint;
}

namespace {

// The cache-directory tag backup tools (tar --exclude-caches, borg, restic, rsnapshot and
// others) honour: the first line must be exactly this.
constexpr std::string_view kCacheDirectoryTag =
    "Signature: 8a477f597d28d172789f06886806bc55\n"
    "# This file is a cache directory tag created by Varnelle.\n"
    "# It marks its folder as holding only cloud listing checkpoints, which backups can skip.\n";

} // namespace

CloudCheckpointStore::CloudCheckpointStore(std::filesystem::path directory)
    : m_directory(std::move(directory))
{
}

std::filesystem::path CloudCheckpointStore::url(CloudProviderID provider) const
{
    return m_directory / (std::string(rawValue(provider)) + ".checkpoint.json");
}

// Looks at the entry itself without following a link, so a link to nowhere still counts as
// existing, and load reports it as unreadable instead of absent.
bool CloudCheckpointStore::exists(CloudProviderID provider) const
{
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(url(provider), ec));
}

std::optional<CloudScanCheckpoint> CloudCheckpointStore::load(CloudProviderID provider) const
{
    if (!exists(provider))
        return std::nullopt;
    std::ifstream in(url(provider), std::ios::binary);
    // The standard does not oblige a stream to set errno, and an error built from 0 would read as
    // success, so EIO stands in.
    if (!in)
        throw std::system_error(errno ? errno : EIO, std::generic_category(),
                                "cannot read " + url(provider).string());
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        throw std::system_error(EIO, std::generic_category(),
                                "cannot read " + url(provider).string());
    try {
        auto checkpoint = CloudScanCheckpoint::decode(text.str());
        // Another schema version is refused, not converted. The provider comparison catches a file
        // that sits under another provider's name.
        if (checkpoint.schemaVersion != CloudScanCheckpoint::kCurrentSchemaVersion ||
            checkpoint.provider != provider)
            throw CloudCheckpointError(provider);
        return checkpoint;
    } catch (const CloudCheckpointError&) {
        // Whatever else decode throws is turned into the same type below, so an empty or cut-off
        // file and one of another version look alike to the caller.
        throw;
    } catch (const std::exception&) {
        throw CloudCheckpointError(provider);
    }
}

void CloudCheckpointStore::save(const CloudScanCheckpoint& checkpoint) const
{
    std::error_code error;
    // Must be read before the folder is made; afterwards the folder would always be there and the
    // tag would never be written. Any answer but not_found counts as existing, which leaves the
    // folder untagged.
    const bool existed = std::filesystem::symlink_status(m_directory, error).type() !=
                         std::filesystem::file_type::not_found;
    platform::makePrivateDirectories(m_directory);
    // A listing position is worth nothing restored from a backup, so a folder we make for
    // one is marked as a cache that backup tools skip. A folder that was there keeps its
    // setting, whatever the person chose for it.
    if (!existed)
        platform::writeFileAtomically(m_directory / "CACHEDIR.TAG", kCacheDirectoryTag,
                                      platform::FlushToDisk::no);
    platform::writeFileAtomically(url(checkpoint.provider), checkpoint.encode(),
                                  platform::FlushToDisk::no);
}

void CloudCheckpointStore::remove(CloudProviderID provider) const
{
    // Having nothing to remove is no error, so callers need not ask first.
    if (!exists(provider))
        return;
    std::filesystem::remove(url(provider)); // throws filesystem_error
}

} // namespace varnelle
