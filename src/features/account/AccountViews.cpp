#include "features/account/AccountViews.h"

#include "shell/AuthModel.h"
#include "ui/controls/BusyIndicator.h"
#include "ui/controls/GlassChip.h"
#include "ui/controls/ThemedButton.h"
#include "ui/layout/Layouting.h"
#include "ui/page/PageLifetime.h"
#include "ui/sheets/ConfirmationSheet.h"
#include "ui/sheets/SheetDialog.h"
#include "ui/surfaces/GlassCard.h"
#include "ui/surfaces/GlassSurface.h"
#include "ui/surfaces/SymbolCatalog.h"
#include "ui/surfaces/SymbolView.h"
#include "ui/text/OutsideText.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/FocusIndicator.h"
#include "ui/theme/PaintKit.h"
#include "ui/theme/TextFieldStyle.h"
#include "ui/theme/ThemeColors.h"
#include "ui/theme/ThemeHost.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace varnelle {

// --- Account button ---

AccountButton::AccountButton(AuthModel* model, QWidget* parent)
    : QWidget(parent), m_model(model), m_layout(new QVBoxLayout(this))
{
    // The sidebar gives the padding around it.
    m_layout->setContentsMargins(0, 0, 0, 0);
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
        model.errorSource() == AuthModel::ErrorSource::signIn)
        return std::nullopt;
    return model.errorMessage();
}

QString AccountButton::alertTitle(const AuthModel& model)
{
    return model.errorSource() == AuthModel::ErrorSource::signOut
               ? QStringLiteral("Couldn't sign out")
               : QStringLiteral("Couldn't delete account");
}

void AccountButton::confirmDelete()
{
    m_model->deleteAccount();
}

