/*
 * Runs the blocking account calls on worker threads and folds their results back into one
 * observable state. Signing in by any route goes through runSignIn and deletion through
 * removeAccount; both hand their call to perform, which keeps the stop source and the generation
 * number that decide whether an outcome still counts. Signing out and refreshing the user call the
 * service directly on the calling thread. State is set before the signals go out, so observers can
 * read it from their slots.
 */
#include "shell/AuthModel.h"

#include "core/base/Errors.h"
#include "core/base/WorkerPool.h"
#include "shell/OwnedFuture.h"

#include <QtConcurrent>

namespace varnelle {

AuthModel::AuthModel(std::shared_ptr<AuthService> service, QObject* parent)
    : QObject(parent), m_service(std::move(service))
{
}

AuthModel::~AuthModel()
{
    // A sign-in waiting for the browser ends promptly; nothing it answers reaches this model.
    if (m_pending)
        m_pending->request_stop();
}

void AuthModel::setUser(std::optional<AuthUser> user)
{
    // Refreshing to the same user emits no userChanged; only changed follows, from the caller.
    if (m_currentUser == user)
        return;
    m_currentUser = std::move(user);
    emit userChanged();
}

void AuthModel::presentSignIn()
{
    m_errorMessage.reset();
    m_presentingSignIn = true;
    emit changed();
}

void AuthModel::setPresentingSignIn(bool presenting)
{
    // The flag first: observers of the cancellation must already see the sheet unwanted.
    m_presentingSignIn = presenting;
    if (!presenting && m_pending) {
        cancelSignIn(); // tells the observers
        return;
    }
    emit changed();
}

void AuthModel::setErrorMessage(std::optional<QString> message)
{
    m_errorMessage = std::move(message);
    emit changed();
}

void AuthModel::refreshCurrentUser()
{
    setUser(m_service ? m_service->currentUser() : std::nullopt);
    emit changed();
}

QCoro::Task<std::optional<AuthModel::Outcome>> AuthModel::perform(Work work)
{
    // A newer operation replaces one that still runs: its outcome is no longer wanted.
    if (m_pending)
        m_pending->request_stop();
    // Example: one sign-in takes generation 1 and a second makes it 2. When the first outcome
    // arrives, 1 differs from 2, so it is dropped and m_pending, by then the second one's, stays
    // untouched.
    const std::uint64_t generation = ++m_generation;
    m_pending = std::stop_source();
    // The worker holds its own reference to the service and never touches the model, which may go
    // while the call blocks. Callers must have checked that m_service is not null.
    auto future = QtConcurrent::run(&workerPool(), [service = m_service, work = std::move(work),
                                                    stop = m_pending->get_token()] {
        Outcome outcome;
        try {
            outcome.user = work(*service, stop);
        } catch (const CancellationError&) {
            outcome.cancelled = true;
        } catch (const std::exception& e) {
            outcome.error = QString::fromStdString(e.what());
        }
        return outcome;
    });
    auto outcome = co_await OwnedFuture(this, future);
    // The empty outcome is tested first: it means the model is gone, and m_generation with it.
    if (!outcome || generation != m_generation)
        co_return std::nullopt;
    m_pending.reset();
    co_return outcome;
}

QCoro::Task<> AuthModel::runSignIn(std::function<AuthUser(AuthService&, std::stop_token)> call)
{
    if (!m_service)
        co_return;
    m_working = true;
    m_errorMessage.reset();
    emit changed();
    auto signingIn = perform([call = std::move(call)](AuthService& s, std::stop_token stop) {
        return std::optional(call(s, stop));
    });
    const std::optional<Outcome> o = co_await signingIn;
    // Leaves m_working alone: a newer operation has raised it for itself, or cancelSignIn has
    // already lowered it.
    if (!o)
        co_return;
    if (o->user) {
        setUser(o->user);
        m_presentingSignIn = false;
    } else if (!o->cancelled) {
        // A sign-in the person cancelled ends quietly; the sheet stays open.
        m_errorMessage = o->error;
        m_errorSource = ErrorSource::signIn;
    }
    m_working = false;
    emit changed();
}

void AuthModel::signInWithGoogle()
{
    // The returned task can be dropped, since a QCoro coroutine starts at once and runs on without
    // it.
    runSignIn([](AuthService& s, std::stop_token stop) { return s.signInWithGoogle(stop); });
}

void AuthModel::signInWithApple()
{
    runSignIn([](AuthService& s, std::stop_token stop) { return s.signInWithApple(stop); });
}

void AuthModel::signIn(const QString& email, const QString& password)
{
    runSignIn([e = email.toStdString(), p = password.toStdString()](
                  AuthService& s, std::stop_token stop) { return s.signIn(e, p, stop); });
}

void AuthModel::registerAccount(const QString& email, const QString& password)
{
    runSignIn([e = email.toStdString(), p = password.toStdString()](
                  AuthService& s, std::stop_token stop) { return s.registerAccount(e, p, stop); });
}

void AuthModel::cancelSignIn()
{
    if (!m_pending)
        return;
    // Does not wait for the worker, whose call may return later.
    m_pending->request_stop();
    m_pending.reset();
    // The stopped operation's outcome is no longer wanted.
    ++m_generation;
    m_working = false;
    emit changed();
}

void AuthModel::signOut()
{
    if (!m_service)
        return;
    try {
        m_service->signOut();
        // Skipped when the service throws, so a failed sign-out leaves the user signed in.
        setUser(std::nullopt);
    } catch (const std::exception& e) {
        m_errorMessage = QString::fromStdString(e.what());
        m_errorSource = ErrorSource::signOut;
    }
    emit changed();
}

void AuthModel::deleteAccount()
{
    if (!m_service) {
        emit deleteFinished(false);
        return;
    }
    removeAccount();
}

QCoro::Task<> AuthModel::removeAccount()
{
    m_working = true;
    m_errorMessage.reset();
    emit changed();
    auto deleting = perform([](AuthService& s, std::stop_token stop) -> std::optional<AuthUser> {
        s.deleteAccount(stop);
        return std::nullopt;
    });
    const std::optional<Outcome> o = co_await deleting;
    if (!o)
        co_return;
    // A deletion yields no user even on success, so success is judged by the absence of an error
    // and of a cancellation.
    const bool deleted = !o->error && !o->cancelled;
    if (deleted) {
        setUser(std::nullopt);
    } else {
        // A cancelled deletion carries no error text and, unlike a cancelled sign-in, is reported,
        // with the cancellation's own message.
        m_errorMessage = o->error.value_or(QString::fromStdString(CancellationError().what()));
        m_errorSource = ErrorSource::account;
    }
    m_working = false;
    emit changed();
    emit deleteFinished(deleted);
}

} // namespace varnelle
