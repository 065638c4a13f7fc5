#include "features/network/NetworkRows.h"

#include "core/network/NetworkThroughput.h"
#include "core/text/ByteCountFormatting.h"
#include "features/network/NetworkWidgets.h"
#include "ui/AccessibleElement.h"
#include "ui/AppFont.h"
#include "ui/OutsideText.h"
#include "ui/SymbolCatalog.h"
#include "ui/ThemeColors.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace varnelle {

namespace {

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

QString bytes(std::int64_t value)
{
    return qs(formattedBytes(value));
}

const auto fg = [](const ThemeColors& c) { return c.fg; };
const auto muted = [](const ThemeColors& c) { return c.muted; };
const auto faint = [](const ThemeColors& c) { return c.faint; };

ThemedText* line(const QFont& font, ThemedText::ColorRole role,
                 Qt::Alignment alignment = Qt::AlignLeft, int width = 0)
{
    auto* t = new ThemedText(QString(), font, std::move(role), nullptr,
                             ThemedText::Wrap::singleLine, alignment);
    if (width > 0)
        t->setFixedWidth(width);
    return t;
}

void setText(ThemedText* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
}

QHBoxLayout* hbox(QWidget* host, int spacing, QMargins margins = {})
{
    auto* h = new QHBoxLayout(host);
    h->setContentsMargins(margins);
    h->setSpacing(spacing);
    return h;
}

// The icon an app names, or a plain app shape when the catalog has no such symbol.
std::string iconOf(const std::string& symbol)
{
    return SymbolCatalog::contains(symbol) ? symbol : std::string("app.fill");
}

// A button drawn by its children shows only a focus ring of its own, while it has the focus.
void paintFocusRing(QWidget* button)
{
    if (!button->hasFocus())
        return;
    QPainter p(button);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(themeColors(button).accent, 1.5));
    p.drawRoundedRect(QRectF(button->rect()).adjusted(1, 1, -1, -1), 6, 6);
}

// A plain button whose content is laid out by child widgets; it draws only its focus ring.
// The app's cell opens its processes when it has several: it is then named by what it does
// and its state ("Expand Firefox, collapsed") and reports that state; otherwise it is the app.
class CellButton : public QAbstractButton, public AccessibleSource {
public:
    explicit CellButton(QWidget* parent = nullptr) : QAbstractButton(parent)
    {
        installAccessibleElements();
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

    // `app` comes from outside and is used as plain text.
    void present(const QString& app, std::optional<bool> expanded)
    {
        const QString name = !expanded ? app
                             : *expanded
                                 ? QStringLiteral("Collapse ") + app + QStringLiteral(", expanded")
                                 : QStringLiteral("Expand ") + app + QStringLiteral(", collapsed");
        if (accessibleName() != name)
            setAccessibleName(name);
        if (m_expanded != expanded) {
            m_expanded = expanded;
            if (QAccessible::isActive()) {
                QAccessible::State changed;
                changed.expandable = changed.expanded = changed.collapsed = true;
                QAccessibleStateChangeEvent event(this, changed);
                QAccessible::updateAccessibility(&event);
            }
        }
    }

    AccessibleInfo accessibleInfo() const override
    {
        AccessibleInfo info;
        info.role = QAccessible::Button;
        info.name = accessibleName();
        info.expanded = m_expanded;
        return info;
    }

protected:
    void paintEvent(QPaintEvent*) override { paintFocusRing(this); }
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

private:
    std::optional<bool> m_expanded;
};

} // namespace

