#pragma once

#include "core/account/AuthService.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace varnelle {

// The optional account as the screens share it: who is signed in, whether the sign-in sheet
// is wanted, whether an account operation runs, and the last failure. The service's calls
// block, so each runs on a worker and its outcome comes back on this thread; one operation
// runs at a time, and a newer one, a cancelled sign-in or the model's going stops it.
class AuthModel : public QObject {
    Q_OBJECT
public:
    // Which operation the message belongs to: the account button shows only its own (signing
    // out and deleting the account), each under its own title.
    enum class ErrorSource { signIn, signOut, account };

    explicit AuthModel(std::shared_ptr<AuthService> service, QObject* parent = nullptr);
    ~AuthModel() override;

    const std::optional<AuthUser>& currentUser() const { return m_currentUser; }
    bool isPresentingSignIn() const { return m_presentingSignIn; }
    bool isWorking() const { return m_working; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    ErrorSource errorSource() const { return m_errorSource; }
    bool isConfigured() const { return m_service != nullptr; }
    // The ways of signing in that can work here; none without a service.
    AuthService::SignInMethods signInMethods() const
    {
        return m_service ? m_service->signInMethods()
                         : AuthService::SignInMethods{false, false, false, std::nullopt};
    }
    bool isSignedIn() const { return m_currentUser.has_value(); }

    void presentSignIn();
    void setPresentingSignIn(bool presenting);
    void setErrorMessage(std::optional<QString> message);
    void refreshCurrentUser();

    void signInWithGoogle();
    void signInWithApple();
    void signIn(const QString& email, const QString& password);
    void registerAccount(const QString& email, const QString& password);
    // Ends a sign-in that is waiting (the browser, for instance) as a cancellation: no message.
    void cancelSignIn();
    void signOut();
    void deleteAccount();

signals:
    void changed();
    void userChanged();
    // After each deletion attempt; true when the account is gone.
    void deleteFinished(bool deleted);

private:
    struct Outcome {
        std::optional<AuthUser> user;
        std::optional<QString> error;
        bool cancelled = false;
    };
    using Work = std::function<std::optional<AuthUser>(AuthService&, std::stop_token)>;
    // The outcome of `work`; nothing when a newer operation replaced it or the model went.
    QCoro::Task<std::optional<Outcome>> perform(Work work);
    QCoro::Task<> runSignIn(std::function<AuthUser(AuthService&, std::stop_token)> call);
    QCoro::Task<> removeAccount();
    void setUser(std::optional<AuthUser> user);

    std::shared_ptr<AuthService> m_service;
    std::optional<AuthUser> m_currentUser;
    bool m_presentingSignIn = false;
    bool m_working = false;
    std::optional<QString> m_errorMessage;
    ErrorSource m_errorSource = ErrorSource::signIn;
    // Each operation's generation; an outcome of an operation that is no longer the latest
    // is dropped.
    std::uint64_t m_generation = 0;
    // The stop source of the operation that runs now.
    std::optional<std::stop_source> m_pending;
};

} // namespace varnelle
