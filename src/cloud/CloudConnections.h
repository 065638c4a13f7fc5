/*
 * Declares the connection records, the stores that keep them, and the manager that connects
 * accounts, scans them and disconnects them. A connect puts a credential in the token store and a
 * record in the record store; startScan needs that record and hands back a handle on the scan's
 * thread. Disconnect undoes all of this and returns a report of how far each step got. Queries and
 * changes may come from several threads, because the manager locks its own state.
 */
#pragma once

#include "cloud/CloudCheckpoint.h"
#include "cloud/CloudCredentials.h"
#include "cloud/CloudScanEngine.h"

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace varnelle {

// One connected account. The manager keeps at most one per provider, and the presence of a record
// is what makes an account count as connected.
struct CloudConnectionRecord {
    CloudProviderID provider = CloudProviderID::googleDrive;
    std::chrono::system_clock::time_point connectedAt;
    bool backgroundScanOptIn = false;
    // Replaced by the credential's scopes on each connect.
    std::vector<std::string> scopes;
    bool operator==(const CloudConnectionRecord&) const = default;
};

// save takes the complete list and replaces what was there; leaving a record out is how it gets
// deleted.
class CloudConnectionRecordStore {
public:
    virtual ~CloudConnectionRecordStore() = default;
    virtual std::vector<CloudConnectionRecord> load() = 0;
    virtual void save(const std::vector<CloudConnectionRecord>& records) = 0;
};

// Keeps the list for the life of the object only. The mutex lets several threads share one store.
class InMemoryCloudConnectionRecordStore : public CloudConnectionRecordStore {
public:
    explicit InMemoryCloudConnectionRecordStore(std::vector<CloudConnectionRecord> records = {});
    std::vector<CloudConnectionRecord> load() override;
    void save(const std::vector<CloudConnectionRecord>& records) override;

private:
    std::mutex m_mutex;
    std::vector<CloudConnectionRecord> m_records;
};

// "connections.json" in a private folder (0700, file 0600), rewritten whole and atomically.
// A file that names one provider twice is refused.
class FileCloudConnectionRecordStore : public CloudConnectionRecordStore {
public:
    // Touches no file; the folder is created by the first save.
    explicit FileCloudConnectionRecordStore(std::filesystem::path directory);
    std::vector<CloudConnectionRecord> load() override;
    void save(const std::vector<CloudConnectionRecord>& records) override;
    const std::filesystem::path& file() const { return m_file; }

    // Static and free of file access, so the format can be used without a folder. decode throws
    // DecodingError for text that is not a list of complete records.
    static std::string encode(const std::vector<CloudConnectionRecord>& records);
    static std::vector<CloudConnectionRecord> decode(const std::string& text);

private:
    std::filesystem::path m_directory;
    std::filesystem::path m_file;
};

// A background start also needs the account's opt-in; a user's own start needs only the
// connection.
enum class CloudScanTrigger { userInitiated, background };

class CloudConnectionError : public std::runtime_error {
public:
    enum class Kind { notConnected, backgroundScanNotEnabled, scanAlreadyRunning };
    CloudConnectionError(Kind kind, CloudProviderID provider);
    Kind kind() const { return m_kind; }
    CloudProviderID provider() const { return m_provider; }
    // The message is left out because it follows from the kind.
    bool operator==(const CloudConnectionError& o) const
    {
        return m_kind == o.m_kind && m_provider == o.m_provider;
    }

private:
    Kind m_kind;
    CloudProviderID m_provider;
};

// What a disconnect achieved, step by step. A false flag can mean that the step failed or did not
// apply, and problems tells the two apart for the steps that threw.
struct CloudDisconnectReport {
    CloudProviderID provider = CloudProviderID::googleDrive;
    bool cancelledRunningScan = false;
    bool revokedAtProvider = false;
    // Empty once the provider has confirmed the revocation, since nothing is then left for the
    // user to do.
    std::optional<std::string> manualRevocationSteps;
    bool tokensDeleted = false;
    bool checkpointDeleted = false;
    std::vector<std::string> problems;
    bool operator==(const CloudDisconnectReport&) const = default;
};

// A started scan: wait() gives its summary or throws the error it ended with; cancel() stops
// it.
class CloudScanHandle {
public:
    // The future is shared, so this can be called repeatedly and from copies of the handle, and
    // gives the same outcome each time.
    CloudScanSummary wait() const { return m_result.get(); }
    // Only asks: the engine has to notice the request, so wait() is needed to know that the scan
    // has ended.
    void cancel() { m_stop.request_stop(); }
    bool isFinished() const
    {
        // A zero timeout polls the state without blocking.
        return m_result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

private:
    friend class CloudConnectionManager;
    // Copies of a stop source share one state, so cancelling through any copy of the handle
    // reaches the scan.
    std::stop_source m_stop;
    std::shared_future<CloudScanSummary> m_result;
};

// The connector's front door: connects accounts by storing their credential and a record,
// runs one scan per account, and disconnects (stopping the scan, revoking, deleting what was
// stored). Operations on one provider run one at a time, so a connect never interleaves with
// a disconnect of the same account.
class CloudConnectionManager {
public:
    using Now = std::function<std::chrono::system_clock::time_point()>;

    // Throws the record store's error when its records cannot be loaded.
    CloudConnectionManager(std::shared_ptr<CloudTokenStore> tokens,
                           std::shared_ptr<CloudCheckpointStore> checkpoints,
                           std::shared_ptr<CloudConnectionRecordStore> records, Now now);
    // Blocks until the running scans have ended.
    ~CloudConnectionManager();
    CloudConnectionManager(const CloudConnectionManager&) = delete;
    CloudConnectionManager& operator=(const CloudConnectionManager&) = delete;

    std::optional<CloudConnectionRecord> record(CloudProviderID provider) const;
    bool isConnected(CloudProviderID provider) const;
    std::vector<CloudProviderID> connectedProviders() const;
    bool mayScanInBackground(CloudProviderID provider) const;
    bool isScanning(CloudProviderID provider) const;

    void connect(CloudProviderID provider, const CloudCredential& credential);
    void setBackgroundScan(CloudProviderID provider, bool enabled);
    CloudScanHandle startScan(std::shared_ptr<CloudScanEngine> engine, CloudScanTrigger trigger,
                              CloudScanMode mode, CloudScanEngine::Deliver deliver,
                              CloudScanEngine::OnEvent onEvent);
    CloudDisconnectReport disconnect(CloudProviderID provider,
                                     std::shared_ptr<CloudProvider> adapter = nullptr);

private:
    // The token tells this scan from a later one of the same provider, which would use the same
    // map key.
    struct Running {
        uint64_t token = 0;
        CloudScanHandle handle;
    };
    void finished(CloudProviderID provider, uint64_t token);
    std::vector<CloudConnectionRecord>
    values(const std::map<CloudProviderID, CloudConnectionRecord>& records) const;
    std::mutex& operationLock(CloudProviderID provider);

    std::shared_ptr<CloudTokenStore> m_tokens;
    std::shared_ptr<CloudCheckpointStore> m_checkpoints;
    std::shared_ptr<CloudConnectionRecordStore> m_recordStore;
    Now m_now;

    // Guards m_records, m_running, m_nextToken and m_threads. Scan threads take it as they end, so
    // never wait for a scan while holding it.
    mutable std::mutex m_mutex;
    std::map<CloudProviderID, CloudConnectionRecord> m_records;
    std::map<CloudProviderID, Running> m_running;
    uint64_t m_nextToken = 1;
    // Destroying an entry joins its thread. The jthread's own stop token is not used; scans listen
    // to the handle's stop source.
    struct ScanThread {
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;
    };
    std::list<ScanThread> m_threads;
    // One lock per provider, indexed by the enum value and taken before m_mutex. It is held
    // through slow work such as revocation, while other providers' operations can go on.
    std::array<std::mutex, 3> m_operations;
};

} // namespace varnelle
