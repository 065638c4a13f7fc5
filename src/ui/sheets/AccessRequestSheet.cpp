/*
 * Asks the user for folder access, in a dialog or on a card within a screen. The sheet decides
 * nothing itself: it displays the grants, note and working state it is handed and reports clicks
 * through callbacks. The host joins it to an AccessRequestFlow: each change of the flow runs sync,
 * which creates, refreshes, opens or closes the dialog, while the sheet's clicks go back to the
 * flow and cause the next change. The card for a screen's own page works without a flow and only
 * passes its click on.
 */
#include "ui/sheets/AccessRequestSheet.h"

#include "core/text/QtStrings.h"
#include "ui/controls/ThemedButton.h"
#include "ui/sheets/AccessRequestFlow.h"
#include "ui/sheets/SheetDialog.h"
#include "ui/surfaces/GlassCard.h"
#include "ui/surfaces/SymbolCatalog.h"

#include "ui/text/ThemedText.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/ColorRoles.h"
#include "ui/surfaces/SymbolView.h"
#include "ui/controls/BusyIndicator.h"

#include "core/access/SectionAccess.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace varnelle {

namespace {

using namespace ColorRoles;

// One such grant is enough to switch the whole sheet to the system settings wording, whatever else
// is in the list; an empty list gives false.
bool asksForFullDiskAccess(const std::vector<AccessGrant>& grants)
{
    return std::any_of(grants.begin(), grants.end(),
                       [](const AccessGrant& g) { return opensSystemSettings(g.scope); });
}

// The sheet's badge: a soft accent disc with the folder-question symbol.
class PermissionBadge : public ThemedWidget {
public:
    explicit PermissionBadge(QWidget* parent) : ThemedWidget(parent) { setFixedSize(64, 64); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colors().accentSoft);
        p.drawEllipse(QRectF(0, 0, 64, 64));
        // The 28 pixel symbol is centred in the 64 pixel disc: (64 - 28) / 2 = 18.
        SymbolCatalog::paint(p, QRectF(18, 18, 28, 28), "folder.badge.questionmark",
                             colors().accent);
    }
};

// A glass card whose content takes the card's full width.
GlassCard* fullWidthCard(double radius, double padding, QWidget* parent)
{
    auto* card = new GlassCard(radius, padding, parent);
    card->contentLayout()->setAlignment(Qt::Alignment());
    return card;
}

// Returns a plain widget that has a vertical layout without margins. Callers fill it through
// layout(), and the constructor below relies on that layout being a QVBoxLayout when it casts it.
QWidget* textStack(QWidget* parent, int spacing)
{
    auto* w = new QWidget(parent);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return w;
}

} // namespace

// Builds the parts that stay for the sheet's whole life. What depends on the state, namely the
// card, the note and the texts of the instruction and primary button, is left to rebuild, which
// runs last because it needs these widgets in place.
AccessRequestSheet::AccessRequestSheet(std::vector<AccessGrant> grants, bool isWorking,
                                       std::optional<std::string> note,
                                       std::function<void()> onAllow, std::function<void()> onSkip,
                                       QWidget* parent, AnimationDriver* driver)
    : ThemedWidget(parent), m_grants(std::move(grants)), m_working(isWorking),
      m_note(std::move(note))
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(24, 24, 24, 24);
    m_layout->setSpacing(16);

    auto* header = textStack(this, 8);
    header->layout()->addWidget(new PermissionBadge(header));
    header->layout()->addWidget(new ThemedText(QStringLiteral("Varnelle needs your permission"),
                                               AppFont::title(), fg, header));
    header->layout()->addWidget(new ThemedText(
        QStringLiteral(
            "The sandbox keeps apps out of your folders until you say otherwise. Say yes "
            "once and Varnelle can actually find what's taking up your space."),
        AppFont::body(), muted, header));
    m_layout->addWidget(header);

    m_instruction = new ThemedText(QString(), AppFont::caption(), faint, this);

    auto* buttons = textStack(this, 8);
    static_cast<QVBoxLayout*>(buttons->layout())->setAlignment(Qt::AlignHCenter);
    m_primary = new ThemedButton(QString(), ButtonStyle::primary, buttons, driver);
    m_skip = new ThemedButton(QStringLiteral("Not now"), ButtonStyle::ghost, buttons, driver);
    buttons->layout()->addWidget(m_primary);
    buttons->layout()->addWidget(m_skip);
    buttons->layout()->setAlignment(m_skip, Qt::AlignHCenter);
    // The indicator is a child of the button but in no layout, so its position is set by hand in
    // centreBusy. It has to exist before the event filter is installed, since a resize of the
    // button makes the filter move it.
    m_busy = new BusyIndicator([](const ThemeColors& c) { return c.onAccent; }, m_primary, driver);
    m_primary->installEventFilter(this);
    connect(m_primary, &QAbstractButton::clicked, this, [onAllow] {
        if (onAllow)
            onAllow();
    });
    connect(m_skip, &QAbstractButton::clicked, this, [onSkip] {
        if (onSkip)
            onSkip();
    });

    m_layout->addWidget(m_instruction);
    m_layout->addWidget(buttons);
    rebuild();
}