NetworkGlyphButton::NetworkGlyphButton(std::string symbol, double size, ThemedText::ColorRole color,
                                       QSize frame, QWidget* parent)
    : QAbstractButton(parent), m_symbol(std::move(symbol)), m_size(size), m_color(std::move(color))
{
    setFixedSize(frame);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void NetworkGlyphButton::setSymbol(std::string symbol, ThemedText::ColorRole color)
{
    if (symbol == m_symbol)
        return;
    m_symbol = std::move(symbol);
    m_color = std::move(color);
    update();
}

void NetworkGlyphButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.4);
    else if (isDown())
        p.setOpacity(0.7);
    const QRectF box(QPointF(0, 0), QSizeF(m_size, m_size));
    const QRectF at = box.translated(QRectF(rect()).center() - box.center());
    if (m_symbol == "square") {
        // An empty check box: an outline the size of the checked symbol.
        p.setPen(QPen(m_color(themeColors(this)), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(at.adjusted(1.5, 1.5, -1.5, -1.5), 3, 3);
    } else {
        SymbolCatalog::paint(p, at, m_symbol, m_color(themeColors(this)));
    }
    if (hasFocus()) {
        p.setOpacity(1);
        p.setPen(QPen(themeColors(this).accent, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(at.adjusted(-3, -3, 3, 3), 4, 4);
    }
}

NetworkStopControl::NetworkStopControl(int width, std::string symbol, QWidget* parent)
    : QWidget(parent)
{
    setFixedWidth(width);
    m_stack = new QStackedLayout(this);
    m_blank = new QWidget;
    m_button = new NetworkGlyphButton(std::move(symbol), 18,
                                      [](const ThemeColors& c) { return c.live; }, {28, 28});
    auto* buttonBox = new QWidget;
    hbox(buttonBox, 0)->addWidget(m_button, 0, Qt::AlignRight | Qt::AlignVCenter);
    m_spinner = new BusyIndicator([](const ThemeColors& c) { return c.live; });
    auto* spinnerBox = new QWidget;
    hbox(spinnerBox, 0)->addWidget(m_spinner, 0, Qt::AlignRight | Qt::AlignVCenter);
    m_stack->addWidget(m_blank);
    m_stack->addWidget(buttonBox);
    m_stack->addWidget(spinnerBox);
}

void NetworkStopControl::setState(bool shown, bool busy, const QString& help, const QString& name)
{
    m_busy = shown && busy;
    m_stack->setCurrentIndex(!shown ? 0 : busy ? 2 : 1);
    m_button->setEnabled(shown && !busy);
    m_button->setToolTip(help.isEmpty() ? QString() : literalRichText(help));
    m_button->setAccessibleName(!name.isEmpty()  ? name
                                : help.isEmpty() ? QStringLiteral("Stop")
                                                 : help);
}

NetworkAppRow::NetworkAppRow(Actions actions, QWidget* parent)
    : QWidget(parent), m_actions(std::move(actions))
{
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 8, 0, 8);
    v->setSpacing(4);
    auto* main = new QHBoxLayout;
    main->setSpacing(12);
    v->addLayout(main);

    m_check = new NetworkGlyphButton("square", 15, faint, {22, 22});
    connect(m_check, &QAbstractButton::clicked, this, [this] { m_actions.onToggleSelect(); });
    m_checkSpace = new QWidget;
    m_checkSpace->setFixedWidth(22);
    auto* checkBox = new QHBoxLayout(m_checkSpace);
    checkBox->setContentsMargins(0, 0, 0, 0);
    checkBox->addWidget(m_check);
    main->addWidget(m_checkSpace);

    m_cell = new CellButton;
    connect(m_cell, &QAbstractButton::clicked, this, [this] { m_actions.onToggle(); });
    auto* cell = hbox(m_cell, 8, {2, 2, 2, 2});
    m_disclosure = new NetworkGlyph("circle.fill", 5, faint, {12, 26});
    cell->addWidget(m_disclosure);
    m_icon = new NetworkGlyph("app.fill", 14, [](const ThemeColors& c) { return c.accentText; },
                              {26, 26});
    m_icon->setBackdrop(true);
    cell->addWidget(m_icon);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    m_name = line(AppFont::body(), fg);
    m_subtitle = line(AppFont::caption(),
                      [this](const ThemeColors& c) { return m_live ? c.live : c.muted; });
    names->addWidget(m_name);
    names->addWidget(m_subtitle);
    cell->addLayout(names, 1);
    cell->addSpacing(8);
    main->addWidget(m_cell, 1);

    m_down = line(AppFont::mono(), muted, Qt::AlignRight, 76);
    m_up = line(AppFont::mono(), muted, Qt::AlignRight, 76);
    m_total = line(AppFont::mono(), fg, Qt::AlignRight, 84);
    main->addWidget(m_down);
    main->addWidget(m_up);
    main->addWidget(m_total);
    m_stop = new NetworkStopControl(64, "stop.circle.fill");
    connect(m_stop->button(), &QAbstractButton::clicked, this, [this] { m_actions.onStop(); });
    main->addWidget(m_stop);

    m_bar = new NetworkUsageBar({3, 2, 2, 0.5, false});
    v->addWidget(m_bar);
}

void NetworkAppRow::setState(const State& s)
{
    const auto& app = s.app;
    m_checkSpace->setVisible(s.showsCheckbox);
    m_check->setSymbol(
        s.isSelected ? "checkmark.square.fill" : "square",
        s.isSelected ? ThemedText::ColorRole([](const ThemeColors& c) { return c.accentText; })
                     : ThemedText::ColorRole(faint));
    m_check->setEnabled(app.isTerminable);
    m_check->setAccessibleName(s.isSelected ? QStringLiteral("Selected")
                                            : QStringLiteral("Not selected"));
    if (app.processes.size() < 2)
        m_disclosure->setSymbol("circle.fill", 5, faint);
    else
        m_disclosure->setSymbol(s.isExpanded ? "chevron.down" : "chevron.right", 11, faint);
    m_icon->setSymbol(iconOf(app.iconSymbol), 14,
                      [](const ThemeColors& c) { return c.accentText; });
    setText(m_name, qs(app.appName));
    const bool live = app.rateState() == NetworkRateState::active;
    const QString subtitle = live ? qs(app.topProcessName) + QStringLiteral(" · ") +
                                        qs(formattedRate(app.throughput.totalBytesPerSec()))
                                  : qs(app.topProcessName);
    if (live != m_live) {
        m_live = live;
        m_subtitle->update();
    }
    setText(m_subtitle, subtitle);
    static_cast<CellButton*>(m_cell)->present(
        qs(app.appName), app.processes.size() < 2 ? std::nullopt : std::optional(s.isExpanded));
    setText(m_down, bytes(app.downloadBytes));
    setText(m_up, bytes(app.uploadBytes));
    setText(m_total, bytes(app.totalBytes()));
    m_stop->setState(s.canStop && app.isTerminable, s.isBusy,
                     QStringLiteral("Stop ") + qs(app.topProcessName));
    m_bar->setFraction(s.maxTotal >= 1 ? double(app.totalBytes()) / double(s.maxTotal) : 0);
}

NetworkTableHeader::NetworkTableHeader(QWidget* parent) : QWidget(parent)
{
    auto* h = hbox(this, 12);
    m_checkSpace = new QWidget;
    m_checkSpace->setFixedWidth(22);
    h->addWidget(m_checkSpace);
    const auto title = [](const char* text, Qt::Alignment alignment, int width) {
        static const QFont font = [] {
            QFont f = AppFont::mono();
            if (f.pixelSize() > 0)
                f.setPixelSize(f.pixelSize() - 2);
            else
                f.setPointSizeF(f.pointSizeF() - 2);
            return f;
        }();
        auto* t = line(font, faint, alignment, width);
        t->setText(QString::fromLatin1(text));
        return t;
    };
    h->addWidget(title("APP", Qt::AlignLeft, 0), 1);
    h->addWidget(title("DOWN", Qt::AlignRight, 76));
    h->addWidget(title("UP", Qt::AlignRight, 76));
    h->addWidget(title("TOTAL", Qt::AlignRight, 84));
    auto* stopSpace = new QWidget;
    stopSpace->setFixedWidth(64);
    h->addWidget(stopSpace);
}

void NetworkTableHeader::setShowsCheckbox(bool shows)
{
    m_checkSpace->setVisible(shows);
}

NetworkProcessRow::NetworkProcessRow(Kind kind, std::function<void()> onStop, QWidget* parent)
    : QWidget(parent), m_kind(kind), m_onStop(std::move(onStop))
{
    if (kind == Kind::subRow) {
        auto* h = hbox(this, 12, {24, 3, 0, 3});
        m_name = line(AppFont::caption(), muted);
        h->addWidget(m_name, 1);
        m_pid = line(AppFont::caption(), faint);
        h->addWidget(m_pid);
        m_total = line(AppFont::mono(), muted, Qt::AlignRight, 84);
        h->addWidget(m_total);
        m_stop = new NetworkStopControl(64, "stop.circle");
    } else {
        auto* h = hbox(this, 12, {0, 8, 0, 8});
        auto* names = new QVBoxLayout;
        names->setSpacing(1);
        m_name = line(AppFont::body(), fg);
        names->addWidget(m_name);
        auto* detail = new QHBoxLayout;
        detail->setSpacing(8);
        m_pid = line(AppFont::caption(), faint);
        m_extra = line(AppFont::caption(), faint);
        m_live = line(AppFont::caption(), [](const ThemeColors& c) { return c.live; });
        detail->addWidget(m_pid);
        detail->addWidget(m_extra);
        detail->addWidget(m_live);
        detail->addStretch(1);
        names->addLayout(detail);
        h->addLayout(names, 1);
        h->addSpacing(8);
        auto* rates = new QVBoxLayout;
        rates->setSpacing(1);
        m_down = line(AppFont::mono(), muted, Qt::AlignRight);
        m_up = line(AppFont::caption(), faint, Qt::AlignRight);
        rates->addWidget(m_down);
        rates->addWidget(m_up);
        h->addLayout(rates);
        m_stop = new NetworkStopControl(40, "stop.circle.fill");
    }
    layout()->addWidget(m_stop);
    connect(m_stop->button(), &QAbstractButton::clicked, this, [this] { m_onStop(); });
}

void NetworkProcessRow::setState(const NetworkProcessUsage& process, bool canStop, bool isBusy)
{
    setText(m_name, qs(process.name));
    setText(m_pid, QStringLiteral("pid ") + QString::number(process.pid));
    if (m_kind == Kind::subRow) {
        setText(m_total, bytes(process.totalBytes()));
        m_stop->setState(canStop && process.isTerminable, isBusy, QString(),
                         QStringLiteral("Stop ") + qs(process.name));
        return;
    }
    const auto connections = process.connectionCount;
    setText(m_extra, connections >= 1 ? QStringLiteral("· ") + QString::number(connections) +
                                            QStringLiteral(" conn")
                                      : QString());
    m_extra->setVisible(connections >= 1);
    const bool active = process.throughput.isActive();
    setText(m_live,
            active ? QStringLiteral("· ") + qs(formattedRate(process.throughput.totalBytesPerSec()))
                   : QString());
    m_live->setVisible(active);
    setText(m_down, QStringLiteral("↓ ") + bytes(process.downloadBytes));
    setText(m_up, QStringLiteral("↑ ") + bytes(process.uploadBytes));
    m_stop->setState(canStop && process.isTerminable, isBusy, QStringLiteral("Stop this process"),
                     QStringLiteral("Stop ") + qs(process.name));
}

QString NetworkProcessRow::detailText() const
{
    QStringList parts{m_pid->text()};
    if (m_extra && m_extra->isVisibleTo(this))
        parts << m_extra->text();
    if (m_live && m_live->isVisibleTo(this))
        parts << m_live->text();
    return parts.join(QLatin1Char(' '));
}

OtherTrafficRow::OtherTrafficRow(QWidget* parent) : QWidget(parent)
{
    auto* h = hbox(this, 12, {0, 8, 0, 8});
    m_indent = new QWidget;
    m_indent->setFixedWidth(22);
    h->addWidget(m_indent);
    auto* cell = new QHBoxLayout;
    cell->setSpacing(8);
    cell->addSpacing(12);
    cell->addWidget(new NetworkGlyph("questionmark.circle", 16, muted, {26, 26}));
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    auto* title = line(AppFont::body(), fg);
    title->setText(QStringLiteral("Other traffic"));
    auto* subtitle = line(AppFont::caption(), muted);
    subtitle->setText(QStringLiteral("Not attributed to an app"));
    names->addWidget(title);
    names->addWidget(subtitle);
    cell->addLayout(names, 1);
    cell->addSpacing(8);
    h->addLayout(cell, 1);
    m_rates = new RatePair;
    h->addWidget(m_rates);
}

void OtherTrafficRow::setState(const NetworkThroughput& rate, bool indent)
{
    m_indent->setVisible(indent);
    m_rates->setRates(rate.downloadBytesPerSec, rate.uploadBytesPerSec);
    setAccessibleName(QStringLiteral("Other traffic, not attributed to an app: ") +
                      m_rates->downText() + QStringLiteral(" down, ") + m_rates->upText() +
                      QStringLiteral(" up"));
}

ShareBarRow::ShareBarRow(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 3, 0, 3);
    v->setSpacing(3);
    auto* h = new QHBoxLayout;
    h->setSpacing(8);
    m_icon = new NetworkGlyph("app.fill", 10, [](const ThemeColors& c) { return c.accentText; },
                              {18, 18});
    m_icon->setBackdrop(true);
    m_title = line(AppFont::body(), fg);
    m_value = line(AppFont::mono(), muted, Qt::AlignRight);
    h->addWidget(m_icon);
    h->addWidget(m_title, 1);
    h->addWidget(m_value);
    v->addLayout(h);
    m_bar = new NetworkUsageBar({6, 3, 4, 1, true});
    v->addWidget(m_bar);
}

void ShareBarRow::setState(const NetworkAppUsage& app, std::int64_t max)
{
    m_icon->setSymbol(iconOf(app.iconSymbol), 10,
                      [](const ThemeColors& c) { return c.accentText; });
    ::varnelle::setText(m_title, qs(app.appName));
    ::varnelle::setText(m_value, bytes(app.totalBytes()));
    m_bar->setFraction(max >= 1 ? double(app.totalBytes()) / double(max) : 0);
    setAccessibleName(qs(app.appName));
    setAccessibleDescription(QStringLiteral("Opens ") + qs(app.appName) +
                             QStringLiteral(" in the By App table"));
}

void ShareBarRow::paintEvent(QPaintEvent*)
{
    paintFocusRing(this);
}

QSize ShareBarRow::sizeHint() const
{
    return layout()->sizeHint();
}

HeatCell::HeatCell(QWidget* parent) : QAbstractButton(parent)
{
    setMinimumSize(150, tileHeight);
    setMaximumHeight(tileHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QColor HeatCell::heatColor(double fraction, const ThemeColors& colors)
{
    const double f = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    const QColor palette[] = {colors.info, colors.accent, colors.accent2, colors.warn, colors.live};
    QColor color = palette[std::min(4, int(4 * f + 0.5))];
    color.setAlphaF(0.45 + 0.55 * f);
    return color;
}

void HeatCell::setState(const NetworkAppUsage& app, double intensity)
{
    const QString name = qs(app.appName);
    const QString value = bytes(app.totalBytes());
    const QString rate = app.throughput.isActive()
                             ? qs(formattedRate(app.throughput.totalBytesPerSec()))
                             : QString();
    const std::string symbol = iconOf(app.iconSymbol);
    if (name == m_name && value == m_value && rate == m_rate && intensity == m_intensity &&
        symbol == m_symbol)
        return;
    m_symbol = symbol;
    m_name = name;
    m_value = value;
    m_rate = rate;
    m_intensity = intensity;
    setAccessibleName(name + QStringLiteral(", ") + value + QStringLiteral(", intensity ") +
                      QString::number(int(std::trunc(intensity * 100))) +
                      QStringLiteral(" percent"));
    update();
}

void HeatCell::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& c = themeColors(this);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(heatColor(m_intensity, c));
    p.drawRoundedRect(box, 12, 12);
    QColor edge(Qt::white);
    edge.setAlphaF(0.18);
    p.setPen(QPen(hasFocus() ? c.accent : edge, hasFocus() ? 1.5 : 0.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box, 12, 12);
    // The tint is strong enough at every step for the on-accent ink.
    const QRectF inner = box.adjusted(12, 12, -12, -12);
    // Top line: the app's symbol, and at the far end the "active" mark while data moves.
    const double symbolSize = QFontMetricsF(AppFont::subhead()).height();
    SymbolCatalog::paint(p, QRectF(inner.topLeft(), QSizeF(symbolSize, symbolSize)), m_symbol,
                         c.onAccent);
    if (isActive()) {
        const double mark = QFontMetricsF(AppFont::caption()).height();
        SymbolCatalog::paint(p, QRectF(inner.right() - mark, inner.top(), mark, mark), activeSymbol,
                             c.onAccent);
    }
    // The text block stands at the bottom, under a flexible gap: name, total, then the rate.
    auto lineHeight = [](const QFont& font) { return QFontMetricsF(font).height(); };
    double bottom = inner.bottom();
    auto drawLine = [&](const QString& text, const QFont& font, double opacity) {
        const double h = lineHeight(font);
        p.setFont(font);
        QColor ink = c.onAccent;
        ink.setAlphaF(ink.alphaF() * opacity);
        p.setPen(ink);
        const QRectF line(inner.left(), bottom - h, inner.width(), h);
        p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(text, Qt::ElideRight, int(inner.width())));
        bottom -= h + 4;
    };
    if (isActive())
        drawLine(m_rate, AppFont::caption(), 0.9);
    drawLine(m_value, AppFont::mono(), 0.85);
    drawLine(m_name, AppFont::subhead(), 1.0);
}

HeatLegend::HeatLegend(QWidget* parent) : ThemedWidget(parent)
{
    setFixedSize(5 * 14, 8);
}

void HeatLegend::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(rect()), 4, 4);
    p.setClipPath(capsule);
    for (int i = 0; i < 5; ++i)
        p.fillRect(QRectF(i * 14, 0, 14, height()), HeatCell::heatColor(i * 0.25, colors()));
}

ActiveAppLine::ActiveAppLine(QWidget* parent) : QWidget(parent)
{
    auto* h = hbox(this, 12, {0, 2, 0, 2});
    m_icon = new NetworkGlyph("app.fill", 13, [](const ThemeColors& c) { return c.accentText; },
                              {24, 24});
    m_icon->setBackdrop(true);
    m_name = line(AppFont::body(), fg);
    m_rates = new RatePair;
    h->addWidget(m_icon);
    h->addWidget(m_name, 1);
    h->addWidget(m_rates);
}

void ActiveAppLine::setState(const QString& name, std::string symbol, bool other, std::int64_t down,
                             std::int64_t up)
{
    if (other)
        m_icon->setSymbol("questionmark.circle", 16, muted);
    else
        m_icon->setSymbol(iconOf(symbol), 13, [](const ThemeColors& c) { return c.accentText; });
    m_icon->setBackdrop(!other);
    setText(m_name, name);
    m_rates->setRates(down, up);
    const QString spoken = name + QStringLiteral(", ") + m_rates->downText() +
                           QStringLiteral(" down, ") + m_rates->upText() + QStringLiteral(" up");
    if (accessibleName() != spoken)
        setAccessibleName(spoken);
}

} // namespace varnelle
