#include "features/account/AccountViews.h"

#include "core/text/ByteCountFormatting.h"
#include "core/text/Plurals.h"
#include "features/account/ActivityFilter.h"
#include "features/account/ActivityHistoryModel.h"
#include "features/account/AuthModel.h"
#include "ui/AppFont.h"
#include "ui/EmptyState.h"
#include "ui/GlassCard.h"
#include "ui/GlassChip.h"
#include "ui/TextFieldStyle.h"
#include "ui/ThemeColors.h"
#include "ui/ThemeHost.h"
#include "ui/ThemedButton.h"
#include "ui/ThemedText.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace varnelle {

namespace {

ThemedText::ColorRole role(QColor ThemeColors::*member)
{
    return [member](const ThemeColors& c) { return c.*member; };
}

void clear(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Hidden at once: deletion waits for the event loop, painting may not.
            widget->hide();
            widget->deleteLater();
        } else if (QLayout* inner = item->layout())
            clear(inner);
        delete item;
    }
}

QWidget* row(QWidget* parent, std::initializer_list<QWidget*> children, int spacing = 8)
{
    auto* widget = new QWidget(parent);
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* child : children) {
        if (child)
            layout->addWidget(child);
        else
            layout->addStretch(1);
    }
    return widget;
}

} // namespace

// --- Account button ---

AccountButton::AccountButton(AuthModel* model, QWidget* parent)
    : QWidget(parent), m_model(model), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(8, 0, 8, 4);
    connect(m_model, &AuthModel::changed, this, &AccountButton::rebuild);
    connect(m_model, &AuthModel::userChanged, this, &AccountButton::rebuild);
    rebuild();
}

QString AccountButton::title(const AuthModel& model)
{
    const auto& user = model.currentUser();
    if (user && user->displayName)
        return QString::fromStdString(*user->displayName);
    if (user && user->email)
        return QString::fromStdString(*user->email);
    return QStringLiteral("Signed in");
}

QString AccountButton::accessibleTitle(const AuthModel& model)
{
    const auto& user = model.currentUser();
    if (user && user->email)
        return "Account: " + QString::fromStdString(*user->email);
    if (user && user->displayName)
        return "Account: " + QString::fromStdString(*user->displayName);
    return QStringLiteral("Account: signed in");
}

std::optional<QString> AccountButton::alertMessage(const AuthModel& model)
{
    if (!model.errorMessage() || model.isPresentingSignIn() ||
        model.errorSource() != AuthModel::ErrorSource::account)
        return std::nullopt;
    return model.errorMessage();
}

void AccountButton::confirmDelete()
{
    m_model->deleteAccount();
}

void AccountButton::rebuild()
{
    clear(m_layout);
    if (!m_model->isSignedIn()) {
        auto* button =
            new ThemedButton(QStringLiteral("Sign in to sync"), ButtonStyle::secondary, this);
        button->setAccessibleName(QStringLiteral("Sign in to sync your activity"));
        connect(button, &QAbstractButton::clicked, m_model, &AuthModel::presentSignIn);
        m_layout->addWidget(button);
    } else {
        auto* lines = new QWidget(this);
        auto* column = new QVBoxLayout(lines);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new ThemedText(title(*m_model), AppFont::body(), role(&ThemeColors::fg),
                                         lines, ThemedText::Wrap::singleLine));
        column->addWidget(new ThemedText(QStringLiteral("Syncing activity"), AppFont::caption(),
                                         role(&ThemeColors::muted), lines,
                                         ThemedText::Wrap::singleLine));
        auto* more = new ThemedButton(QStringLiteral("Account"), ButtonStyle::ghost, this);
        more->setAccessibleName(accessibleTitle(*m_model));
        auto* menu = new QMenu(more);
        menu->addAction(QStringLiteral("Sign out"), m_model, &AuthModel::signOut);
        menu->addAction(QStringLiteral("Delete Account…"), this, [this] {
            QMessageBox box(
                QMessageBox::Warning, QStringLiteral("Delete your Varnelle account?"),
                QStringLiteral("This permanently deletes your account and sign-in — it "
                               "can't be undone. Your local device data isn't affected."),
                QMessageBox::NoButton, this);
            QPushButton* remove =
                box.addButton(QStringLiteral("Delete Account"), QMessageBox::DestructiveRole);
            box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
            box.exec();
            if (box.clickedButton() == remove)
                confirmDelete();
        });
        connect(more, &QAbstractButton::clicked, more,
                [more, menu] { menu->popup(more->mapToGlobal(QPoint(0, more->height()))); });
        m_layout->addWidget(
            row(this, {new SymbolView("person.crop.circle.fill", 20, role(&ThemeColors::accentText),
                                      this, {24, 24}),
                       lines, nullptr, more}));
    }
    if (!m_alertUp && alertMessage(*m_model))
        QMetaObject::invokeMethod(this, &AccountButton::showAlert, Qt::QueuedConnection);
}