// Takes the complete state and replaces the old one. The grant rows and the note are deleted and
// made anew, so no pointer to them may be kept across this call.
void AccessRequestSheet::setState(std::vector<AccessGrant> grants, bool isWorking,
                                  std::optional<std::string> note)
{
    m_grants = std::move(grants);
    m_working = isWorking;
    m_note = std::move(note);
    rebuild();
}

bool AccessRequestSheet::showsProgress() const
{
    // Asks for the indicator's own hidden flag, because isVisible would also be false whenever the
    // sheet itself isn't on screen.
    return !m_busy->isHidden();
}

QString AccessRequestSheet::instructions(const std::vector<AccessGrant>& grants)
{
    // Tested first because it outranks the count: even a single grant of this kind needs the
    // settings text, not the one about choosing a folder.
    if (asksForFullDiskAccess(grants))
        return QStringLiteral("Give Varnelle “All system files” in Flatseal (Filesystem), "
                              "then quit and reopen Varnelle. The sandbox only applies it on the "
                              "next launch.");
    if (grants.size() == 1)
        return QStringLiteral("Click Allow, then choose that folder when your desktop asks.");
    return QStringLiteral(
               "Click Allow, then choose each folder when your desktop asks. You'll be asked ") +
           QString::number(grants.size()) + QStringLiteral(" times.");
}

QString AccessRequestSheet::primaryTitle(const std::vector<AccessGrant>& grants)
{
    // Uses the same test as the instructions, so the button's title and the text above it can't
    // disagree.
    return asksForFullDiskAccess(grants) ? QStringLiteral("Check Again") : QStringLiteral("Allow");
}

