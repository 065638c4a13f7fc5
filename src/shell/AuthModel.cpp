#include "shell/AuthModel.h"

#include "core/base/Errors.h"

namespace varnelle {

AuthModel::AuthModel(std::shared_ptr<AuthService> service, QObject* parent)
    : QObject(parent), m_service(std::move(service))
{
}

AuthModel::~AuthModel()
{
    for (Worker& worker : m_workers)
        worker.thread.request_stop();
    // The jthreads join here; a stopped sign-in ends promptly.
}

void AuthModel::setUser(std::optional<AuthUser> user)
{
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

void AuthModel::start(std::function<std::optional<AuthUser>(AuthService&, std::stop_token)> work,
                      std::function<void(const Outcome&)> done)
{
    m_workers.remove_if([](const Worker& w) { return w.done->load(); });
    const std::uint64_t generation = ++m_generation;
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<AuthService> service = m_service;
    std::jthread thread([this, service, work = std::move(work), done = std::move(done), generation,
                         finished](std::stop_token stop) {
        Outcome outcome;
        try {
            outcome.user = work(*service, stop);
        } catch (const CancellationError&) {
            outcome.cancelled = true;
        } catch (const std::exception& e) {
            outcome.error = QString::fromStdString(e.what());
        }
        // The model joins this thread before it goes, so `this` is alive here; the queued
        // call is dropped if the model is destroyed before it runs.
        QMetaObject::invokeMethod(
            this,
            [this, outcome, done, generation] {
                if (generation == m_generation)
                    done(outcome);
            },
            Qt::QueuedConnection);
        finished->store(true);
    });
    m_pending = thread.get_stop_source();
    m_workers.push_back(Worker{finished, std::move(thread)});
}

void AuthModel::runSignIn(std::function<AuthUser(AuthService&, std::stop_token)> call)
{
    if (!m_service)
        return;
    m_working = true;
    m_errorMessage.reset();
    emit changed();
    start([call = std::move(call)](AuthService& s,
                                   std::stop_token stop) { return std::optional(call(s, stop)); },
          [this](const Outcome& o) {
              m_pending.reset();
              if (o.user) {
                  setUser(o.user);
                  m_presentingSignIn = false;
              } else if (!o.cancelled) {
                  // A sign-in the person cancelled ends quietly; the sheet stays open.
                  m_errorMessage = o.error;
                  m_errorSource = ErrorSource::signIn;
              }
              m_working = false;
              emit changed();
          });
}

void AuthModel::signInWithGoogle()
{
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
    m_working = true;
    m_errorMessage.reset();
    emit changed();
    start(
        [](AuthService& s, std::stop_token stop) -> std::optional<AuthUser> {
            s.deleteAccount(stop);
            return std::nullopt;
        },
        [this](const Outcome& o) {
            m_pending.reset();
            const bool deleted = !o.error && !o.cancelled;
            if (deleted) {
                setUser(std::nullopt);
            } else {
                m_errorMessage =
                    o.error.value_or(QString::fromStdString(CancellationError().what()));
                m_errorSource = ErrorSource::account;
            }
            m_working = false;
            emit changed();
            emit deleteFinished(deleted);
        });
}

} // namespace varnelle
