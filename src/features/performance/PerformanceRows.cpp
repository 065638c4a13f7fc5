#include "features/performance/PerformanceRows.h"

#include "core/base/Saturating.h"
#include "core/process/ProcessPriority.h"
#include "core/text/ByteCountFormatting.h"
#include "features/performance/PerformanceText.h"
#include "features/performance/PerformanceWidgets.h"
#include "monitor/PerformanceCardCopy.h"
#include "monitor/StaleProcessClassifier.h"
#include "monitor/StaleReason.h"
#include "ui/controls/ExpanderButton.h"
#include "ui/controls/SymbolButton.h"
#include "ui/controls/ThemedButton.h"
#include "ui/layout/Layouting.h"
#include "ui/text/OutsideText.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/ColorRoles.h"
#include "ui/theme/PaintKit.h"
#include "ui/theme/ThemeColors.h"

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <set>

namespace varnelle {

using namespace ColorRoles;
using namespace PerformanceText;

namespace {

ThemedText* line(const QFont& font, ThemedText::ColorRole color, QWidget* parent,
                 ThemedText::Wrap wrap = ThemedText::Wrap::singleLine, int width = 0,
                 Qt::Alignment alignment = Qt::AlignLeft)
{
    auto* text = new ThemedText({}, font, std::move(color), parent, wrap, alignment);
    if (width > 0)
        text->setFixedWidth(width);
    return text;
}

void setButton(ThemedButton* button, const QString& text, bool enabled)
{
    if (button->text() != text)
        button->setText(text);
    button->setEnabled(enabled);
}

// Names and tips that stay the same from one sample to the next are not set again: setting
// either tells the accessibility layer (or the tooltip machinery) anew, even with the same
// words.
void setSpokenName(QWidget* widget, const QString& name)
{
    if (widget->accessibleName() != name)
        widget->setAccessibleName(name);
}

void setTip(QWidget* widget, const QString& tip)
{
    if (widget->toolTip() != tip)
        widget->setToolTip(tip);
}

} // namespace

QWidget* listColumnTitles(QWidget* parent, QWidget*& network, const QString& cpuScale)
{
    auto* titles = new QWidget(parent);
    auto* row = Layouting::Row{}.spacing(10).attachTo(titles);
    row->addStretch(1);
    const auto title = [titles, row](const QString& name, int width) {
        auto* label = line(AppFont::caption(), faint, titles, ThemedText::Wrap::singleLine, width);
        label->setText(name);
        row->addWidget(label);
        return label;
    };
    auto* cpu = title(QStringLiteral("CPU"), cpuWidth);
    cpu->setToolTip(cpuScale);
    cpu->setAccessibleDescription(cpuScale);
    title(QStringLiteral("Memory"), memoryWidth);
    network = title(QStringLiteral("Network"), networkWidth);
    // Over the rows' buttons with the gap before them, and the list's inset on each side of
    // its rows. (A layout puts no spacing next to a spacer: the gap is counted here.)
    row->addSpacing(actionsWidth + 10 + 8);
    return titles;
}

// --- KeyedWidgets -----------------------------------------------------------------------

KeyedWidgets::KeyedWidgets(QBoxLayout* layout, int stretch) : m_layout(layout), m_stretch(stretch)
{
}

QWidget* KeyedWidgets::find(const std::string& key) const
{
    const auto it = m_widgets.find(key);
    return it == m_widgets.end() ? nullptr : it->second;
}

void KeyedWidgets::drop(const std::string& key)
{
    const auto it = m_widgets.find(key);
    if (it == m_widgets.end())
        return;
    auto* widget = it->second;
    m_layout->removeWidget(widget);
    // Hidden at once: a widget waiting for deletion must not paint over its successor.
    widget->hide();
    widget->deleteLater();
    m_widgets.erase(it);
    std::erase(m_order, key);
}

bool KeyedWidgets::finish()
{
    const std::set<std::string> kept(m_next.begin(), m_next.end());
    std::vector<std::string> gone;
    for (const auto& [key, widget] : m_widgets)
        if (!kept.contains(key))
            gone.push_back(key);
    for (const auto& key : gone)
        drop(key);
    const bool changed = m_made || !gone.empty() || m_next != m_order;
    if (m_next != m_order || m_made) {
        for (const auto& [key, widget] : m_widgets)
            m_layout->removeWidget(widget);
        // Inserted from the front: items of the layout's own (a closing stretch) stay after
        // the keyed widgets.
        int index = 0;
        for (const auto& key : m_next) {
            auto* widget = m_widgets.at(key);
            m_layout->insertWidget(index++, widget, m_stretch);
            widget->setVisible(true);
        }
    }
    m_order = std::move(m_next);
    m_next.clear();
    m_made = false;
    return changed;
}

// --- StaleInstanceRow ------------------------------------------------------------------

StaleInstanceRow::StaleInstanceRow(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = Layouting::Row{}.spacing(10).margins(44, 0, 0, 0).attachTo(this);
    m_pick = new QCheckBox(this);
    connect(m_pick, &QCheckBox::clicked, this, &StaleInstanceRow::pickClicked);
    row->addWidget(m_pick);
    m_pid = line(AppFont::caption(), muted, this);
    row->addWidget(m_pid);
    m_memory = line(AppFont::mono(), muted, this, ThemedText::Wrap::singleLine, 76, Qt::AlignRight);
    row->addWidget(m_memory);
    m_runTime = line(AppFont::caption(), faint, this);
    row->addWidget(m_runTime);
    row->addStretch(1);
}

void StaleInstanceRow::present(const RunningProcess& process, const State& state)
{
    m_process = process;
    m_pick->setChecked(state.picked);
    m_pick->setEnabled(process.isTerminable);
    setSpokenName(m_pick, QStringLiteral("Pick ") + qs(process.name));
    m_pid->setText(QStringLiteral("pid ") + QString::number(process.pid));
    m_memory->setText(bytes(process.memoryBytes));
    m_runTime->setText(state.runSeconds ? qs(ElapsedTimeFormatting::string(*state.runSeconds))
                                        : QStringLiteral("Measuring…"));
}

// --- StaleGroupRow ----------------------------------------------------------------------

StaleGroupRow::StaleGroupRow(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* column = Layouting::Column{}.spacing(4).margins(0, 2, 0, 2).attachTo(this);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    m_expand = new ExpanderButton(this);
    connect(m_expand, &QAbstractButton::clicked, this, &StaleGroupRow::expandClicked);
    header->addWidget(m_expand);
    m_pick = new QCheckBox(this);
    connect(m_pick, &QCheckBox::clicked, this, &StaleGroupRow::pickClicked);
    header->addWidget(m_pick);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    m_name = line(AppFont::body(), fg, this);
    m_summary = line(AppFont::caption(), muted, this);
    texts->addWidget(m_name);
    texts->addWidget(m_summary);
    header->addLayout(texts, 1);
    column->addLayout(header);
    // The reason's detail lines up under the group's name.
    auto* detailRow = new QHBoxLayout;
    detailRow->addSpacing(44);
    m_detail = line(AppFont::caption(), faint, this, ThemedText::Wrap::wrap);
    detailRow->addWidget(m_detail, 1);
    column->addLayout(detailRow);
}

void StaleGroupRow::present(const StaleProcessGroup& group, bool expanded, bool fullyPicked,
                            std::optional<double> longestSeconds)
{
    m_group = group;
    m_expand->present(qs(group.friendlyName), expanded);
    m_pick->setChecked(fullyPicked);
    m_pick->setEnabled(group.isTerminable());
    const QString pickHelp = QStringLiteral("Pick every instance of ") + qs(group.friendlyName);
    setTip(m_pick, literalRichText(pickHelp));
    setSpokenName(m_pick, pickHelp);
    QString name = qs(group.friendlyName);
    if (group.instanceCount() >= 2)
        name += QStringLiteral("  ×") + QString::number(group.instanceCount());
    m_name->setText(name);
    m_summary->setText(qs(std::string(info(group.reason).label)) + QStringLiteral(" · running ") +
                       (longestSeconds ? qs(ElapsedTimeFormatting::string(*longestSeconds))
                                       : QStringLiteral("an unknown time")) +
                       QStringLiteral(" · ") + bytes(group.combinedMemoryBytes()) +
                       QStringLiteral(" combined"));
    m_detail->setText(qs(detail(group.reason)));
}

// --- AppCardTile ------------------------------------------------------------------------

AppCardTile::AppCardTile(QWidget* parent) : GlassCard(12, 16, parent)
{
    setObjectName(QStringLiteral("varnelle.performance.card"));
    contentLayout()->setSpacing(12);
    const auto reasonTint = [this](const ThemeColors& c) {
        return m_card.reason.isUrgent() ? c.warn : c.accentText;
    };

    // Header: icon, name and reason, then the ways to close it.
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    m_icon = new AppIconView(32, this);
    header->addWidget(m_icon, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_name = line(AppFont::subhead(), fg, this);
    titles->addWidget(m_name);
    m_reason = line(AppFont::caption(), reasonTint, this, ThemedText::Wrap::wrap);
    titles->addWidget(m_reason);
    header->addLayout(titles, 1);
    contentLayout()->addLayout(header);

    // Readings, side by side in equal shares.
    auto* readings = new QHBoxLayout;
    readings->setSpacing(12);
    const auto reading = [this, readings](const QString& label, ThemedText*& value) {
        auto* box = new QWidget(this);
        auto* column = Layouting::Column{}.spacing(1).attachTo(box);
        auto* title =
            line(PaintKit::tracked(AppFont::monospaced(9.5, QFont::DemiBold), 0.4), faint, box);
        title->setText(label.toUpper());
        column->addWidget(title);
        value = line(AppFont::mono(), fg, box);
        // The reading takes the width its box gives it, whatever it says: a new figure every
        // sample never measures the card again.
        value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        column->addWidget(value);
        readings->addWidget(box, 1);
        return box;
    };
    // Memory and CPU take the width their longest figures need, the same on every card; the
    // network reading, the longest, takes the rest.
    const QFontMetrics digits(AppFont::mono());
    reading(QStringLiteral("Memory"), m_memory)
        ->setFixedWidth(digits.horizontalAdvance(QStringLiteral("999.9 MB")) + 2);
    reading(QStringLiteral("CPU"), m_cpu)
        ->setFixedWidth(digits.horizontalAdvance(QStringLiteral("100%")) + 2);
    m_networkBox = reading(QStringLiteral("Network"), m_network);
    // Takes the room the network reading leaves when there is none.
    readings->addStretch(0);
    contentLayout()->addLayout(readings);

    // Footer: the process count, then the ways to close it. (In the header they would leave
    // the name a few letters at a card's base width.)
    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    m_count = line(AppFont::caption(), faint, this);
    m_count->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    footer->addWidget(m_count, 1);
    m_quit = new ThemedButton(QStringLiteral("Quit"), ButtonStyle::secondary, this);
    connect(m_quit, &QAbstractButton::clicked, this, &AppCardTile::quitClicked);
    footer->addWidget(m_quit);
    m_more =
        new SymbolButton("ellipsis.circle", 16, muted, QStringLiteral("More ways to close"), this);
    m_more->setFixedSize(26, 26);
    m_menu = new QMenu(this);
    m_force = m_menu->addAction(QStringLiteral("Force Quit…"));
    connect(m_force, &QAction::triggered, this, &AppCardTile::forceQuitClicked);
    connect(m_more, &QAbstractButton::clicked, this,
            [this] { m_menu->popup(m_more->mapToGlobal(QPoint(0, m_more->height()))); });
    footer->addWidget(m_more);
    contentLayout()->addLayout(footer);
    contentLayout()->addStretch(1);
}

void AppCardTile::present(const PerformanceCard& card, bool quitting, bool focused,
                          bool offersForce, int cores)
{
    const bool urgencyChanged = card.reason.isUrgent() != m_card.reason.isUrgent();
    m_card = card;
    // Presented on every sample: the icon follows its entry, which may go while the card shows.
    m_icon->present(card.appBundlePath, card.iconSymbol,
                    [urgent = card.reason.isUrgent()](const ThemeColors& c) {
                        return urgent ? c.warn : c.accentText;
                    });
    // What depends only on the application and the state of its controls is set again only
    // when that changes: most samples move only the figures.
    Controls controls{card.appName, quitting, card.canQuit, offersForce, cores};
    if (!m_controls || *m_controls != controls)
        presentControls(card, quitting, offersForce, cores);
    m_controls = std::move(controls);
    m_reason->setText(qs(PerformanceCardCopy::reasonLine(card)));
    if (urgencyChanged)
        m_reason->update();
    m_memory->setText(bytes(card.memoryBytes));
    m_cpu->setText(cpuText(card.cpuPercent, cores));
    // The network reading shows only when traffic is attributed to applications.
    const auto network = card.networkReading();
    if (network.kind == NetworkReading::Kind::measuring)
        m_network->setText(QStringLiteral("Measuring…"));
    else if (network.kind == NetworkReading::Kind::measured)
        m_network->setText(bytes(std::max<std::int64_t>(network.bytesPerSec, 0)) +
                           QStringLiteral("/s"));
    const bool networkShown = network.kind != NetworkReading::Kind::hidden;
    if (m_networkBox->isVisibleTo(this) != networkShown)
        m_networkBox->setVisible(networkShown);
    m_count->setText(card.processCount == 1
                         ? QStringLiteral("1 process")
                         : QString::number(card.processCount) + QStringLiteral(" processes"));
    setSpokenName(this, qs(card.appName) + QStringLiteral(", ") +
                            qs(PerformanceCardCopy::reasonLine(card)) + QStringLiteral(", ") +
                            bytes(card.memoryBytes) + QStringLiteral(" of memory."));
    if (m_focused != focused) {
        m_focused = focused;
        update();
    }
}

void AppCardTile::presentControls(const PerformanceCard& card, bool quitting, bool offersForce,
                                  int cores)
{
    m_name->setText(qs(card.appName));
    setTip(m_cpu, cpuScaleSentence(cores));
    if (m_cpu->accessibleDescription() != m_cpu->toolTip())
        m_cpu->setAccessibleDescription(m_cpu->toolTip());
    setButton(m_quit, quitting ? QStringLiteral("Quitting…") : QStringLiteral("Quit"), !quitting);
    setSpokenName(m_quit, (quitting ? QStringLiteral("Quitting ") : QStringLiteral("Quit ")) +
                              qs(card.appName));
    // A card that may not be closed offers neither control.
    m_quit->setVisible(card.canQuit);
    m_more->setVisible(card.canQuit && offersForce);
    m_force->setEnabled(!quitting);
    setTip(m_more, literalRichText(QStringLiteral("More ways to close ") + qs(card.appName)));
    setSpokenName(m_more, QStringLiteral("More ways to close ") + qs(card.appName));
}

void AppCardTile::hideEvent(QHideEvent* event)
{
    // A card put away while its menu is open (its application left the few shown) takes the
    // menu with it, as it would if it were gone.
    m_menu->hide();
    GlassCard::hideEvent(event);
}

void AppCardTile::paintEvent(QPaintEvent* event)
{
    GlassCard::paintEvent(event);
    if (!m_focused)
        return;
    // The card the page wants the person to look at carries a ring.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& c = colors();
    p.setPen(QPen(m_card.reason.isUrgent() ? c.warn : c.accentText, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), cornerRadius(), cornerRadius());
}

} // namespace varnelle