void AccessRequestSheet::rebuild()
{
    // The grant list and the note come and go with the flow's state; the rest stays.
    delete m_card;
    m_card = fullWidthCard(12, 12, this);
    for (const AccessGrant& grant : m_grants) {
        auto* row = new QWidget(m_card);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(8);
        rowLayout->setAlignment(Qt::AlignTop);
        rowLayout->addWidget(new SymbolView("folder.fill", 14, accentText, row, QSize(18, 16)), 0,
                             Qt::AlignTop);
        auto* lines = textStack(row, 1);
        lines->layout()->addWidget(new ThemedText(qs(grant.title), AppFont::subhead(), fg, lines));
        lines->layout()->addWidget(
            new ThemedText(qs(grant.benefit), AppFont::caption(), muted, lines));
        rowLayout->addWidget(lines, 1);
        // Lets a row be looked up by the id of its grant.
        row->setObjectName(qs(grant.id()));
        m_card->contentLayout()->addWidget(row);
    }
    m_card->contentLayout()->setSpacing(8);
    // The constructor leaves the header, instruction and buttons in the layout. Index 1 puts the
    // card right after the header, and the old card has to be gone by then, as it is once deleted.
    m_layout->insertWidget(1, m_card);
    m_card->show(); // a child added to a shown sheet stays hidden (and unmeasured) otherwise

    m_instruction->setText(instructions(m_grants));

    delete m_noteRow;
    // The note may be absent this time, and the pointer would then still refer to the deleted row
    // when the next rebuild deletes it again. The card needs no reset because a new one is always
    // assigned.
    m_noteRow = nullptr;
    if (m_note) {
        m_noteRow = new QWidget(this);
        auto* noteLayout = new QHBoxLayout(m_noteRow);
        noteLayout->setContentsMargins(0, 0, 0, 0);
        noteLayout->setSpacing(8);
        noteLayout->addWidget(
            new SymbolView(
                "info.circle.fill", 13, [](const ThemeColors& c) { return c.warn; }, m_noteRow),
            0, Qt::AlignTop);
        noteLayout->addWidget(new ThemedText(qs(*m_note), AppFont::caption(), fg, m_noteRow), 1);
        // With the card back in, the order is header 0, card 1, instruction 2, buttons 3, so index
        // 3 puts the note between the instruction and the buttons. Inserting it before the card
        // would misplace it.
        m_layout->insertWidget(3, m_noteRow);
        m_noteRow->show();
    }

    // The title is emptied while working to make room for the indicator drawn over the button; the
    // accessible name then says what the blank button is doing.
    m_primary->setText(m_working ? QString() : primaryTitle(m_grants));
    m_primary->setAccessibleName(m_working ? QStringLiteral("Working") : primaryTitle(m_grants));
    m_primary->setEnabled(!m_working);
    // The flow's skip doesn't check for a round in progress, so "Not now" has to be disabled here
    // until the round ends.
    m_skip->setEnabled(!m_working);
    m_busy->setVisible(m_working);
    centreBusy();
    updateGeometry();
}

void AccessRequestSheet::centreBusy()
{
    // Relative to the button, its parent: a 16 wide indicator in a 200 wide button goes to x = 92.
    m_busy->move((m_primary->width() - m_busy->width()) / 2,
                 (m_primary->height() - m_busy->height()) / 2);
}

// The button already has its new size when the resize event arrives, so centring here uses current
// numbers. The event is only observed and still reaches the button.
bool AccessRequestSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_primary && event->type() == QEvent::Resize)
        centreBusy();
    return ThemedWidget::eventFilter(watched, event);
}

AccessNeededCard::AccessNeededCard(Section section, const std::vector<AccessGrant>& missing,
                                   std::function<void()> onAllow, QWidget* parent,
                                   AnimationDriver* driver)
    : ThemedWidget(parent)
{
    // The title, message and button text are worked out once from the grants passed in; a later
    // change in the grants doesn't alter them.
    const SectionAccess::Prompt prompt = SectionAccess::prompt(section, missing);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = fullWidthCard(12, 16, this);
    outer->addWidget(card);

    auto* stack = textStack(card, 12);
    stack->layout()->setContentsMargins(0, 16, 0, 16);
    stack->layout()->addWidget(new SymbolView("folder.badge.questionmark", 40, accentText, stack));
    // Item 0 is the symbol, the only thing added so far; putting something ahead of it would
    // centre the wrong widget.
    stack->layout()->setAlignment(stack->layout()->itemAt(0)->widget(), Qt::AlignHCenter);
    auto* title = new ThemedText(qs(prompt.title), AppFont::heading(), fg, stack,
                                 ThemedText::Wrap::wrap, Qt::AlignHCenter);
    auto* message = new ThemedText(qs(prompt.message), AppFont::body(), muted, stack,
                                   ThemedText::Wrap::wrap, Qt::AlignHCenter);
    message->setMaximumTextWidth(420);
    stack->layout()->addWidget(title);
    stack->layout()->addWidget(message);
    m_button = new ThemedButton(qs(prompt.button), ButtonStyle::primary, stack, driver);
    m_button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // At least 160 wide: a text needing 120 gets 160, one needing 210 keeps 210.
    m_button->setFixedWidth(std::max(m_button->sizeHint().width(), 160));
    stack->layout()->addItem(new QSpacerItem(0, 4));
    stack->layout()->addWidget(m_button);
    stack->layout()->setAlignment(m_button, Qt::AlignHCenter);
    connect(m_button, &QAbstractButton::clicked, this, [onAllow] {
        if (onAllow)
            onAllow();
    });
    // Equal stretches above and below keep the stack in the vertical middle while the card grows
    // with the page.
    card->contentLayout()->addStretch();
    card->contentLayout()->addWidget(stack);
    card->contentLayout()->addStretch();
}

