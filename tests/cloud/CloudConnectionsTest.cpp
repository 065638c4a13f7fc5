/*
 * Exercises CloudConnectionManager through connecting, failed saves, scan admission, disconnecting
 * and a connect that overlaps a disconnect. The fixture gives managers a shared token store,
 * checkpoint store and fake clock, so assertions can look straight into a store for what an
 * operation left behind. Test doubles make the awkward moments reachable: one record store fails
 * on demand, one token store throws on removal, and a provider parks inside a listing or a
 * revocation. A test that parks the provider has to wait for its flag first, then release or stop
 * it before joining the work.
 */
#include "CloudTestSupport.h"

#include "cloud/CloudConnections.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

namespace varnelle::test {
namespace {

// A record store whose saves fail while `failing` is set.
class FlakyRecordStore : public InMemoryCloudConnectionRecordStore {
public:
    // Flipped between calls on one store, so a single manager can live through a good save
    // followed by a failing one.
    std::atomic<bool> failing{false};
    void save(const std::vector<CloudConnectionRecord>& records) override
    {
        // Throws before the base class is reached, so the stored records stay as the last
        // successful save left them.
        if (failing)
            throw std::system_error(ENOSPC, std::generic_category(), "disk full");
        InMemoryCloudConnectionRecordStore::save(records);
    }
};

// Only removal fails; saving and loading work as inherited.
class FailingTokenStore : public InMemoryCloudTokenStore {
public:
    void remove(CloudProviderID) override { throw CloudCredentialStoreError::keychain(-1); }
};

// Lists until it is stopped, and revokes once `release` is set.
class BlockingProvider : public CloudProvider {
public:
    explicit BlockingProvider(CloudProviderID id) : m_id(id) {}
    CloudProviderID id() const override { return m_id; }
    // Announces itself through `listing`, then parks until `finishListing` is set or a stop is
    // requested. The token is part of the wait, so a cancelled scan wakes without anyone calling
    // notify.
    CloudPage listPage(const std::optional<CloudCursor>&, std::stop_token stop) override
    {
        std::unique_lock lock(mutex);
        listing = true;
        changed.notify_all();
        changed.wait(lock, stop, [&] { return finishListing; });
        // The wait returns on a stop as well as on the flag, so the token is asked again to tell
        // the two apart. A stop wins even if `finishListing` is also set.
        if (stop.stop_requested())
            throw CancellationError();
        return CloudPage{};
    }
    // Ignores its stop token. A test that clears `releaseRevoke` must set it again and notify, or
    // the caller never returns.
    CloudRevocationOutcome revoke(std::stop_token) override
    {
        std::unique_lock lock(mutex);
        revoking = true;
        changed.notify_all();
        changed.wait(lock, [&] { return releaseRevoke; });
        return CloudRevocationOutcome::revokedAtProvider();
    }
    // Pass one of the flags below; it is read only under the mutex. The predicate is checked
    // before sleeping, so a flag raised earlier is not missed. There is no timeout: if the
    // provider is never called, the test hangs.
    void waitFor(bool& flag)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return flag; });
    }
    std::mutex mutex;
    // The `_any` variant is needed because std::condition_variable has no wait that takes a stop
    // token.
    std::condition_variable_any changed;
    // Guarded by `mutex` once other threads run. `releaseRevoke` starts true, so revoking returns
    // at once unless a test holds it back.
    bool listing = false, finishListing = false, revoking = false, releaseRevoke = true;

private:
    CloudProviderID m_id;
};

class CloudConnectionManagerTest : public ::testing::Test {
protected:
    // Managers made here share tokens and checkpoints, and only the record store varies. The clock
    // is read at each call, so advancing it also reaches managers that already exist.
    std::unique_ptr<CloudConnectionManager>
    manager(std::shared_ptr<CloudConnectionRecordStore> records)
    {
        return std::make_unique<CloudConnectionManager>(tokens, checkpoints, records,
                                                        [this] { return clock->now(); });
    }
    // Each call makes a new engine with its own request gate, so when a second scan is refused,
    // the refusal comes from the manager and not from a shared engine.
    std::shared_ptr<CloudScanEngine> engine(std::shared_ptr<CloudProvider> provider)
    {
        return std::make_shared<CloudScanEngine>(
            provider, checkpoints, calmConditions(), std::make_shared<CloudRequestGate>(2), clock,
            std::make_shared<FixedJitter>(0), CloudScanConfig::standard());
    }
    static CloudCredential credential(std::string token, std::vector<std::string> scopes = {"s"})
    {
        return {std::move(token), std::nullopt, std::nullopt, std::move(scopes)};
    }