void AccountButton::showAlert()
{
    const std::optional<QString> message = alertMessage(*m_model);
    if (!message || m_alertUp)
        return;
    m_alertUp = true;
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Couldn't delete account"),
                                *message, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this] {
        m_alertUp = false;
        m_model->setErrorMessage(std::nullopt);
    });
    box->open();
}

// --- Sign-in sheet ---

SignInView::SignInView(AuthModel* model, QWidget* parent)
    : QWidget(parent), m_model(model), m_layout(new QVBoxLayout(this)),
      m_email(new QLineEdit(this)), m_password(new QLineEdit(this))
{
    m_layout->setContentsMargins(24, 24, 24, 24);
    m_layout->setSpacing(16);
    setMaximumWidth(460 + 48);
    m_email->setPlaceholderText(QStringLiteral("Email"));
    m_password->setPlaceholderText(QStringLiteral("Password"));
    m_password->setEchoMode(QLineEdit::Password);
    connect(m_password, &QLineEdit::returnPressed, this, &SignInView::submit);
    connect(m_model, &AuthModel::changed, this, &SignInView::rebuild);
    rebuild();
}

void SignInView::setRegistering(bool registering)
{
    m_registering = registering;
    m_model->setErrorMessage(std::nullopt);
    rebuild();
}

void SignInView::submit()
{
    if (m_model->isWorking())
        return;
    if (m_registering)
        m_model->registerAccount(m_email->text().trimmed(), m_password->text());
    else
        m_model->signIn(m_email->text().trimmed(), m_password->text());
}

void SignInView::showEvent(QShowEvent* event)
{
    styleFields();
    QWidget::showEvent(event);
}

void SignInView::styleFields()
{
    // The fields take the window's palette, which is known once the sheet has its place.
    const QString style =
        textFieldStyleSheet(ThemeHost::colorsFor(this), QStringLiteral("6px 10px"));
    m_email->setStyleSheet(style);
    m_password->setStyleSheet(style);
}