AccessRequestSheetHost::AccessRequestSheetHost(QWidget* screen, AccessRequestFlow* flow,
                                               std::optional<Section> section,
                                               ProviderSource provider, AnimationDriver* driver)
    : QObject(screen), m_screen(screen), m_flow(flow), m_section(section),
      m_provider(std::move(provider)), m_driver(driver)
{
    connect(flow, &AccessRequestFlow::changed, this, &AccessRequestSheetHost::sync);
    // The flow may already be presented when the host is made, and no signal would come to tell of
    // it.
    sync();
}

AccessRequestSheetHost::~AccessRequestSheetHost()
{
    // The dialog is created with the screen, not with the host, so the host removes it itself.
    delete m_dialog;
}

// Runs on every change of the flow, so it has to work from any state: not presented closes a
// visible dialog, presented creates it the first time or refreshes it after that. Closing keeps
// the dialog for the next presentation.
void AccessRequestSheetHost::sync()
{
    if (!m_flow->isPresented()) {
        if (m_dialog && m_dialog->isVisible())
            m_dialog->closeQuietly();
        return;
    }
    if (!m_dialog) {
        m_dialog = new SheetDialog(m_screen, 460, m_driver);
        m_dialog->setWindowTitle(QStringLiteral("Varnelle needs your permission"));
        // The callbacks hold guarded pointers and copies instead of the host, because a click's
        // work is queued and can run after the host has gone.
        const QPointer<AccessRequestFlow> flow(m_flow);
        const QPointer<QWidget> screen(m_screen);
        const std::optional<Section> section = m_section;
        const ProviderSource provider = m_provider;
        // The click only queues the request, so the button's handler returns before a folder
        // chooser opens; the queued call is dropped if the flow (its screen) is gone by then.
        // The chooser belongs to the screen, so it closes when the screen goes.
        auto onAllow = [flow, screen, section, provider] {
            QTimer::singleShot(0, flow, [flow, screen, section, provider] {
                // The provider is fetched at this moment rather than when the dialog was built. A
                // null one is harmless, as allow returns at once without it.
                if (flow)
                    flow->allow(provider ? provider() : nullptr, section, screen);
            });
        };
        auto onSkip = [flow] {
            if (flow)
                flow->skip();
        };
        m_sheet = new AccessRequestSheet(m_flow->missing(), m_flow->isWorking(), m_flow->note(),
                                         onAllow, onSkip, m_dialog, m_driver);
        m_dialog->contentLayout()->addWidget(m_sheet);
        // While a round is running the dialog may not be dismissed, for the same reason "Not now"
        // is disabled; if the flow has gone, nothing holds it open.
        m_dialog->setCanDismiss([flow] { return !flow || !flow->isWorking(); });
        // Escape or the close button counts as "Not now".
        connect(m_dialog, &QDialog::rejected, m_flow, [flow] {
            // The flow clears its presented state before it signals a change, so a dialog closed
            // by sync can't count as a refusal; only one closed while still presented does.
            if (flow && flow->isPresented())
                flow->skip();
        });
    } else {
        // The callbacks from the first presentation stay valid, since they go through the flow,
        // which holds the current actions; only the displayed state needs replacing.
        m_sheet->setState(m_flow->missing(), m_flow->isWorking(), m_flow->note());
    }
    // Comes after the content has changed, because the grant rows and the note alter the height
    // needed.
    m_dialog->fitHeight();
    // Changes also arrive while the dialog is open, for example when working starts or ends, and
    // those must not open it again.
    if (!m_dialog->isVisible())
        m_dialog->open();
}

} // namespace varnelle
