#include "shell/OnboardingView.h"

#include "core/text/QtStrings.h"
#include "platform/PowerSupply.h"
#include "ui/accessibility/AccessibleElement.h"
#include "ui/accessibility/ReaderAnnouncement.h"
#include "ui/controls/ThemedButton.h"
#include "ui/surfaces/AuroraBackground.h"
#include "ui/surfaces/SymbolCatalog.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/AppFont.h"

#include <QAction>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace varnelle {

const std::array<OnboardingView::Page, 7> OnboardingView::pages{{
    {"sparkles", "Welcome to Varnelle",
     "One app that understands your device \u2014 storage, speed, battery, and internet \u2014 and "
     "helps you keep it running at its best."},
    {"externaldrive.fill", "See what's using your space",
     "Varnelle shows exactly what's using your storage, reviewed before anything is ever "
     "removed."},
    {"bolt.fill", "Know when it's working hard",
     "Varnelle watches performance and battery, and tells you what's slowing things down \u2014 "
     "and what helps."},
    {"wifi", "Smarter suggestions, not guesswork",
     "See what's using your data, and get suggestions tailored to your device \u2014 never "
     "generic advice."},
    {"hand.raised.fill", "Honest by design",
     "Varnelle never invents results. If there's nothing to find, it says so \u2014 every number "
     "you see comes from a real scan of your device, never a guess."},
    {"checkmark.shield.fill", "Our safety promise",
     "Varnelle never removes anything important without your control."},
    {"lock.shield.fill", "Your data stays yours",
     "Scans run on your device. Signing in is optional \u2014 it only syncs your history across "
     "your devices. You can use everything without an account."},
}};

std::string_view OnboardingView::body(std::size_t page, bool battery)
{
    // A desktop has no battery to watch: the same words without it.
    if (!battery && page == 0)
        return "One app that understands your device \u2014 storage, speed, and internet \u2014 "
               "and "
               "helps you keep it running at its best.";
    if (!battery && page == 2)
        return "Varnelle watches performance and tells you what's slowing things down \u2014 and "
               "what helps.";
    return pages[std::min(page, pages.size() - 1)].body;
}

namespace {

class Medallion : public ThemedWidget {
public:
    explicit Medallion(QWidget* parent) : ThemedWidget(parent) { setFixedSize(132, 132); }
    void setSymbol(std::string_view symbol)
    {
        m_symbol = symbol;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colors().accentSoft);
        p.drawEllipse(QRectF(rect()));
        SymbolCatalog::paint(p, QRectF(38, 38, 56, 56), m_symbol, colors().accentText);
    }

private:
    std::string_view m_symbol;
};

// The page position: drawn as dots, told to a reader as "Page 2 of 7".
class PageDots : public ThemedWidget, public AccessibleSource {
public:
    PageDots(const int* page, QWidget* parent) : ThemedWidget(parent), m_page(page)
    {
        setObjectName(QStringLiteral("onboarding.dots"));
        setFixedSize(7 * 7 + 8 * 6, 7);
    }
    AccessibleInfo accessibleInfo() const override
    {
        AccessibleInfo info;
        info.role = QAccessible::StaticText;
        info.name =
            QStringLiteral("Page %1 of %2").arg(*m_page + 1).arg(int(OnboardingView::pages.size()));
        return info;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < int(OnboardingView::pages.size()); ++i) {
            p.setBrush(i == *m_page ? colors().accent : OnboardingView::laterDotColor(colors()));
            p.drawEllipse(QRectF(i * 15.0, 0, 7, 7));
        }
    }

private:
    const int* m_page;
};

} // namespace

QColor OnboardingView::laterDotColor(const ThemeColors& colors)
{
    // The border's colour all but vanishes into the backdrop; the muted text's stands out from
    // it and still gives way to the accent of the page shown.
    return colors.muted;
}

OnboardingView::OnboardingView(std::function<void(bool)> onFinish, QWidget* parent)
    : OnboardingView(std::move(onFinish), parent, hasBattery())
{
}

