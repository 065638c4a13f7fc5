/*
 * Keeps the list of connected cloud accounts, in memory and in a JSON file, and runs their scans
 * on background threads. The manager loads the records once at construction and afterwards answers
 * queries from its map, while each change writes the whole list back through the record store. A
 * scan gets a token and a shared stop source, publishes its result through a promise, and then
 * takes itself off the running list. Account changes take the provider's operation lock first and
 * m_mutex second, and that order must be kept to avoid deadlock. Disconnecting ends the scan
 * before it revokes access and deletes what was stored.
 */
#include "cloud/CloudConnections.h"

#include "cloud/CloudJson.h"
#include "core/base/Errors.h"
#include "platform/PrivateFiles.h"

#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

namespace varnelle {

InMemoryCloudConnectionRecordStore::InMemoryCloudConnectionRecordStore(
    std::vector<CloudConnectionRecord> records)
    : m_records(std::move(records))
{
}

std::vector<CloudConnectionRecord> InMemoryCloudConnectionRecordStore::load()
{
    std::lock_guard lock(m_mutex);
    return m_records;
}

void InMemoryCloudConnectionRecordStore::save(const std::vector<CloudConnectionRecord>& records)
{
    std::lock_guard lock(m_mutex);
    m_records = records;
}

FileCloudConnectionRecordStore::FileCloudConnectionRecordStore(std::filesystem::path directory)
    : m_directory(std::move(directory)), m_file(m_directory / "connections.json")
{
}

// The scopes go out as a JSON array even when empty, because decode refuses a record without that
// key.
std::string
FileCloudConnectionRecordStore::encode(const std::vector<CloudConnectionRecord>& records)
{
    auto array = nlohmann::json::array();
    for (const auto& record : records) {
        nlohmann::json j = nlohmann::json::object();
        j["provider"] = record.provider;
        j["connectedAt"] = cloudjson::formatWholeSeconds(record.connectedAt);
        j["backgroundScanOptIn"] = record.backgroundScanOptIn;
        j["scopes"] = record.scopes;
        array.push_back(std::move(j));
    }
    return cloudjson::dumpCompact(array);
}

// One bad record fails the whole list, so a damaged file is reported instead of being loaded in
// part. Keys that are not read here are ignored, and the next save drops them.
std::vector<CloudConnectionRecord> FileCloudConnectionRecordStore::decode(const std::string& text)
{
    // With exceptions switched off, a syntax error gives a discarded value, which is then reported
    // as a DecodingError like the other failures. Empty text takes this path too; an empty list
    // has to be written as [].
    const auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_array())
        throw DecodingError("the connection records are not a JSON list");
    std::vector<CloudConnectionRecord> records;
    std::set<CloudProviderID> seen;
    for (const auto& object : j) {
        if (!object.is_object() || !object.contains("provider"))
            throw DecodingError("a connection record is incomplete");
        CloudConnectionRecord record;
        record.provider = object.at("provider").get<CloudProviderID>();
        const auto date =
            cloudjson::parseWholeSeconds(cloudjson::requiredString(object, "connectedAt"));
        if (!date)
            throw DecodingError("\"connectedAt\" is not a date");
        record.connectedAt = *date;
        const auto optIn = cloudjson::optBool(object, "backgroundScanOptIn");
        if (!optIn)
            throw DecodingError("\"backgroundScanOptIn\" is missing");
        record.backgroundScanOptIn = *optIn;
        const auto* scopes = cloudjson::optArray(object, "scopes");
        if (!scopes)
            throw DecodingError("\"scopes\" is missing");
        for (const auto& scope : *scopes) {
            if (!scope.is_string())
                throw DecodingError("a scope is not text");
            record.scopes.push_back(scope.get<std::string>());
        }
        // The manager keys its map by provider, so a second record would silently replace the
        // first if it were let through.
        if (!seen.insert(record.provider).second)
            throw DecodingError("a provider has two connection records");
        records.push_back(std::move(record));
    }
    return records;
}