namespace {

// A painted button whose focus ring shows for keyboard focus only, like the design's buttons.
class RingButton : public QAbstractButton {
public:
    explicit RingButton(QWidget* parent) : QAbstractButton(parent)
    {
        FocusIndicator::markDrawsOwnRing(this);
    }

protected:
    bool showsRing() const { return hasFocus() && m_ring; }
    void focusInEvent(QFocusEvent* event) override
    {
        m_ring = focusRingReason(this, event->reason(), m_ring);
        QAbstractButton::focusInEvent(event);
    }

private:
    bool m_ring = false;
};

// The signed-out form: the glass pill with the symbol and "Sign in to sync", centred.
class SignInPill : public RingButton {
public:
    explicit SignInPill(QWidget* parent)
        : RingButton(parent), m_symbolAhead(SymbolCatalog::readAhead({std::string(kSymbol)}))
    {
        setText(QStringLiteral("Sign in to sync"));
        setAccessibleName(QStringLiteral("Sign in to sync your activity"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {200, 36}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeColors& c = themeColors(this);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        GlassSurface::paintPill(p, r, false, c, accessibility(this).reduceTransparency());
        const QFont font = AppFont::body();
        const QFontMetricsF fm(font);
        const double symbol = 16, gap = 8;
        const QString label = fm.elidedText(text(), Qt::ElideRight, r.width() - 24 - symbol - gap);
        const double width = symbol + gap + fm.horizontalAdvance(label);
        const double left = r.center().x() - width / 2;
        SymbolCatalog::paint(p, QRectF(left, r.center().y() - symbol / 2, symbol, symbol), kSymbol,
                             c.fg);
        PaintKit::drawTextLine(
            p, QPointF(left + symbol + gap, r.center().y() + (fm.ascent() - fm.descent()) / 2),
            label, font, c.fg);
        if (showsRing()) {
            p.setPen(QPen(c.accentRing, 2));
            p.setBrush(Qt::NoBrush);
            p.drawPath(PaintKit::continuousRoundedRect(r.adjusted(1, 1, -1, -1), r.height() / 2));
        }
    }

private:
    static constexpr std::string_view kSymbol = "person.crop.circle.badge.plus";
    SymbolsAhead m_symbolAhead; // its artwork, read while the window is built
};

// The signed-in form: the account's symbol and two lines, the whole row opening the menu.
class AccountMenuButton : public RingButton {
public:
    AccountMenuButton(QString title, QWidget* parent) : RingButton(parent)
    {
        setText(actionText(title)); // the account's name makes no shortcut
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAttribute(Qt::WA_Hover);
    }
    QSize sizeHint() const override
    {
        const double lines =
            QFontMetricsF(AppFont::body()).height() + QFontMetricsF(AppFont::caption()).height();
        return {200, int(std::ceil(lines)) + 8};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeColors& c = themeColors(this);
        const QRectF r(rect());
        if (underMouse() || isDown() || showsRing()) {
            p.setPen(showsRing() ? QPen(c.accentRing, 2) : Qt::NoPen);
            p.setBrush(PaintKit::withOpacity(c.fg, isDown() ? 0.1 : 0.05));
            p.drawPath(PaintKit::continuousRoundedRect(r.adjusted(1, 1, -1, -1), 8));
        }
        const double symbol = 22;
        const QRectF content = r.adjusted(8, 4, -8, -4);
        SymbolCatalog::paint(
            p, QRectF(content.left(), content.center().y() - symbol / 2, symbol, symbol),
            "person.crop.circle.fill", c.accentText);
        const double textLeft = content.left() + symbol + 8;
        const double width = content.right() - textLeft;
        const QFontMetricsF body(AppFont::body());
        const QFontMetricsF caption(AppFont::caption());
        const double top = content.center().y() - (body.height() + caption.height()) / 2;
        PaintKit::drawTextLine(p, QPointF(textLeft, top + body.ascent()),
                               body.elidedText(shownActionText(text()), Qt::ElideRight, width),
                               AppFont::body(), c.fg);
        PaintKit::drawTextLine(
            p, QPointF(textLeft, top + body.height() + caption.ascent()),
            caption.elidedText(QStringLiteral("Syncing activity"), Qt::ElideRight, width),
            AppFont::caption(), c.muted);
    }
};

} // namespace

void AccountButton::rebuild()
{
    // Every change of the account's state rebuilds the control (opening the sign-in sheet
    // does). The new control takes the keyboard from the old one before the old one goes, so
    // that focus never passes through a neighbour, and it shows at once, so that a closing
    // sheet finds it to give focus back to.
    std::vector<QWidget*> old;
    for (int i = 0; i < m_layout->count(); ++i)
        if (QWidget* w = m_layout->itemAt(i)->widget())
            old.push_back(w);
    QWidget* focused = QApplication::focusWidget();
    const bool hadFocus = focused && isAncestorOf(focused);
    const bool byKeyboard = hadFocus && FocusIndicator::hasKeyboardFocus(focused);
    if (!m_model->isSignedIn()) {
        auto* button = new SignInPill(this);
        connect(button, &QAbstractButton::clicked, m_model, &AuthModel::presentSignIn);
        m_layout->addWidget(button);
    } else {
        auto* more = new AccountMenuButton(title(*m_model), this);
        more->setAccessibleName(accessibleTitle(*m_model));
        auto* menu = new QMenu(more);
        menu->addAction(QStringLiteral("Sign out"), m_model, &AuthModel::signOut);
        // The question is asked without a nested event loop and belongs to this button, not
        // to the menu: a change of the account rebuilds the menu while the question is open.
        menu->addAction(QStringLiteral("Delete Account…"), this, [this] {
            QPointer<AccountButton> self(this);
            ConfirmationSheet::Content content;
            content.title = QStringLiteral("Delete your Varnelle account?");
            content.text =
                QStringLiteral("This permanently deletes your account and sign-in — it "
                               "can't be undone. Your local device data isn't affected.");
            content.buttons = {
                {QStringLiteral("Cancel"), ConfirmationSheet::Role::cancel, nullptr, {}},
                {QStringLiteral("Delete Account"),
                 ConfirmationSheet::Role::action,
                 [self] {
                     if (self)
                         self->confirmDelete();
                 },
                 {}},
            };
            auto* sheet = new ConfirmationSheet(this, std::move(content));
            sheet->setObjectName(QStringLiteral("account.deleteQuestion"));
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            sheet->open();
        });
        connect(more, &QAbstractButton::clicked, more,
                [more, menu] { menu->popup(more->mapToGlobal(QPoint(0, more->height()))); });
        m_layout->addWidget(more);
    }
    if (QWidget* fresh = m_layout->itemAt(m_layout->count() - 1)->widget()) {
        if (isVisible())
            fresh->show();
        if (hadFocus)
            fresh->setFocus(byKeyboard ? Qt::OtherFocusReason : Qt::MouseFocusReason);
    }
    for (QWidget* w : old)
        PageLifetime::retire(w); // the clicked one may be what asked
    if (!m_alertUp && alertMessage(*m_model))
        QMetaObject::invokeMethod(this, &AccountButton::showAlert, Qt::QueuedConnection);
}

void AccountButton::showAlert()
{
    const std::optional<QString> message = alertMessage(*m_model);
    if (!message || m_alertUp)
        return;
    m_alertUp = true;
    // The reason may come from the server: the sheet shows every text as plain text.
    auto* sheet = ConfirmationSheet::notice(this, alertTitle(*m_model), *message);
    sheet->setObjectName(QStringLiteral("account.alert"));
    connect(sheet, &QDialog::finished, this, [this] {
        m_alertUp = false;
        m_model->setErrorMessage(std::nullopt);
    });
    sheet->open();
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
    for (QLineEdit* field : {m_email, m_password})
        connect(field, &QLineEdit::textChanged, this, [this] {
            if (m_primary)
                m_primary->setEnabled(canSubmit());
        });
    connect(m_model, &AuthModel::changed, this, &SignInView::rebuild);
    rebuild();
}

void SignInView::setRegistering(bool registering)
{
    m_registering = registering;
    m_model->setErrorMessage(std::nullopt);
    rebuild();
}

bool SignInView::canSubmit() const
{
    return !m_email->text().isEmpty() && !m_password->text().isEmpty() && !m_model->isWorking() &&
           m_model->signInMethods().email;
}

void SignInView::submit()
{
    if (!canSubmit())
        return;
    // Both strings go exactly as typed: the service judges the address and the password.
    if (m_registering)
        m_model->registerAccount(m_email->text(), m_password->text());
    else
        m_model->signIn(m_email->text(), m_password->text());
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
    PageLifetime::clearLater(m_layout);
    const bool working = m_model->isWorking();

    auto* close = new ThemedButton(QStringLiteral("Close"), ButtonStyle::ghost, this);
    close->setAccessibleName(QStringLiteral("Close"));
    connect(close, &QAbstractButton::clicked, this,
            [this] { m_model->setPresentingSignIn(false); });
    m_layout->addWidget(
        Layouting::Row{new SymbolView("sparkles", 22, &ThemeColors::accentText, this, {28, 28}),
                       new ThemedText(QStringLiteral("Sign in to Varnelle"), AppFont::title(),
                                      &ThemeColors::fg, this, ThemedText::Wrap::singleLine),
                       Layouting::Stretch{}, close}
            .spacing(8)
            .emerge(this));
    m_layout->addWidget(new ThemedText(
        QStringLiteral(
            "Sign in to sync your scans and cleanups across all your devices. You can keep "
            "using Varnelle without an account — sign-in only enables cross-device history."),
        AppFont::body(), &ThemeColors::muted, this));

    // What cannot work here is said before anyone clicks, and its buttons stay disabled; a
    // failure after a click then never pushes the buttons down under the pointer.
    const AuthService::SignInMethods methods = m_model->signInMethods();
    std::optional<QString> notice = m_model->errorMessage();
    if (!notice && methods.note)
        notice = QString::fromStdString(*methods.note);
    if (notice) {
        auto* banner = new GlassCard(10, 12, this);
        // A nested layout, not a row widget, so the message's wrapped height reaches the sheet.
        auto* line = new QHBoxLayout;
        line->setSpacing(12);
        line->addWidget(new SymbolView("exclamationmark.triangle.fill", 14, &ThemeColors::warn,
                                       banner, {18, 18}),
                        0, Qt::AlignTop);
        auto* message = new ThemedText(*notice, AppFont::body(), &ThemeColors::fg, banner);
        message->setObjectName(QStringLiteral("signIn.error"));
        line->addWidget(message, 1);
        banner->contentLayout()->setAlignment(Qt::Alignment());
        banner->contentLayout()->addLayout(line);
        m_layout->addWidget(banner);
    }

    auto* google =
        new ThemedButton(QStringLiteral("Continue with Google"), ButtonStyle::secondary, this);
    auto* apple = new ThemedButton(
        methods.apple ? QStringLiteral("Continue with Apple")
                      : QStringLiteral("Sign in with Apple isn't available on Linux"),
        ButtonStyle::secondary, this);
    google->setEnabled(!working && methods.google);
    apple->setEnabled(!working && methods.apple);
    connect(google, &QAbstractButton::clicked, m_model, &AuthModel::signInWithGoogle);
    connect(apple, &QAbstractButton::clicked, m_model, &AuthModel::signInWithApple);
    m_layout->addWidget(google);
    m_layout->addWidget(apple);
    if (working) {
        auto* cancel = new ThemedButton(QStringLiteral("Cancel"), ButtonStyle::ghost, this);
        connect(cancel, &QAbstractButton::clicked, m_model, &AuthModel::cancelSignIn);
        m_layout->addWidget(Layouting::Row{Layouting::Stretch{},
                                           new BusyIndicator(&ThemeColors::accentText, this),
                                           cancel, Layouting::Stretch{}}
                                .spacing(8)
                                .emerge(this));
    }
    m_layout->addWidget(new ThemedText(QStringLiteral("or email"), AppFont::caption(),
                                       &ThemeColors::faint, this, ThemedText::Wrap::singleLine,
                                       Qt::AlignHCenter));
    m_layout->addWidget(new ThemedText(
        m_registering ? QStringLiteral("Create an account") : QStringLiteral("Email sign-in"),
        AppFont::heading(), &ThemeColors::fg, this, ThemedText::Wrap::singleLine));
    m_email->setEnabled(!working && methods.email);
    m_password->setEnabled(!working && methods.email);
    m_layout->addWidget(m_email);
    m_layout->addWidget(m_password);
    auto* primary = new ThemedButton(m_registering ? QStringLiteral("Create account")
                                                   : QStringLiteral("Sign in"),
                                     ButtonStyle::primary, this);
    primary->setEnabled(canSubmit());
    m_primary = primary;
    connect(primary, &QAbstractButton::clicked, this, &SignInView::submit);
    auto* mode = new ThemedButton(m_registering ? QStringLiteral("I already have an account")
                                                : QStringLiteral("Create a new account"),
                                  ButtonStyle::ghost, this);
    mode->setEnabled(!working && methods.email);
    connect(mode, &QAbstractButton::clicked, this, [this] { setRegistering(!m_registering); });
    m_layout->addWidget(
        Layouting::Row{primary, Layouting::Stretch{}, mode}.spacing(8).emerge(this));
    m_layout->addStretch(1);
    // A banner or the busy line changes the height: the sheet around it follows.
    QTimer::singleShot(0, this, [this] {
        if (auto* sheet = qobject_cast<SheetDialog*>(window()))
            sheet->fitHeight();
    });
}

} // namespace varnelle
