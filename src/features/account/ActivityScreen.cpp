/*
 * Builds the activity page with a sign-in model of its own, and opens or closes a sign-in sheet as
 * that model's presenting flag changes.
 */
#include "features/account/ActivityScreen.h"

#include "features/account/AccountViews.h"
#include "features/account/ActivityHistoryModel.h"
#include "features/account/AuthModel.h"
#include "shell/AppEnvironment.h"
#include "ui/SheetDialog.h"

#include <QPointer>
#include <QVBoxLayout>

namespace varnelle {

QWidget* makeActivityScreen(AppEnvironment& env, QWidget* parent)
{
    auto* screen = new QWidget(parent);
    // The environment outlives its screens; the model only borrows the service.
    std::shared_ptr<AuthService> service(std::shared_ptr<void>(), env.authService());
    auto* auth = new AuthModel(env.authService() ? service : nullptr, screen);
    auto* history = new ActivityHistoryModel(env.activityStore(), auth, screen);
    auto* layout = new QVBoxLayout(screen);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ActivityHistoryView(history, screen));

    // Shared so that each call of the handler sees the same slot; the QPointer empties itself when
    // the closed dialog is deleted, which lets a later request open a new sheet.
    auto sheet = std::make_shared<QPointer<SheetDialog>>();
    QObject::connect(auth, &AuthModel::changed, screen, [auth, screen, sheet] {
        if (auth->isPresentingSignIn() && !*sheet) {
            auto* dialog = new SheetDialog(screen, 460);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->contentLayout()->addWidget(new SignInView(auth, dialog));
            dialog->fitHeight();
            // However the dialog ends, the flag is cleared; otherwise the next change would open
            // the sheet again.
            QObject::connect(dialog, &QDialog::finished, auth,
                             [auth] { auth->setPresentingSignIn(false); });
            *sheet = dialog;
            dialog->open();
        } else if (!auth->isPresentingSignIn() && *sheet) {
            (*sheet)->closeQuietly();
        }
    });
    // Last, so the view and the sheet handler are there for whatever changes these two calls
    // bring.
    auth->refreshCurrentUser();
    history->load();
    return screen;
}

} // namespace varnelle