void SignInView::rebuild()
{
    // The two fields survive a rebuild so typing is never lost.
    m_layout->removeWidget(m_email);
    m_layout->removeWidget(m_password);
    clear(m_layout);
    const bool working = m_model->isWorking();

    auto* close = new ThemedButton(QStringLiteral("Close"), ButtonStyle::ghost, this);
    close->setAccessibleName(QStringLiteral("Close"));
    connect(close, &QAbstractButton::clicked, this,
            [this] { m_model->setPresentingSignIn(false); });
    m_layout->addWidget(
        row(this, {new SymbolView("sparkles", 22, role(&ThemeColors::accentText), this, {28, 28}),
                   new ThemedText(QStringLiteral("Sign in to Varnelle"), AppFont::title(),
                                  role(&ThemeColors::fg), this, ThemedText::Wrap::singleLine),
                   nullptr, close}));
    m_layout->addWidget(new ThemedText(
        QStringLiteral(
            "Sign in to sync your scans and cleanups across all your devices. You can keep "
            "using Varnelle without an account — sign-in only enables cross-device history."),
        AppFont::body(), role(&ThemeColors::muted), this));

    if (m_model->errorMessage()) {
        auto* banner = new GlassCard(10, 12, this);
        banner->contentLayout()->addWidget(
            row(banner, {new SymbolView("exclamationmark.triangle.fill", 14,
                                        role(&ThemeColors::warn), banner, {18, 18}),
                         new ThemedText(*m_model->errorMessage(), AppFont::body(),
                                        role(&ThemeColors::fg), banner)}));
        m_layout->addWidget(banner);
    }

    auto* google =
        new ThemedButton(QStringLiteral("Continue with Google"), ButtonStyle::secondary, this);
    auto* apple =
        new ThemedButton(QStringLiteral("Continue with Apple"), ButtonStyle::secondary, this);
    google->setEnabled(!working);
    apple->setEnabled(!working);
    connect(google, &QAbstractButton::clicked, m_model, &AuthModel::signInWithGoogle);
    connect(apple, &QAbstractButton::clicked, m_model, &AuthModel::signInWithApple);
    m_layout->addWidget(google);
    m_layout->addWidget(apple);
    if (working) {
        auto* cancel = new ThemedButton(QStringLiteral("Cancel"), ButtonStyle::ghost, this);
        connect(cancel, &QAbstractButton::clicked, m_model, &AuthModel::cancelSignIn);
        m_layout->addWidget(
            row(this, {nullptr, new BusyIndicator(role(&ThemeColors::accentText), this), cancel,
                       nullptr}));
    }
    m_layout->addWidget(new ThemedText(QStringLiteral("or email"), AppFont::caption(),
                                       role(&ThemeColors::faint), this,
                                       ThemedText::Wrap::singleLine, Qt::AlignHCenter));
    m_layout->addWidget(new ThemedText(
        m_registering ? QStringLiteral("Create an account") : QStringLiteral("Email sign-in"),
        AppFont::heading(), role(&ThemeColors::fg), this, ThemedText::Wrap::singleLine));
    m_email->setEnabled(!working);
    m_password->setEnabled(!working);
    m_layout->addWidget(m_email);
    m_layout->addWidget(m_password);
    auto* primary = new ThemedButton(m_registering ? QStringLiteral("Create account")
                                                   : QStringLiteral("Sign in"),
                                     ButtonStyle::primary, this);
    primary->setEnabled(!working);
    connect(primary, &QAbstractButton::clicked, this, &SignInView::submit);
    auto* mode = new ThemedButton(m_registering ? QStringLiteral("I already have an account")
                                                : QStringLiteral("Create a new account"),
                                  ButtonStyle::ghost, this);
    mode->setEnabled(!working);
    connect(mode, &QAbstractButton::clicked, this, [this] { setRegistering(!m_registering); });
    m_layout->addWidget(row(this, {primary, nullptr, mode}));
    m_layout->addStretch(1);
}

// --- Activity history ---

ActivityHistoryView::ActivityHistoryView(ActivityHistoryModel* model, QWidget* parent)
    : QWidget(parent), m_model(model), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(24, 24, 24, 24);
    m_layout->setSpacing(16);
    connect(m_model, &ActivityHistoryModel::changed, this, &ActivityHistoryView::rebuild);
    rebuild();
}

