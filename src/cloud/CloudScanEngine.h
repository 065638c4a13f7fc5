/*
 * Declares the scan engine with its settings, its progress events and its result. The engine's
 * members are its collaborators and settings; what carries over from one scan to the next lives in
 * the checkpoint store. During scan() pages go to the Deliver callback and progress to OnEvent,
 * both on the calling thread. The summary is returned only when the listing reaches its end, since
 * the other endings are exceptions.
 */
#pragma once

#include "cloud/CloudCheckpoint.h"
#include "cloud/CloudConditions.h"
#include "cloud/CloudPacing.h"
#include "cloud/CloudProviderModels.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace varnelle {

// Times are in seconds. A checkpoint is due when either the item threshold or the interval is
// reached, and maxRetries counts the calls after the first one for a page.
struct CloudScanConfig {
    int checkpointItemThreshold = 500;
    double checkpointInterval = 2.0;
    double backoffBase = 1.0;
    double backoffCap = 60.0;
    int maxRetries = 6;
    double pausePollInterval = 5.0;
    int maxRescansPerRun = 2;

    bool operator==(const CloudScanConfig&) const = default;
    static CloudScanConfig standard() { return {}; }
};

enum class CloudScanMode { continueIfPossible, fullRescan };

// Only the fields marked for its kind carry meaning. The factories leave the others at their
// defaults, so whole events can be compared.
struct CloudScanEvent {
    enum class Kind {
        started,
        pageDelivered,
        checkpointSaved,
        paused,
        retrying,
        rescanDeclared,
        checkpointWriteFailed,
        resumed,
        resultsIncomplete,
        completed
    };
    Kind kind = Kind::started;
    bool resumedFromCheckpoint = false;                            // started
    int64_t entries = 0;                                           // pageDelivered
    int64_t totalDelivered = 0;                                    // pageDelivered, checkpointSaved
    CloudPauseReason pauseReason = CloudPauseReason::offline;      // paused
    int attempt = 0;                                               // retrying
    double delay = 0;                                              // retrying
    CloudRescanReason rescanReason = CloudRescanReason::requested; // rescanDeclared
    std::string errorType;                                         // checkpointWriteFailed

    bool operator==(const CloudScanEvent&) const = default;

    static CloudScanEvent started(bool resumed);
    static CloudScanEvent pageDelivered(int64_t entries, int64_t totalDelivered);
    static CloudScanEvent checkpointSaved(int64_t totalDelivered);
    static CloudScanEvent paused(CloudPauseReason reason);
    static CloudScanEvent retrying(int attempt, double delay);
    static CloudScanEvent rescanDeclared(CloudRescanReason reason);
    static CloudScanEvent checkpointWriteFailed(std::string errorType);
    // For the kinds without data of their own: resumed, resultsIncomplete and completed.
    static CloudScanEvent simple(Kind kind);
};

// Counts cover one scan() call, including pages listed before a restart, so entries delivered
// again after an expired cursor are counted again.
struct CloudScanSummary {
    CloudProviderID provider = CloudProviderID::googleDrive;
    int64_t pages = 0;
    int64_t entriesDelivered = 0;
    bool resumedFromCheckpoint = false;
    std::vector<CloudRescanReason> rescans;
    bool incompleteResults = false;
    // Empty when the last page brought no settled cursor.
    std::optional<CloudCursor> settledCursor;
    bool operator==(const CloudScanSummary&) const = default;
};

// Lists one provider's drive page by page: resumes from its checkpoint, pauses on the
// device's conditions, shares a request limit, retries with backoff and restarts after an
// expired cursor. A scan blocks the calling thread; a stop request ends it with
// CancellationError and saves nothing.
class CloudScanEngine {
public:
    using Deliver = std::function<void(const std::vector<CloudEntry>&)>;
    using OnEvent = std::function<void(const CloudScanEvent&)>;

    CloudScanEngine(std::shared_ptr<CloudProvider> provider,
                    std::shared_ptr<CloudCheckpointStore> checkpoints,
                    CloudConditionMonitor conditions, std::shared_ptr<CloudRequestGate> gate,
                    std::shared_ptr<CloudClock> clock, std::shared_ptr<CloudJitterSource> jitter,
                    CloudScanConfig config);

    CloudProviderID providerID() const { return m_providerID; }

    // Both callbacks must be set, because calling an empty std::function throws
    // std::bad_function_call. The receiver must cope with entries it has had before, since a
    // resumed or restarted listing can repeat them.
    CloudScanSummary scan(CloudScanMode mode, const Deliver& deliver, const OnEvent& onEvent,
                          std::stop_token stop);

    // The longest wait the engine accepts; a provider asking for more ends the page's
    // retries.
    static constexpr double kMaxDelaySeconds = 3600.0;

private:
    CloudPage fetch(const std::optional<CloudCursor>& cursor, const OnEvent& onEvent,
                    std::stop_token stop);
    void waitWhilePaused(const OnEvent& onEvent, std::stop_token stop);

    // Must stay declared before m_provider: the constructor reads the id through the pointer that
    // m_provider's initialiser then moves from.
    CloudProviderID m_providerID;
    std::shared_ptr<CloudProvider> m_provider;
    std::shared_ptr<CloudCheckpointStore> m_checkpoints;
    CloudConditionMonitor m_conditions;
    std::shared_ptr<CloudRequestGate> m_gate;
    std::shared_ptr<CloudClock> m_clock;
    std::shared_ptr<CloudJitterSource> m_jitter;
    CloudScanConfig m_config;
};

} // namespace varnelle
