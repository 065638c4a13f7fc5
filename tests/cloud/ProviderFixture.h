/*
 * Gives cloud provider tests a loopback HTTPS server, stored tokens and a scan engine on a fake
 * clock. A test sets handler to choose the server's answers, then calls the provider directly,
 * through expectFailures() or through scanWithEngine(). Scans leave their results in summary,
 * events and delivered, and share one checkpoint store, so a later scan in the same test can build
 * on an earlier one.
 */
#pragma once

#include "CloudTestSupport.h"
#include "LoopbackHttpsServer.h"

#include "cloud/CloudCredentials.h"
#include "cloud/CloudScanEngine.h"
#include "cloud/QtCloudHTTPClient.h"

#include <gtest/gtest.h>

#include <atomic>

namespace varnelle::test {

// Hands out "new" for the stored refresh token and counts the exchanges.
class CountingRefresher : public CloudTokenRefresher {
public:
    std::atomic<int> calls{0};
    CloudCredential refresh(const CloudCredential& credential) override
    {
        ++calls;
        // The second field, which holds "refresh" in the fixture's saved credentials, comes back
        // empty here; the scopes are carried over.
        return {"new", std::nullopt, std::nullopt, credential.scopes};
    }
};

// A provider under test talks to a loopback HTTPS server whose answers each test sets.
class ProviderFixture : public ::testing::Test {
protected:
    ProviderFixture()
    {
        // The members are already built when this body runs. Saving "old" while the refresher
        // returns "new" lets a test tell from a request's header whether the token was exchanged.
        tokens->save({"old", "refresh", std::nullopt, {"scope"}}, CloudProviderID::dropbox);
        tokens->save({"old", "refresh", std::nullopt, {"scope"}}, CloudProviderID::googleDrive);
        tokens->save({"old", "refresh", std::nullopt, {"scope"}}, CloudProviderID::oneDrive);
    }

    std::shared_ptr<CloudAccessTokenProvider> tokenProvider(CloudProviderID id)
    {
        // Shares the fixture's store and refresher, so refresher->calls counts exchanges made
        // through it. Its time is fixed and does not follow the fake clock.
        return std::make_shared<StoredTokenProvider>(id, tokens, refresher,
                                                     [] { return at(1'700'000'000); });
    }

    CloudEndpoint endpoint() const { return {"127.0.0.1", server.port()}; }
    std::string origin() const { return endpoint().origin(); }

    // Runs a scan of `provider` with a fake clock (no real waiting) and returns the error it
    // ended with, if any.
    std::optional<std::string>
    scanWithEngine(std::shared_ptr<CloudProvider> provider,
                   CloudScanMode mode = CloudScanMode::continueIfPossible,
                   std::function<void(int page)> onPage = {})
    {
        // Each call builds a new engine over the same checkpoints and clock. delivered and events
        // grow across calls, and a scan that throws leaves summary as it was.
        CloudScanEngine engine(provider, checkpoints, calmConditions(),
                               std::make_shared<CloudRequestGate>(2), clock,
                               std::make_shared<FixedJitter>(0), CloudScanConfig::standard());
        int page = 0;
        try {
            summary = engine.scan(
                mode,
                [&](const std::vector<CloudEntry>& entries) {
                    // onPage sees 1 for the first batch and runs before the entries are stored, so
                    // if it throws, that batch is missing from delivered.
                    ++page;
                    if (onPage)
                        onPage(page);
                    delivered.insert(delivered.end(), entries.begin(), entries.end());
                },
                [&](const CloudScanEvent& event) { events.push_back(event); }, {});
            return std::nullopt;
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
    }

    struct FailureCase {
        ServerReply reply;
        CloudProviderError error;
    };
    // Answers every case's reply in turn and checks the provider throws the case's error.
    void expectFailures(CloudProvider& provider, const std::vector<FailureCase>& cases,
                        const std::optional<CloudCursor>& cursor = std::nullopt)
    {
        for (const auto& c : cases) {
            handler = [&](const ReceivedRequest&) { return c.reply; };
            try {
                provider.listPage(cursor, {});
                // Recorded without stopping, so the remaining cases still run.
                ADD_FAILURE() << "no error for " << c.reply.status << " " << c.reply.body;
            } catch (const CloudProviderError& error) {
                EXPECT_EQ(error, c.error) << c.reply.status << " " << c.reply.body;
            }
        }
    }

    // Declared before server so that it is built first and destroyed last. The server's callback
    // looks it up on each request, so a new handler takes effect from the next request; until one
    // is set, the answer is 404.
    std::function<ServerReply(const ReceivedRequest&)> handler = [](const ReceivedRequest&) {
        return ServerReply{404, {}, ""};
    };
    LoopbackHttpsServer server{[this](const ReceivedRequest& r) { return handler(r); }};
    std::shared_ptr<QtCloudHTTPClient> http =
        std::make_shared<QtCloudHTTPClient>(10, TestCertificates::shared().authority);
    std::shared_ptr<InMemoryCloudTokenStore> tokens = std::make_shared<InMemoryCloudTokenStore>();
    std::shared_ptr<CountingRefresher> refresher = std::make_shared<CountingRefresher>();
    QTemporaryDir dir;
    std::shared_ptr<CloudCheckpointStore> checkpoints =
        std::make_shared<CloudCheckpointStore>(dir.filePath("checkpoints").toStdString());
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::optional<CloudScanSummary> summary;
    std::vector<CloudScanEvent> events;
    std::vector<CloudEntry> delivered;
};

// Returns the whole header value, scheme included, or an empty string when the header is absent.
// The lookup uses the lowercase name.
inline std::string bearer(const ReceivedRequest& r)
{
    const auto it = r.headers.find("authorization");
    return it == r.headers.end() ? "" : it->second;
}

// Throws if the index is out of range or the entry holds another kind. The reference points into
// page, which must outlive it.
inline const CloudItem& itemAt(const CloudPage& page, size_t i)
{
    return std::get<CloudItem>(page.entries.at(i));
}

} // namespace varnelle::test