void ActivityHistoryView::rebuild()
{
    clear(m_layout);
    using Phase = ActivityHistoryModel::Phase;
    const Phase phase = m_model->phase();
    ThemedButton* refresh = nullptr;
    if (phase != Phase::signedOut) {
        refresh = new ThemedButton(QStringLiteral("Refresh"), ButtonStyle::secondary, this);
        connect(refresh, &QAbstractButton::clicked, m_model, &ActivityHistoryModel::load);
    }
    m_layout->addWidget(
        row(this, {new ThemedText(QStringLiteral("Activity"), AppFont::title(),
                                  role(&ThemeColors::fg), this, ThemedText::Wrap::singleLine),
                   nullptr, refresh}));

    auto* card = new GlassCard(12, 16, this);
    switch (phase) {
    case Phase::loading:
        card->addContent(row(
            card, {new BusyIndicator(role(&ThemeColors::accentText), card),
                   new ThemedText(QStringLiteral("Loading your history…"), AppFont::body(),
                                  role(&ThemeColors::muted), card, ThemedText::Wrap::singleLine),
                   nullptr}));
        break;
    case Phase::signedOut: {
        card->contentLayout()->addWidget(new EmptyState(
            {EmptyStateContent::Kind::info, QStringLiteral("Sign in to see your history"),
             QStringLiteral(
                 "Your scans and cleanups sync across all your devices once you sign in. "
                 "Varnelle works fully without an account — this only enables cross-device "
                 "history."),
             std::string("person.crop.circle.badge.plus")},
            card));
        auto* signIn =
            new ThemedButton(QStringLiteral("Sign in to sync"), ButtonStyle::primary, card);
        connect(signIn, &QAbstractButton::clicked, m_model, &ActivityHistoryModel::signIn);
        card->contentLayout()->addWidget(row(card, {nullptr, signIn, nullptr}));
        break;
    }
    case Phase::empty:
        card->contentLayout()->addWidget(
            new EmptyState({EmptyStateContent::Kind::info, QStringLiteral("No activity yet"),
                            QStringLiteral("Scans and cleanups you run on any of your "
                                           "devices appear here."),
                            std::string("clock.arrow.circlepath")},
                           card));
        break;
    case Phase::error: {
        card->contentLayout()->addWidget(
            new EmptyState({EmptyStateContent::Kind::info, QStringLiteral("Couldn’t load history"),
                            m_model->errorText(), std::string("exclamationmark.triangle")},
                           card));
        auto* again = new ThemedButton(QStringLiteral("Try again"), ButtonStyle::secondary, card);
        again->setFixedWidth(160);
        connect(again, &QAbstractButton::clicked, m_model, &ActivityHistoryModel::load);
        card->contentLayout()->addWidget(row(card, {nullptr, again, nullptr}));
        break;
    }
    case Phase::loaded: {
        auto* chips = new QWidget(this);
        auto* chipRow = new QHBoxLayout(chips);
        chipRow->setContentsMargins(0, 0, 0, 0);
        chipRow->setSpacing(8);
        for (const AdvancedFilter& option : m_model->filterOptions()) {
            const QString id = option.id;
            chipRow->addWidget(new GlassChip(
                option.chipTitle(), std::nullopt, m_model->filter() == id,
                [this, id] { m_model->setFilter(id); }, chips));
        }
        chipRow->addStretch(1);
        m_layout->addWidget(chips);

        card->addContent(new ThemedText(QStringLiteral("HISTORY"), AppFont::eyebrow(),
                                        role(&ThemeColors::faint), card,
                                        ThemedText::Wrap::singleLine));
        const std::vector<ActivityEvent> shown = m_model->filteredEvents();
        if (shown.empty())
            card->addContent(
                new ThemedText(QStringLiteral("No runs of that kind are recorded yet."),
                               AppFont::body(), role(&ThemeColors::muted), card));
        const Date now = std::chrono::system_clock::now();
        for (const ActivityEvent& event : shown) {
            auto* text = new QWidget(card);
            auto* column = new QVBoxLayout(text);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(1);
            column->addWidget(new ThemedText(QString::fromStdString(Plurals::tidy(event.summary)),
                                             AppFont::body(), role(&ThemeColors::fg), text,
                                             ThemedText::Wrap::singleLine));
            column->addWidget(new ThemedText(ActivityFilter::sectionLine(event), AppFont::caption(),
                                             role(&ThemeColors::muted), text,
                                             ThemedText::Wrap::singleLine));
            auto* figures = new QWidget(card);
            auto* figureColumn = new QVBoxLayout(figures);
            figureColumn->setContentsMargins(0, 0, 0, 0);
            figureColumn->setSpacing(1);
            if (event.reclaimedBytes >= 1)
                figureColumn->addWidget(
                    new ThemedText(QString::fromStdString(formattedBytes(event.reclaimedBytes)),
                                   AppFont::mono(), role(&ThemeColors::success), figures,
                                   ThemedText::Wrap::singleLine, Qt::AlignRight));
            figureColumn->addWidget(new ThemedText(
                ActivityFilter::relativeTime(event.at, now), AppFont::caption(),
                role(&ThemeColors::faint), figures, ThemedText::Wrap::singleLine, Qt::AlignRight));
            auto* line = row(card,
                             {new SymbolView(std::string(event.typeSymbolName()), 16,
                                             role(&ThemeColors::accentText), card, {32, 32}),
                              text, nullptr, figures},
                             12);
            line->setAccessibleName(
                QString::fromUtf8(event.typeLabel().data(), qsizetype(event.typeLabel().size())));
            line->layout()->setContentsMargins(0, 4, 0, 4);
            card->contentLayout()->addWidget(line);
        }
        break;
    }
    }
    m_layout->addWidget(card);
    m_layout->addStretch(1);
}

} // namespace varnelle