std::vector<CloudConnectionRecord> FileCloudConnectionRecordStore::load()
{
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as present and fails at the
    // open below instead of passing for a first run with no records.
    if (!std::filesystem::exists(std::filesystem::symlink_status(m_file, ec)))
        return {};
    std::ifstream in(m_file, std::ios::binary);
    // The stream may fail without setting errno; EIO then stands in, so the error never carries
    // code 0, which means success.
    if (!in)
        throw std::system_error(errno ? errno : EIO, std::generic_category(),
                                "cannot read " + m_file.string());
    std::ostringstream text;
    text << in.rdbuf();
    return decode(text.str());
}

void FileCloudConnectionRecordStore::save(const std::vector<CloudConnectionRecord>& records)
{
    // The folder is made here and not in the constructor, so a store that is only read creates
    // nothing on disk.
    platform::makePrivateDirectories(m_directory);
    platform::writeFileAtomically(m_file, encode(records), platform::FlushToDisk::yes);
}

namespace {

const char* connectionErrorText(CloudConnectionError::Kind kind)
{
    switch (kind) {
    case CloudConnectionError::Kind::notConnected:
        return "the account is not connected";
    case CloudConnectionError::Kind::backgroundScanNotEnabled:
        return "background scans are not allowed for the account";
    case CloudConnectionError::Kind::scanAlreadyRunning:
        return "the account is already being scanned";
    }
    // Reached only for a value outside the enum; the switch has no default, so compilers can warn
    // when a new kind lacks a text.
    return "";
}

} // namespace

CloudConnectionError::CloudConnectionError(Kind kind, CloudProviderID provider)
    : std::runtime_error(connectionErrorText(kind)), m_kind(kind), m_provider(provider)
{
}

CloudConnectionManager::CloudConnectionManager(std::shared_ptr<CloudTokenStore> tokens,
                                               std::shared_ptr<CloudCheckpointStore> checkpoints,
                                               std::shared_ptr<CloudConnectionRecordStore> records,
                                               Now now)
    : m_tokens(std::move(tokens)), m_checkpoints(std::move(checkpoints)),
      m_recordStore(std::move(records)), m_now(std::move(now))
{
    // Runs before the object can be shared, so no lock is needed. If a store returns two records
    // for a provider, the later one wins.
    for (auto& record : m_recordStore->load())
        m_records[record.provider] = std::move(record);
}

// Stops the scans still listed as running, then waits for their threads. It must not run on a
// scan's own thread, which would then have to join itself.
CloudConnectionManager::~CloudConnectionManager()
{
    std::list<ScanThread> threads;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [provider, running] : m_running)
            running.handle.cancel();
        // The list is moved out so that the join happens without m_mutex. A scan that is ending
        // needs that mutex in finished(), and joining while holding it would deadlock.
        threads.swap(m_threads);
    }
    threads.clear(); // joins; a scan's last call into the manager happens before its end
}

std::mutex& CloudConnectionManager::operationLock(CloudProviderID provider)
{
    // The enum value is the index, so provider values must stay within 0 to 2 unless m_operations
    // grows with them.
    return m_operations[static_cast<size_t>(provider)];
}

std::optional<CloudConnectionRecord> CloudConnectionManager::record(CloudProviderID provider) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_records.find(provider);
    if (it == m_records.end())
        return std::nullopt;
    // Returns a copy, so the caller can use it after the lock is gone.
    return it->second;
}

bool CloudConnectionManager::isConnected(CloudProviderID provider) const
{
    return record(provider).has_value();
}

std::vector<CloudProviderID> CloudConnectionManager::connectedProviders() const
{
    std::lock_guard lock(m_mutex);
    std::vector<CloudProviderID> providers;
    // Walks the fixed provider list, so the result follows that order and not the map's.
    for (const auto id : kAllCloudProviders)
        if (m_records.count(id))
            providers.push_back(id);
    return providers;
}

bool CloudConnectionManager::mayScanInBackground(CloudProviderID provider) const
{
    const auto r = record(provider);
    return r && r->backgroundScanOptIn;
}

bool CloudConnectionManager::isScanning(CloudProviderID provider) const
{
    std::lock_guard lock(m_mutex);
    // A scan publishes its result before it leaves m_running, so this can still be true for a
    // moment after the handle reports that it is finished.
    return m_running.count(provider) > 0;
}

