#pragma once

#include "cloud/AccountSession.h"
#include "cloud/DocumentClient.h"
#include "core/activity/ActivityStore.h"
#include "core/base/Errors.h"
#include "core/insights/AiReportStore.h"

#include <memory>
#include <optional>

namespace varnelle {

// The activity history, kept per account at quillory/{user}/activity/{event}.
class FirestoreActivityStore : public ActivityStore {
public:
    static constexpr const char* notAuthenticatedText =
        "You must be signed in to read or write activity.";

    FirestoreActivityStore(std::shared_ptr<const DocumentClient> client,
                           std::shared_ptr<AccountSession> session);

    void record(const ActivityEvent& event, std::stop_token stop) override;
    std::vector<ActivityEvent> recent(int limit, std::stop_token stop) override;

    static nlohmann::json payload(const ActivityEvent& event);
    // Nothing for a document that lacks a required string or ends up without an id.
    static std::optional<ActivityEvent> event(const nlohmann::json& fields,
                                              const std::string& documentId);

private:
    std::shared_ptr<const DocumentClient> m_client;
    std::shared_ptr<AccountSession> m_session;
};

// Reported assistant answers, kept per account at quillory/{user}/ai_reports/{report}.
class FirestoreAiReportStore : public AiReportStore {
public:
    static constexpr const char* notAuthenticatedText =
        "You must be signed in to report an answer.";

    FirestoreAiReportStore(std::shared_ptr<const DocumentClient> client,
                           std::shared_ptr<AccountSession> session);

    void submit(const AiReport& report, std::stop_token stop) override;

private:
    std::shared_ptr<const DocumentClient> m_client;
    std::shared_ptr<AccountSession> m_session;
};

// Deletes the account's activity and reports; run before the account itself is deleted.
void eraseAccountData(const DocumentClient& client, const SignedInToken& account,
                      std::stop_token stop);

inline constexpr const char* accountsCollection = "quillory";

} // namespace varnelle
