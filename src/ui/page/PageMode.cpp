/*
 * Paints and runs a two-way switch whose mode is held elsewhere and reached through a read and a
 * write function. A segment that becomes checked leads to pick(), which writes the mode, re-reads
 * it through refresh() and then announces it. A change made elsewhere comes in through refresh()
 * alone and is not announced; m_refreshing keeps the two paths apart. Sizes and baseline come from
 * font metrics, so they are known before layout.
 */
#include "ui/page/PageMode.h"

#include "ui/accessibility/AccessibleElement.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/FocusIndicator.h"
#include "ui/theme/PaintKit.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

namespace varnelle {

namespace {

QFont segmentFont()
{
    return AppFont::system(12, QFont::Normal);
}

constexpr int kToggleInset = 2; // between the outline and the segments

// Where a segment's label sits in a segment of the given height: centred line box.
double segmentBaseline(double height)
{
    const QFontMetricsF fm(segmentFont());
    return (height - fm.height()) / 2 + fm.ascent();
}

class Segment : public QAbstractButton {
public:
    Segment(PageMode mode, QWidget* parent) : QAbstractButton(parent), m_mode(mode)
    {
        setText(pageModeLabel(mode));
        setAccessibleName(pageModeLabel(mode) + QStringLiteral(" view"));
        setCheckable(true);
        // One of the two: a screen reader hears radio buttons, and checking one (by click,
        // key or a screen reader's toggle) unchecks the other.
        setAutoExclusive(true);
        setFocusPolicy(Qt::TabFocus);
        // Comes after setText(), because sizeHint() measures the text.
        setFixedSize(sizeHint());
        FocusIndicator::setRingRadius(this, 6);
    }
    PageMode mode() const { return m_mode; }

    QSize sizeHint() const override
    {
        const QFontMetricsF fm(segmentFont());
        return {static_cast<int>(std::ceil(fm.horizontalAdvance(text()) + 24)),
                static_cast<int>(std::ceil(fm.height() + 10))};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeColors& c = themeColors(this);
        const QRectF r(rect());
        if (isChecked()) {
            p.fillPath(PaintKit::continuousRoundedRect(r, 6), c.accentSoft);
            PaintKit::strokeInside(p, r, 6, 1, c.accentRing);
        }
        const QFontMetricsF fm(segmentFont());
        PaintKit::drawTextLine(
            p, QPointF((r.width() - fm.horizontalAdvance(text())) / 2, segmentBaseline(r.height())),
            text(), segmentFont(), isChecked() ? c.accentText : c.muted);
    }

private:
    PageMode m_mode;
};

} // namespace

PageModeToggle::PageModeToggle(std::function<PageMode()> read, std::function<void(PageMode)> write,
                               QWidget* parent)
    : ThemedWidget(parent), m_read(std::move(read)), m_write(std::move(write))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Page detail"));
    installAccessibleElements();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kToggleInset, kToggleInset, kToggleInset, kToggleInset);
    row->setSpacing(2);
    // m_segments has two places, so kPageModes may hold no more than that.
    for (std::size_t i = 0; i < kPageModes.size(); ++i) {
        auto* segment = new Segment(kPageModes[i], this);
        m_segments[i] = segment;
        row->addWidget(segment, 0, Qt::AlignVCenter);
        // Listens to toggled rather than clicked, so checking by key or by a screen reader counts
        // too. The segment being unchecked also emits it, with on false, and is ignored.
        connect(segment, &QAbstractButton::toggled, this, [this, mode = kPageModes[i]](bool on) {
            if (on && !m_refreshing)
                pick(mode);
        });
    }
    refresh();
}

// The mode object may be destroyed before the toggle: reads then give kDefaultPageMode and writes
// are dropped.
PageModeToggle::PageModeToggle(SectionPageMode* mode, QWidget* parent)
    : PageModeToggle(
          [m = QPointer<SectionPageMode>(mode)] { return m ? m->mode() : kDefaultPageMode; },
          [m = QPointer<SectionPageMode>(mode)](PageMode value) {
              if (m)
                  m->setMode(value);
          },
          parent)
{
    connect(mode, &SectionPageMode::modeChanged, this, &PageModeToggle::refresh);
}

QAbstractButton* PageModeToggle::segment(PageMode mode) const
{
    // Place 0 is taken as simple, which holds only while kPageModes lists simple first.
    return m_segments[mode == PageMode::simple ? 0 : 1];
}

void PageModeToggle::refresh()
{
    const PageMode current = m_read();
    // setChecked() emits toggled before it returns; the flag keeps that from being taken for the
    // person's choice.
    m_refreshing = true;
    for (QAbstractButton* s : m_segments)
        if (static_cast<Segment*>(s)->mode() == current)
            s->setChecked(true); // the other one unchecks itself
    m_refreshing = false;
    setAccessibleDescription(pageModeLabel(current));
    update();
}

void PageModeToggle::pick(PageMode mode)
{
    // Picking the mode already stored neither writes nor announces anything.
    if (m_read() == mode)
        return;
    m_write(mode);
    // Needed when the toggle was given plain functions, since no modeChanged signal then brings it
    // up to date.
    refresh();
    // Qt has no announcement call: the control's value change carries the words.
    const QString text = pageModeLabel(mode) + QStringLiteral(" view");
    QAccessibleValueChangeEvent event(this, text);
    QAccessible::updateAccessibility(&event);
    emit announced(text);
}

AccessibleInfo PageModeToggle::accessibleInfo() const
{
    AccessibleInfo info;
    info.role = QAccessible::Grouping;
    info.name = accessibleName();
    info.value = pageModeLabel(m_read());
    return info;
}

QSize PageModeToggle::sizeHint() const
{
    // Repeats the layout's figures, two insets of 2 and the spacing of 2, so they must change
    // together: segments 60 and 80 wide give 146.
    int w = 2 * kToggleInset + 2, h = 0;
    for (QAbstractButton* s : m_segments) {
        w += s->sizeHint().width();
        h = std::max(h, s->sizeHint().height());
    }
    return {w, h + 2 * kToggleInset};
}

int PageModeToggle::firstBaseline() const
{
    // The toggle never takes another height than its hint, and its segments are centred in
    // it: the labels' baseline follows from the hint alone, before any layout has run.
    const double whole = sizeHint().height();
    double segment = 0;
    for (QAbstractButton* s : m_segments)
        segment = std::max<double>(segment, s->sizeHint().height());
    // The hint is 4 higher than the tallest segment, so the label sits 2 lower than in the segment
    // alone: a baseline of 17 there becomes 19 here.
    return static_cast<int>(std::round((whole - segment) / 2 + segmentBaseline(segment)));
}

void PageModeToggle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    PaintKit::strokeInside(p, QRectF(rect()), 8, 0.5, PaintKit::withOpacity(colors().border, 0.6));
}

} // namespace varnelle
