#pragma once

#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QLineEdit;
class QVBoxLayout;

namespace varnelle {

class AuthModel;

// The sidebar's account control: "Sign in to sync" while signed out, the account's name with
// "Sign out" and "Delete Account…" while signed in. Its alert shows only failures of its own
// operations, never a sign-in failure and never while the sign-in sheet is up.
class AccountButton : public QWidget {
    Q_OBJECT
public:
    explicit AccountButton(AuthModel* model, QWidget* parent = nullptr);

    // The label's first line and the text read to accessibility, for the signed-in form.
    static QString title(const AuthModel& model);
    static QString accessibleTitle(const AuthModel& model);
    // The alert's message when the alert should be up.
    static std::optional<QString> alertMessage(const AuthModel& model);
    // The title the alert shows over it: which operation failed.
    static QString alertTitle(const AuthModel& model);

    // Intents, as the menu and the confirmation send them.
    void confirmDelete();

private:
    void rebuild();
    void showAlert();

    AuthModel* m_model;
    QVBoxLayout* m_layout;
    bool m_alertUp = false;
};

// The sign-in sheet's content: Google, Apple, and e-mail with password, to sign in or create
// an account. Holds no account logic: every action is one intent of the model.
class SignInView : public QWidget {
    Q_OBJECT
public:
    explicit SignInView(AuthModel* model, QWidget* parent = nullptr);

    bool isRegistering() const { return m_registering; }
    void setRegistering(bool registering);
    QLineEdit* emailField() const { return m_email; }
    QLineEdit* passwordField() const { return m_password; }
    // The form can be sent: both fields hold text (as typed: spaces count) and nothing runs.
    bool canSubmit() const;
    // What the primary button does; Return in either field sends nothing.
    void submit();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void styleFields();

    AuthModel* m_model;
    QVBoxLayout* m_layout;
    QLineEdit* m_email;
    QLineEdit* m_password;
    QPointer<QAbstractButton> m_primary;
    bool m_registering = false;
};

} // namespace varnelle