    QTemporaryDir dir;
    // Computed from `dir`, which must therefore be declared first. The subfolder starts out
    // missing, so the mode checked later is one the stores chose, not that of the temporary
    // directory.
    std::filesystem::path folder = std::filesystem::path(dir.path().toStdString()) / "varnelle";
    std::shared_ptr<InMemoryCloudTokenStore> tokens = std::make_shared<InMemoryCloudTokenStore>();
    std::shared_ptr<CloudCheckpointStore> checkpoints =
        std::make_shared<CloudCheckpointStore>(folder / "checkpoints");
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
};

TEST_F(CloudConnectionManagerTest, ConnectWritesAPrivateRecordFileAndReconnectKeepsTheRecord)
{
    auto records = std::make_shared<FileCloudConnectionRecordStore>(folder);
    auto m = manager(records);
    EXPECT_TRUE(m->connectedProviders().empty());

    m->connect(CloudProviderID::dropbox,
               credential("a", {"account_info.read", "files.metadata.read"}));
    const auto first = m->record(CloudProviderID::dropbox);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->connectedAt, clock->now());
    EXPECT_FALSE(first->backgroundScanOptIn);
    m->setBackgroundScan(CloudProviderID::dropbox, true);

    // An hour passes so that a `connectedAt` rewritten by the reconnect would differ from the
    // first one.
    clock->advance(1h);
    m->connect(CloudProviderID::dropbox, credential("b", {"x/y"}));
    m->connect(CloudProviderID::googleDrive, credential("g"));
    const auto again = m->record(CloudProviderID::dropbox);
    EXPECT_EQ(again->connectedAt, first->connectedAt);
    EXPECT_TRUE(again->backgroundScanOptIn);
    EXPECT_EQ(again->scopes, std::vector<std::string>{"x/y"});
    // The list does not follow connection order: dropbox was connected first, yet googleDrive
    // leads.
    EXPECT_EQ(m->connectedProviders(), (std::vector<CloudProviderID>{CloudProviderID::googleDrive,
                                                                     CloudProviderID::dropbox}));
    EXPECT_EQ(tokens->load(CloudProviderID::dropbox)->accessToken, "b");

    // Compares the raw text, which fixes the file format: keys in alphabetical order, UTC time in
    // whole seconds, and the slash of "x/y" escaped. A substring search is used because the
    // googleDrive record is in the same file.
    std::ifstream in(records->file());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find(R"({"backgroundScanOptIn":true,"connectedAt":"2023-11-14T22:13:20Z",)"
                              R"("provider":"dropbox","scopes":["x\/y"]})"),
              std::string::npos)
        << text.str();
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions, which must give access to the
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(records->file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A second manager over the same file sees the same accounts.
    EXPECT_EQ(manager(records)->record(CloudProviderID::dropbox), again);
}

TEST_F(CloudConnectionManagerTest, AFailedSaveLeavesTheAccountAsItWas)
{
    auto records = std::make_shared<FlakyRecordStore>();
    auto m = manager(records);
    records->failing = true;
    // Nothing was stored before this connect, so undoing it means removing the token, not
    // restoring one.
    EXPECT_THROW(m->connect(CloudProviderID::oneDrive, credential("a")), std::system_error);
    EXPECT_FALSE(m->isConnected(CloudProviderID::oneDrive));
    EXPECT_FALSE(tokens->load(CloudProviderID::oneDrive)) << "the new credential is taken back";

    records->failing = false;
    m->connect(CloudProviderID::oneDrive, credential("old"));
    // Now an earlier credential exists, so the failed connect must bring back "old" and keep the
    // scopes {"s"} instead of {"other"}.
    records->failing = true;
    EXPECT_THROW(m->connect(CloudProviderID::oneDrive, credential("new", {"other"})),
                 std::system_error);
    EXPECT_EQ(tokens->load(CloudProviderID::oneDrive)->accessToken, "old")
        << "a failed re-connect restores the earlier credential";
    EXPECT_EQ(m->record(CloudProviderID::oneDrive)->scopes, std::vector<std::string>{"s"});
    // The manager's own view must not run ahead of the store: the opt-in could not be saved, so
    // background scans stay refused.
    EXPECT_THROW(m->setBackgroundScan(CloudProviderID::oneDrive, true), std::system_error);
    EXPECT_FALSE(m->mayScanInBackground(CloudProviderID::oneDrive));

    // Unlike connect, disconnect does not throw when the save fails. It lists the problem by
    // exception type, without the "disk full" message, and this manager still treats the account
    // as gone.
    const auto report = m->disconnect(CloudProviderID::oneDrive);
    ASSERT_FALSE(report.problems.empty());
    EXPECT_EQ(report.problems.front(), "connection record: system_error");
    EXPECT_FALSE(m->isConnected(CloudProviderID::oneDrive));
}