OnboardingView::OnboardingView(std::function<void(bool)> onFinish, QWidget* parent, bool battery)
    : ThemedWidget(parent), m_onFinish(std::move(onFinish)), m_battery(battery),
      m_medallion(new Medallion(this)),
      m_title(new ThemedText(
          {}, AppFont::title(), [](const ThemeColors& c) { return c.fg; }, this,
          ThemedText::Wrap::wrap, Qt::AlignHCenter)),
      m_body(new ThemedText(
          {}, AppFont::body(), [](const ThemeColors& c) { return c.muted; }, this,
          ThemedText::Wrap::wrap, Qt::AlignHCenter)),
      m_primary(new ThemedButton(QStringLiteral("Continue"), ButtonStyle::primary, this)),
      m_skip(new ThemedButton(QStringLiteral("Skip"), ButtonStyle::ghost, this)),
      m_dots(new PageDots(&m_page, this))
{
    setMinimumSize(520, 560);
    setMaximumSize(560, 640);
    AuroraBackground::putBehind(this);
    m_body->setMaximumTextWidth(420);
    m_primary->setProminent(true);
    m_primary->setMaximumWidth(320);
    m_primary->setObjectName(QStringLiteral("onboarding.primary"));
    m_skip->setObjectName(QStringLiteral("onboarding.skip"));
    // Gone on the last page, where "Get started" ends the introduction as well: the page
    // keeps its place, so nothing below moves.
    QSizePolicy skipPolicy = m_skip->sizePolicy();
    skipPolicy.setRetainSizeWhenHidden(true);
    m_skip->setSizePolicy(skipPolicy);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(24);
    auto* top = new QHBoxLayout;
    top->addStretch(1);
    top->addWidget(m_skip);
    layout->addLayout(top);

    auto* pager = new QVBoxLayout;
    pager->setContentsMargins(16, 0, 16, 0);
    pager->setSpacing(16);
    pager->addStretch(1);
    pager->addWidget(m_medallion, 0, Qt::AlignHCenter);
    pager->addWidget(m_title);
    pager->addWidget(m_body);
    pager->addStretch(1);
    layout->addLayout(pager, 1);

    auto* controls = new QVBoxLayout;
    controls->setSpacing(12);
    controls->addWidget(m_dots, 0, Qt::AlignHCenter);
    controls->addWidget(m_primary, 0, Qt::AlignHCenter);
    layout->addLayout(controls);

    connect(m_skip, &QAbstractButton::clicked, this, [this] { m_onFinish(false); });
    // Escape leaves the introduction as "Skip" does, on every page and wherever the keyboard is
    // in it: a sheet the keyboard cannot leave the usual way holds a keyboard-only person.
    auto* leave = new QAction(this);
    leave->setObjectName(QStringLiteral("onboarding.escape"));
    leave->setShortcut(QKeySequence(Qt::Key_Escape));
    leave->setShortcutContext(Qt::WindowShortcut);
    connect(leave, &QAction::triggered, this, [this] { m_onFinish(false); });
    addAction(leave);
    connect(m_primary, &QAbstractButton::clicked, this, [this] {
        if (m_page < int(pages.size()) - 1) {
            ++m_page;
            showPage();
            // The focus stays on the button: the new page's place and words are told as they
            // show, as a reader reading the first page hears its place with it.
            announceToReader(this, static_cast<PageDots*>(m_dots)->accessibleInfo().name +
                                       QStringLiteral(". ") + m_title->text() +
                                       QStringLiteral(". ") + m_body->text());
        } else {
            m_onFinish(true);
        }
    });
    showPage();
}

QAbstractButton* OnboardingView::primaryButton() const
{
    return m_primary;
}

QAbstractButton* OnboardingView::skipButton() const
{
    return m_skip;
}

void OnboardingView::showPage()
{
    const Page& p = pages[std::min<std::size_t>(m_page, pages.size() - 1)];
    static_cast<Medallion*>(m_medallion)->setSymbol(p.symbol);
    m_title->setText(qs(p.title));
    m_body->setText(qs(body(static_cast<std::size_t>(m_page), m_battery)));
    const bool last = m_page >= int(pages.size()) - 1;
    m_primary->setText(last ? QStringLiteral("Get started") : QStringLiteral("Continue"));
    m_skip->setVisible(!last);
    // Qt tells a reader of every name set, changed or not, and a reader cannot speak the new
    // name of the focused button: set only when the words change (on the last page).
    if (m_primary->accessibleName() != m_primary->text())
        m_primary->setAccessibleName(m_primary->text());
    m_dots->update();
    notifyAccessibleChange(m_dots, QAccessible::NameChanged);
}

void OnboardingView::paintEvent(QPaintEvent*) {}

} // namespace varnelle