std::vector<CloudConnectionRecord> CloudConnectionManager::values(
    const std::map<CloudProviderID, CloudConnectionRecord>& records) const
{
    std::vector<CloudConnectionRecord> list;
    for (const auto& [provider, record] : records)
        list.push_back(record);
    return list;
}

// Stores the credential first and the record second, so a failed token save leaves the records
// untouched. If the record cannot be saved, the credential is put back and the save error reaches
// the caller.
void CloudConnectionManager::connect(CloudProviderID provider, const CloudCredential& credential)
{
    std::lock_guard operation(operationLock(provider));
    // Kept so that a re-connect whose record cannot be saved leaves the account as it was.
    const auto previous = m_tokens->load(provider);
    m_tokens->save(credential, provider);

    std::map<CloudProviderID, CloudConnectionRecord> copy;
    {
        std::lock_guard lock(m_mutex);
        copy = m_records;
    }
    auto it = copy.find(provider);
    // Only a new account gets the current time and a background opt-in of false. A re-connect
    // keeps both values from its record and replaces just the scopes.
    if (it == copy.end())
        it = copy.emplace(provider, CloudConnectionRecord{provider, m_now(), false, {}}).first;
    it->second.scopes = credential.scopes;
    try {
        m_recordStore->save(values(copy));
    } catch (...) {
        // A failure while restoring is swallowed, so that the rethrow below reports the original
        // save error and not the later one.
        try {
            if (previous)
                m_tokens->save(*previous, provider);
            else
                m_tokens->remove(provider);
        } catch (...) {
        }
        throw;
    }
    std::lock_guard lock(m_mutex);
    m_records[provider] = it->second;
}

// The opt-in is read only when a scan starts, so switching it off does not stop a background scan
// already under way.
void CloudConnectionManager::setBackgroundScan(CloudProviderID provider, bool enabled)
{
    std::lock_guard operation(operationLock(provider));
    std::lock_guard lock(m_mutex);
    auto copy = m_records;
    const auto it = copy.find(provider);
    if (it == copy.end())
        throw CloudConnectionError(CloudConnectionError::Kind::notConnected, provider);
    it->second.backgroundScanOptIn = enabled;
    // The changed copy is saved before it replaces m_records, so if the save throws, memory still
    // holds the old setting.
    m_recordStore->save(values(copy));
    m_records = std::move(copy);
}

// Checks and registration happen under one hold of m_mutex, so two callers cannot both start a
// scan for the same provider. The checks run in order: a background request without the opt-in is
// refused for that reason even while another scan is running.
CloudScanHandle CloudConnectionManager::startScan(std::shared_ptr<CloudScanEngine> engine,
                                                  CloudScanTrigger trigger, CloudScanMode mode,
                                                  CloudScanEngine::Deliver deliver,
                                                  CloudScanEngine::OnEvent onEvent)
{
    const auto provider = engine->providerID();
    std::lock_guard lock(m_mutex);
    const auto record = m_records.find(provider);
    if (record == m_records.end())
        throw CloudConnectionError(CloudConnectionError::Kind::notConnected, provider);
    if (trigger == CloudScanTrigger::background && !record->second.backgroundScanOptIn)
        throw CloudConnectionError(CloudConnectionError::Kind::backgroundScanNotEnabled, provider);
    if (m_running.count(provider))
        throw CloudConnectionError(CloudConnectionError::Kind::scanAlreadyRunning, provider);

    // Threads of scans that have ended are joined here rather than piling up.
    for (auto it = m_threads.begin(); it != m_threads.end();) {
        // done is set after the thread's last use of m_mutex, so joining it here while holding
        // that mutex cannot deadlock.
        if (it->done->load()) {
            it = m_threads.erase(it);
            continue;
        }
        ++it;
    }

    const auto token = m_nextToken++;
    auto promise = std::make_shared<std::promise<CloudScanSummary>>();
    CloudScanHandle handle;
    handle.m_result = promise->get_future().share();
    const auto stop = handle.m_stop.get_token();
    // The stored handle is a copy sharing the caller's stop source and result, so disconnect and
    // the destructor can cancel the same scan. The new thread cannot remove this entry too early,
    // since finished() has to wait for m_mutex.
    m_running[provider] = Running{token, handle};
    auto done = std::make_shared<std::atomic<bool>>(false);
    m_threads.push_back(ScanThread{
        done, std::jthread([this, engine, mode, deliver = std::move(deliver),
                            onEvent = std::move(onEvent), promise, stop, provider, token, done] {
            try {
                promise->set_value(engine->scan(mode, deliver, onEvent, stop));
            } catch (...) {
                // An exception must not leave the thread function, which would end the process; it
                // is kept for wait() to rethrow.
                promise->set_exception(std::current_exception());
            }
            finished(provider, token);
            // Must come after finished(). Were it set earlier, startScan could join this thread
            // while holding the mutex that finished() is waiting for.
            done->store(true);
        })});
    return handle;
}