TEST_F(CloudConnectionManagerTest, StartsOneScanPerAccountWhenAllowed)
{
    auto m = manager(std::make_shared<InMemoryCloudConnectionRecordStore>());
    auto dropbox = std::make_shared<BlockingProvider>(CloudProviderID::dropbox);
    const auto noop = [](const std::vector<CloudEntry>&) {};
    const auto quiet = [](const CloudScanEvent&) {};
    // Expects startScan to throw and compares error kind and provider together. ADD_FAILURE is not
    // fatal, so the remaining steps still run.
    auto expectError = [&](CloudConnectionError::Kind kind, std::shared_ptr<CloudProvider> provider,
                           CloudScanTrigger trigger) {
        try {
            m->startScan(engine(provider), trigger, CloudScanMode::continueIfPossible, noop, quiet);
            ADD_FAILURE() << "started";
        } catch (const CloudConnectionError& error) {
            EXPECT_EQ(error, CloudConnectionError(kind, provider->id()));
        }
    };
    expectError(CloudConnectionError::Kind::notConnected, dropbox, CloudScanTrigger::userInitiated);
    EXPECT_THROW(m->setBackgroundScan(CloudProviderID::oneDrive, true), CloudConnectionError);

    m->connect(CloudProviderID::dropbox, credential("a"));
    // The account is connected but has not opted in, which bars only the background trigger; the
    // user-initiated start that follows is accepted.
    expectError(CloudConnectionError::Kind::backgroundScanNotEnabled, dropbox,
                CloudScanTrigger::background);
    auto handle = m->startScan(engine(dropbox), CloudScanTrigger::userInitiated,
                               CloudScanMode::continueIfPossible, noop, quiet);
    // From here the first scan is known to sit inside listPage until `finishListing` is set, so
    // the next attempt meets a running scan and does not race its end.
    dropbox->waitFor(dropbox->listing);
    expectError(CloudConnectionError::Kind::scanAlreadyRunning, dropbox,
                CloudScanTrigger::userInitiated);

    // The limit is per account: googleDrive can scan while the dropbox listing is still parked.
    m->connect(CloudProviderID::googleDrive, credential("g"));
    auto other = std::make_shared<ScriptedProvider>(CloudProviderID::googleDrive, pagedDrive(2, 3));
    auto otherHandle = m->startScan(engine(other), CloudScanTrigger::userInitiated,
                                    CloudScanMode::continueIfPossible, noop, quiet);
    EXPECT_EQ(otherHandle.wait().entriesDelivered, 6);
    // The handle may report the result before the manager has cleared its entry. Without this poll
    // the next start could be refused as already running.
    while (m->isScanning(CloudProviderID::googleDrive))
        std::this_thread::sleep_for(1ms);
    m->startScan(engine(other), CloudScanTrigger::userInitiated, CloudScanMode::continueIfPossible,
                 noop, quiet)
        .wait();

    {
        // Changed under the mutex so the provider cannot test the flag, find it false and fall
        // asleep after the notify has gone out.
        std::lock_guard lock(dropbox->mutex);
        dropbox->finishListing = true;
    }
    dropbox->changed.notify_all();
    EXPECT_EQ(handle.wait().pages, 1);
}

