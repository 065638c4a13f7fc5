/*
 * Maps activity events and reported answers to typed document fields, and keeps them below the
 * signed-in account's own path. A store call first asks the session for the account; the user id
 * then becomes part of the path and the id token goes with the request. Reading runs the mapping
 * backwards and drops documents that do not decode. Erasing takes the account from its caller
 * instead of asking a session.
 */
#include "cloud/FirestoreStores.h"

#include "core/activity/ActivityWire.h"

namespace varnelle {

namespace {

// Anything finer than a millisecond is lost: 1.9 ms after the epoch is stored as 1, and 1.9 ms
// before it as -1.
std::int64_t millisecondsOf(Date at)
{
    // duration_cast truncates toward zero, before 1970 as after.
    return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

// Throws before a document request is made; the caller passes the text because the two stores word
// it differently.
SignedInToken requireAccount(AccountSession& session, const char* text, std::stop_token stop)
{
    std::optional<SignedInToken> account = session.signedIn(stop);
    if (!account)
        throw PlainLanguageError(text);
    return std::move(*account);
}

} // namespace

FirestoreActivityStore::FirestoreActivityStore(std::shared_ptr<const DocumentClient> client,
                                               std::shared_ptr<AccountSession> session)
    : m_client(std::move(client)), m_session(std::move(session))
{
}

nlohmann::json FirestoreActivityStore::payload(const ActivityEvent& event)
{
    // The raw type and section are written, not the decoded values, so a name this build does not
    // recognise is kept as it was. The keys must match those event() reads.
    return {
        {"id", DocumentClient::string(event.id)},
        {"type", DocumentClient::string(event.rawType)},
        {"section", DocumentClient::string(event.rawSection)},
        {"summary", DocumentClient::string(event.summary)},
        {"reclaimedBytes", DocumentClient::integer(event.reclaimedBytes)},
        {"itemCount", DocumentClient::integer(event.itemCount)},
        {"at", DocumentClient::integer(millisecondsOf(event.at))},
        {"deviceName", DocumentClient::string(event.deviceName)},
        {"platform", DocumentClient::string(event.platform)},
    };
}

std::optional<ActivityEvent> FirestoreActivityStore::event(const nlohmann::json& fields,
                                                           const std::string& documentId)
{
    // record() uses the event id both as a field and as the document's name, so the name can stand
    // in when the field is missing or empty.
    std::string id = DocumentClient::stringField(fields, "id").value_or("");
    if (id.empty())
        id = documentId;
    if (id.empty())
        return std::nullopt;
    const auto type = DocumentClient::stringField(fields, "type");
    const auto section = DocumentClient::stringField(fields, "section");
    const auto summary = DocumentClient::stringField(fields, "summary");
    const auto deviceName = DocumentClient::stringField(fields, "deviceName");
    if (!type || !section || !summary || !deviceName)
        return std::nullopt;
    // Missing numbers become 0, so an event without a time lands at the epoch instead of being
    // dropped.
    const std::int64_t at = DocumentClient::integerField(fields, "at").value_or(0);
    return ActivityEvent(
        std::move(id), ActivityWire::activityType(*type), *type, ActivityWire::section(*section),
        *section, *summary, DocumentClient::integerField(fields, "reclaimedBytes").value_or(0),
        DocumentClient::integerField(fields, "itemCount").value_or(0),
        Date(std::chrono::duration_cast<Date::duration>(std::chrono::milliseconds(at))),
        *deviceName, DocumentClient::stringField(fields, "platform").value_or("macOS"));
}

void FirestoreActivityStore::record(const ActivityEvent& event, std::stop_token stop)
{
    const SignedInToken account = requireAccount(*m_session, notAuthenticatedText, stop);
    // The event id is the last path segment, so recording the same event again addresses the same
    // document.
    m_client->write({accountsCollection, account.userId, "activity", event.id}, payload(event),
                    account.idToken, stop);
}

std::vector<ActivityEvent> FirestoreActivityStore::recent(int limit, std::stop_token stop)
{
    const SignedInToken account = requireAccount(*m_session, notAuthenticatedText, stop);
    std::vector<ActivityEvent> events;
    // The limit applies before decoding: with a limit of 20 and two documents that do not decode,
    // 18 events come back.
    for (const StoredDocument& document : m_client->newest(
             {accountsCollection, account.userId, "activity"}, "at", limit, account.idToken, stop))
        if (auto decoded = event(document.fields, document.id))
            events.push_back(std::move(*decoded));
    return events;
}

FirestoreAiReportStore::FirestoreAiReportStore(std::shared_ptr<const DocumentClient> client,
                                               std::shared_ptr<AccountSession> session)
    : m_client(std::move(client)), m_session(std::move(session))
{
}

void FirestoreAiReportStore::submit(const AiReport& report, std::stop_token stop)
{
    const SignedInToken account = requireAccount(*m_session, notAuthenticatedText, stop);
    const nlohmann::json fields = {
        {"reason", DocumentClient::string(report.reason)},
        {"question", DocumentClient::string(report.question)},
        {"answer", DocumentClient::string(report.answer)},
        {"at", DocumentClient::integer(millisecondsOf(report.at))},
        {"deviceName", DocumentClient::string(report.deviceName)},
        {"platform", DocumentClient::string(report.platform)},
    };
    m_client->write({accountsCollection, account.userId, "ai_reports", report.id}, fields,
                    account.idToken, stop);
}

void eraseAccountData(const DocumentClient& client, const SignedInToken& account,
                      std::stop_token stop)
{
    // These names must match the paths used by record() and submit(); a new per-account collection
    // has to be added here too. Documents go one by one, so an exception part way leaves the
    // earlier ones deleted, and a second run lists only what remains.
    for (const char* collection : {"activity", "ai_reports"})
        for (const std::string& id :
             client.ids({accountsCollection, account.userId, collection}, account.idToken, stop))
            client.remove({accountsCollection, account.userId, collection, id}, account.idToken,
                          stop);
}

} // namespace varnelle