// The token guards against a late call. If scan 1 is disconnected and the account is reconnected
// and starts scan 2 before scan 1 gets here, the entry holds token 2 and stays.
void CloudConnectionManager::finished(CloudProviderID provider, uint64_t token)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_running.find(provider);
    if (it != m_running.end() && it->second.token == token)
        m_running.erase(it);
}

// Goes through every step even when an earlier one fails with a std::exception, and notes each
// such failure in the report. Calling it from the scan's own thread would wait for itself.
CloudDisconnectReport CloudConnectionManager::disconnect(CloudProviderID provider,
                                                         std::shared_ptr<CloudProvider> adapter)
{
    std::lock_guard operation(operationLock(provider));
    CloudDisconnectReport report;
    report.provider = provider;

    std::optional<CloudScanHandle> running;
    {
        std::lock_guard lock(m_mutex);
        auto copy = m_records;
        copy.erase(provider);
        try {
            m_recordStore->save(values(copy));
        } catch (const std::exception& error) {
            report.problems.push_back("connection record: " + cloudjson::errorTypeName(error));
        }
        // Memory drops the record even if the save failed. With the record gone, startScan refuses
        // the provider, so no new scan can slip in while the old one is being stopped.
        m_records = std::move(copy);
        const auto it = m_running.find(provider);
        if (it != m_running.end())
            running = it->second.handle;
    }

    if (running) {
        running->cancel();
        try {
            // Waiting here keeps the scan from working alongside the revocation and deletions
            // below. Its outcome, often just the effect of the cancel, is of no interest here.
            running->wait();
        } catch (...) {
        }
        std::lock_guard lock(m_mutex);
        // The scan thread may not have reached finished() yet. Erasing the entry here makes
        // isScanning false by the time this returns, and the late call then finds nothing to
        // remove.
        m_running.erase(provider);
        report.cancelledRunningScan = true;
    }

    // These general steps remain in the report when there is no adapter or when its revoke throws.
    report.manualRevocationSteps = manualRevocationSteps(provider);
    if (adapter) {
        try {
            // An empty stop token can never be signalled, so the revocation is not cancellable
            // from here.
            const auto outcome = adapter->revoke(std::stop_token{});
            if (outcome.kind == CloudRevocationOutcome::Kind::revokedAtProvider) {
                report.revokedAtProvider = true;
                report.manualRevocationSteps.reset();
            } else {
                report.manualRevocationSteps = outcome.steps;
            }
        } catch (const std::exception& error) {
            report.problems.push_back(std::string("revocation: ") + error.what());
        }
    }

    try {
        // Deleted after the revocation, so an adapter that reads the stored token still finds it.
        m_tokens->remove(provider);
        report.tokensDeleted = true;
    } catch (const std::exception& error) {
        report.problems.push_back("tokens: " + cloudjson::errorTypeName(error));
    }

    try {
        m_checkpoints->remove(provider);
        report.checkpointDeleted = true;
    } catch (const std::exception& error) {
        report.problems.push_back("checkpoint: " + cloudjson::errorTypeName(error));
    }
    return report;
}

} // namespace varnelle