TEST_F(CloudConnectionManagerTest, DisconnectStopsTheScanRevokesAndForgetsEverything)
{
    auto m = manager(std::make_shared<InMemoryCloudConnectionRecordStore>());
    m->connect(CloudProviderID::dropbox, credential("a"));
    // Planted so that the later `exists` check has a checkpoint to see removed.
    checkpoints->save(CloudScanCheckpoint(CloudProviderID::dropbox, clock->now()));
    auto dropbox = std::make_shared<BlockingProvider>(CloudProviderID::dropbox);
    auto handle = m->startScan(
        engine(dropbox), CloudScanTrigger::userInitiated, CloudScanMode::continueIfPossible,
        [](const std::vector<CloudEntry>&) {}, [](const CloudScanEvent&) {});
    dropbox->waitFor(dropbox->listing);

    // `finishListing` is never set here, so only a stop request from the disconnect can end the
    // listing.
    const auto report = m->disconnect(CloudProviderID::dropbox, dropbox);
    // The nullopt is the place of the manual steps: the provider confirmed the revocation, so
    // nothing is left to do by hand.
    EXPECT_EQ(report, (CloudDisconnectReport{
                          CloudProviderID::dropbox, true, true, std::nullopt, true, true, {}}));
    EXPECT_THROW(handle.wait(), CancellationError);
    EXPECT_FALSE(m->isScanning(CloudProviderID::dropbox));
    EXPECT_FALSE(m->isConnected(CloudProviderID::dropbox));
    EXPECT_FALSE(tokens->load(CloudProviderID::dropbox));
    EXPECT_FALSE(checkpoints->exists(CloudProviderID::dropbox));

    // With no provider passed, nothing can be revoked remotely, so the report carries the manual
    // steps. Disconnecting an account that was never connected does not throw.
    const auto plain = m->disconnect(CloudProviderID::googleDrive);
    EXPECT_FALSE(plain.revokedAtProvider);
    EXPECT_EQ(plain.manualRevocationSteps, manualRevocationSteps(CloudProviderID::googleDrive));

    auto failingRevoke =
        std::make_shared<ScriptedProvider>(CloudProviderID::oneDrive, pagedDrive(1, 1));
    failingRevoke->revokeError = CloudProviderError::transient(503, std::nullopt);
    auto failingTokens = std::make_shared<FailingTokenStore>();
    CloudConnectionManager other(failingTokens, checkpoints,
                                 std::make_shared<InMemoryCloudConnectionRecordStore>(),
                                 [this] { return clock->now(); });
    // Two steps fail in one call and neither stops the disconnect. The problems are listed with
    // the revocation first and the tokens second.
    const auto failed = other.disconnect(CloudProviderID::oneDrive, failingRevoke);
    EXPECT_FALSE(failed.tokensDeleted);
    EXPECT_EQ(failed.manualRevocationSteps, manualRevocationSteps(CloudProviderID::oneDrive));
    EXPECT_EQ(failed.problems, (std::vector<std::string>{"revocation: temporary failure (HTTP 503)",
                                                         "tokens: CloudCredentialStoreError"}));
}

TEST_F(CloudConnectionManagerTest, AConnectDuringADisconnectWaitsForIt)
{
    auto m = manager(std::make_shared<InMemoryCloudConnectionRecordStore>());
    m->connect(CloudProviderID::dropbox, credential("a"));
    auto dropbox = std::make_shared<BlockingProvider>(CloudProviderID::dropbox);
    // Cleared before the other thread starts, so no lock is needed yet.
    dropbox->releaseRevoke = false;
    auto disconnecting = std::async(
        std::launch::async, [&] { return m->disconnect(CloudProviderID::dropbox, dropbox); });
    dropbox->waitFor(dropbox->revoking);
    auto connecting = std::async(std::launch::async,
                                 [&] { m->connect(CloudProviderID::dropbox, credential("b")); });
    // The connect must still be waiting while the revocation is held; a slow machine cannot make
    // this fail. Keep it an EXPECT: an ASSERT would return before the release, and the destructors
    // of the async futures would then block for good.
    EXPECT_EQ(connecting.wait_for(100ms), std::future_status::timeout);
    {
        std::lock_guard lock(dropbox->mutex);
        dropbox->releaseRevoke = true;
    }
    dropbox->changed.notify_all();
    // get() rethrows whatever the other thread threw, which wait() would hide.
    disconnecting.get();
    connecting.get();
    EXPECT_TRUE(m->isConnected(CloudProviderID::dropbox));
    // Had the connect slipped in halfway, the disconnect's cleanup could have removed "b" and left
    // a record without a token.
    EXPECT_EQ(tokens->load(CloudProviderID::dropbox)->accessToken, "b")
        << "the record has its credential";
}

TEST_F(CloudConnectionManagerTest, RefusesARecordFileItCannotRead)
{
    std::filesystem::create_directories(folder);
    auto records = std::make_shared<FileCloudConnectionRecordStore>(folder);
    // In turn: fractional seconds, a missing `scopes` key, and the same provider listed twice.
    // Adjacent literals join, so the third case spans two lines.
    for (
        const char* text :
        {R"([{"backgroundScanOptIn":false,"connectedAt":"2024-01-01T00:00:00.5Z","provider":"dropbox","scopes":[]}])",
         R"([{"backgroundScanOptIn":false,"connectedAt":"2024-01-01T00:00:00Z","provider":"dropbox"}])",
         R"([{"backgroundScanOptIn":false,"connectedAt":"2024-01-01T00:00:00Z","provider":"dropbox","scopes":[]},)"
         R"({"backgroundScanOptIn":true,"connectedAt":"2024-01-01T00:00:00Z","provider":"dropbox","scopes":[]}])"}) {
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before the manager's constructor reads it.
        std::ofstream(records->file()) << text;
        EXPECT_THROW(manager(records), DecodingError) << text;
    }
}

} // namespace
} // namespace varnelle::test
