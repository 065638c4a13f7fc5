#pragma once

#include "cloud/CloudProviderModels.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace varnelle {

struct CloudScanCheckpoint {
    static constexpr int kCurrentSchemaVersion = 1;

    CloudScanCheckpoint(CloudProviderID provider, std::chrono::system_clock::time_point startedAt);

    int schemaVersion = kCurrentSchemaVersion;
    CloudProviderID provider;
    std::optional<CloudCursor> pageCursor;
    std::optional<CloudCursor> settledCursor;
    int64_t pagesFetched = 0;
    int64_t entriesDelivered = 0;
    bool incompleteResults = false;
    int rescanCount = 0;
    std::chrono::system_clock::time_point startedAt;
    std::chrono::system_clock::time_point updatedAt;

    bool operator==(const CloudScanCheckpoint&) const = default;

    std::string encode() const;
    // Throws DecodingError.
    static CloudScanCheckpoint decode(const std::string& text);
};

// A checkpoint file that exists but cannot be used.
class CloudCheckpointError : public std::runtime_error {
public:
    explicit CloudCheckpointError(CloudProviderID provider)
        : std::runtime_error("the saved scan position could not be read"), m_provider(provider)
    {
    }
    CloudProviderID provider() const { return m_provider; }

private:
    CloudProviderID m_provider;
};

// One "<provider>.checkpoint.json" per provider in a private folder (0700, files 0600),
// written atomically.
class CloudCheckpointStore {
public:
    explicit CloudCheckpointStore(std::filesystem::path directory);

    // Absent without a file; CloudCheckpointError when the file is unusable; a read failure
    // as std::system_error.
    std::optional<CloudScanCheckpoint> load(CloudProviderID provider) const;
    void save(const CloudScanCheckpoint& checkpoint) const;
    void remove(CloudProviderID provider) const;
    bool exists(CloudProviderID provider) const;

    std::filesystem::path url(CloudProviderID provider) const;

private:
    std::filesystem::path m_directory;
};

} // namespace varnelle
