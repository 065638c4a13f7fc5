// What a screen reader is told, and when: roles of texts and controls, messages it speaks
// without the focus moving, progress it hears, and keys that press buttons.

#include "ui/accessibility/AccessibleElement.h"
#include "ui/accessibility/ReaderAnnouncement.h"
#include "ui/accessibility/ReaderProgress.h"
#include "ui/controls/AccentProgressBar.h"
#include "ui/controls/GlassChip.h"
#include "ui/controls/SectionHeader.h"
#include "ui/controls/SidebarScanProgress.h"
#include "ui/controls/SymbolButton.h"
#include "ui/controls/ThemedButton.h"
#include "ui/controls/ToggleSwitch.h"
#include "ui/surfaces/AuroraBackground.h"
#include "ui/text/Eyebrow.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/ColorContrast.h"

#include "UiTestSupport.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QDialog>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace varnelle {
namespace {

using test::UiHarness;

QAccessibleInterface* element(QWidget* w)
{
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w);
    EXPECT_NE(i, nullptr);
    return i;
}

// Records every event the components send to assistive technology while it lives, with the
// sender's name and role as they were when it was sent. (Qt's own recorder hook sees nothing
// while no reader listens, as under the offscreen platform.)
class EventRecorder {
public:
    struct Sent {
        QObject* object;
        QAccessible::Event type;
        QString name;
        QAccessible::Role role;
    };

    EventRecorder()
    {
        s_sink = &m_sent;
        m_previous = setAccessibleEventObserver(&EventRecorder::record);
    }
    ~EventRecorder()
    {
        setAccessibleEventObserver(m_previous);
        s_sink = nullptr;
    }

    std::vector<Sent> of(const QObject* object, QAccessible::Event type) const
    {
        std::vector<Sent> found;
        for (const Sent& s : m_sent)
            if (s.object == object && s.type == type)
                found.push_back(s);
        return found;
    }
    const std::vector<Sent>& all() const { return m_sent; }
    void clear() { m_sent.clear(); }

private:
    static void record(QAccessibleEvent* event)
    {
        if (!s_sink)
            return;
        QAccessibleInterface* i = event->accessibleInterface();
        s_sink->push_back({event->object(), event->type(),
                           i ? i->text(QAccessible::Name) : QString(),
                           i ? i->role() : QAccessible::NoRole});
    }

    static inline std::vector<Sent>* s_sink = nullptr;
    std::vector<Sent> m_sent;
    AccessibleEventObserver m_previous = nullptr;
};

ThemedText* statusLine(QWidget* parent)
{
    auto* line = new ThemedText(
        QString(), AppFont::body(), [](const ThemeColors& c) { return c.fg; }, parent);
    line->setRole(ThemedText::Role::status);
    line->setGeometry(0, 0, 400, 40);
    return line;
}

// What the window's live region was heard saying since the recorder started: the words of
// each notification told it shows, all of them inside the window's one region.
std::vector<QString> spokenIn(const EventRecorder& events, QWidget* window)
{
    std::vector<QString> said;
    const auto* region = window->findChild<QWidget*>(QStringLiteral("readerLiveRegion"));
    for (const auto& sent : events.all()) {
        if (sent.type != QAccessible::ObjectShow || sent.role != QAccessible::Notification)
            continue;
        const auto* shown = qobject_cast<QWidget*>(sent.object);
        EXPECT_TRUE(region && shown && shown->parentWidget() == region);
        said.push_back(sent.name);
    }
    return said;
}

void endTurn()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// A page's message reaches a reader through the window's one live region, wherever the focus
// is: shown with its words already in it, spoken when new words replace the shown ones and
// when it appears again; the same words again, or words nobody can see, are not spoken. The
// line itself reads as text and keeps its description.
TEST(ScreenReaderTest, AStatusLineIsSpokenThroughTheLiveRegion)
{
    UiHarness ui;
    auto* status = statusLine(ui.root.get());
    auto* plain = new ThemedText(
        QStringLiteral("Scanning"), AppFont::body(), [](const ThemeColors& c) { return c.fg; },
        ui.root.get());
    auto* elsewhere =
        new ThemedButton(QStringLiteral("Elsewhere"), ButtonStyle::ghost, ui.root.get());
    elsewhere->move(0, 60);
    ui.root->show();
    elsewhere->setFocus();
    ASSERT_TRUE(status->isVisible());
    EXPECT_EQ(element(status)->role(), QAccessible::StaticText);

    EventRecorder events;
    // Shown and given its words in two steps, as pages do: heard once, with the words.
    status->hide();
    status->show();
    status->setText(QStringLiteral("Moved to Trash: 1 item, 2.5 MB."));
    endTurn();
    ASSERT_NE(readerLiveRegion(ui.root.get()), nullptr);
    EXPECT_EQ(spokenIn(events, ui.root.get()),
              std::vector<QString>{QStringLiteral("Moved to Trash: 1 item, 2.5 MB.")});
    EXPECT_TRUE(events.of(status, QAccessible::ObjectShow).empty());
    EXPECT_TRUE(status->accessibleDescription().isEmpty());
    QAccessibleInterface* region = element(readerLiveRegion(ui.root.get()));
    EXPECT_EQ(region->role(), QAccessible::Notification);
    EXPECT_FALSE(region->state().focusable);

    status->setText(QStringLiteral("Moved to Trash: 1 item, 2.5 MB."));
    plain->setText(QStringLiteral("Scan finished"));
    endTurn();
    EXPECT_EQ(spokenIn(events, ui.root.get()).size(), 1u);

    // Hidden, its words wait for it to show.
    status->hide();
    status->setText(QStringLiteral("Couldn't finish that clean-up."));
    endTurn();
    EXPECT_EQ(spokenIn(events, ui.root.get()).size(), 1u);
    status->show();
    endTurn();
    ASSERT_EQ(spokenIn(events, ui.root.get()).size(), 2u);
    // Alone: nothing said before is said again.
    EXPECT_EQ(spokenIn(events, ui.root.get())[1], QStringLiteral("Couldn't finish that clean-up."));
    EXPECT_EQ(element(readerLiveRegion(ui.root.get()))->text(QAccessible::Name),
              QStringLiteral("Couldn't finish that clean-up."));
    EXPECT_TRUE(elsewhere->hasFocus());
}

// Each announcement is heard once and alone: of those one turn makes, the newest (an older one
// not yet spoken is replaced), told by one showing of an element of its own and by nothing else
// (a reader that spoke a new name as well would say it twice); words said before are not said
// again with the next.
TEST(ScreenReaderTest, EachAnnouncementIsSpokenOnceAndAlone)
{
    UiHarness ui;
    ui.root->show();
    EventRecorder events;
    announceToReader(ui.root.get(), QStringLiteral("Showing Library"));
    announceToReader(ui.root.get(), QStringLiteral("Scan finished"));
    endTurn();
    announceToReader(ui.root.get(), QStringLiteral("Review safe items in 4 categories"));
    endTurn();
    EXPECT_EQ(spokenIn(events, ui.root.get()),
              (std::vector<QString>{QStringLiteral("Scan finished"),
                                    QStringLiteral("Review safe items in 4 categories")}));
    // The same news told again a turn later, as two parts of a window may tell one end on a
    // busy machine, is not heard twice.
    announceToReader(ui.root.get(), QStringLiteral("Review safe items in 4 categories"));
    endTurn();
    EXPECT_EQ(spokenIn(events, ui.root.get()).size(), 2u);
    std::vector<QObject*> shown;
    for (const auto& sent : events.all()) {
        if (sent.role != QAccessible::Notification)
            continue;
        EXPECT_TRUE(sent.type == QAccessible::ObjectShow || sent.type == QAccessible::ObjectHide)
            << "event " << sent.type << " for " << sent.name.toStdString();
        if (sent.type == QAccessible::ObjectShow)
            shown.push_back(sent.object);
    }
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NE(shown[0], shown[1]);
    // The announcement said before is no longer shown: a reader finds the newest alone.
    EXPECT_FALSE(qobject_cast<QWidget*>(shown[0])->isVisible());
    EXPECT_EQ(readerLiveRegion(ui.root.get()), shown[1]);
    // One region per window.
    EXPECT_EQ(ui.root->findChildren<QWidget*>(QStringLiteral("readerLiveRegion")).size(), 1);
    QWidget* region = ui.root->findChild<QWidget*>(QStringLiteral("readerLiveRegion"));

    // A dialog's news is told by the window it opened over: a reader speaks a notification
    // with every word of the dialog around it first.
    auto* dialog = new QDialog(ui.root.get());
    auto* inside = new QWidget(dialog);
    dialog->show();
    announceToReader(inside, QStringLiteral("Selected: 1 item"));
    endTurn();
    ASSERT_NE(readerLiveRegion(inside), nullptr);
    EXPECT_EQ(readerLiveRegion(inside)->parentWidget(), region);
    EXPECT_EQ(spokenIn(events, ui.root.get()).back(), QStringLiteral("Selected: 1 item"));
    EXPECT_TRUE(dialog->findChildren<QWidget*>(QStringLiteral("readerLiveRegion")).empty());
}

// Progress is said at a pace a person can follow: the first figure once a gap has passed since
// the last words said, later ones no sooner than a gap after it, the newest of those waiting;
// an outcome is said at once, and a figure that waited is dropped by it.
TEST(ScreenReaderTest, ProgressIsPacedAndOutcomesComeAtOnce)
{
    const std::int64_t gap = ReaderNewsQueue::progressGap;
    const auto progress = ReaderNews::progress;
    const auto outcome = ReaderNews::outcome;
    ReaderNewsQueue queue;
    EXPECT_EQ(queue.take(0), std::nullopt);
    queue.add(QStringLiteral("Scan started."), outcome, 0);
    queue.add(QStringLiteral("0 of 6 checks done"), progress, 0); // the outcome waits
    EXPECT_EQ(queue.take(0), QStringLiteral("Scan started."));
    EXPECT_EQ(queue.dueAt(), std::nullopt);

    queue.add(QStringLiteral("1 of 6 checks done"), progress, 10);
    queue.add(QStringLiteral("Scanning, 25 percent"), progress, 20);
    EXPECT_EQ(queue.dueAt(), gap);
    EXPECT_EQ(queue.take(gap - 1), std::nullopt);
    EXPECT_EQ(queue.take(gap), QStringLiteral("Scanning, 25 percent"));
    queue.add(QStringLiteral("2 of 6 checks done"), progress, gap + 50);
    EXPECT_EQ(queue.take(gap + 100), std::nullopt);
    // A page shown meanwhile is said at once and puts the figure after it.
    queue.add(QStringLiteral("Halvorn"), outcome, gap + 150);
    EXPECT_EQ(queue.take(gap + 200), QStringLiteral("Halvorn"));
    queue.add(QStringLiteral("3 of 6 checks done"), progress, gap + 250);
    EXPECT_EQ(queue.dueAt(), 2 * gap + 200);
    // The end drops the figure still waiting.
    queue.add(QStringLiteral("Scan finished. Review safe items in 5 categories"), outcome,
              gap + 300);
    EXPECT_EQ(queue.take(gap + 300),
              QStringLiteral("Scan finished. Review safe items in 5 categories"));
    EXPECT_EQ(queue.take(10 * gap), std::nullopt);
    // Blank words are no news.
    queue.add(QStringLiteral("  "), outcome, 10 * gap);
    EXPECT_EQ(queue.dueAt(), std::nullopt);
}

// A figure is never the first thing a window says of its work: with nothing said before, it
// waits a gap from when it first came (the start, said meanwhile, goes first and puts it a gap
// after itself), and newer figures replacing it keep that wait.
TEST(ScreenReaderTest, AFigureNeverComesBeforeTheWorkIsSaidToStart)
{
    const std::int64_t gap = ReaderNewsQueue::progressGap;
    struct Case {
        const char* what;
        std::int64_t startAt; // when the start is said; negative: never
        std::int64_t figureDue;
    };
    for (const Case& c : {Case{"no start said", -1, 1000 + gap},
                          Case{"the start said after the figure came", 3000, 3000 + gap}}) {
        SCOPED_TRACE(c.what);
        ReaderNewsQueue queue;
        queue.add(QStringLiteral("0 of 6 checks done"), ReaderNews::progress, 1000);
        queue.add(QStringLiteral("1 of 6 checks done"), ReaderNews::progress, 2000);
        EXPECT_EQ(queue.take(1000), std::nullopt);
        if (c.startAt >= 0) {
            queue.add(QStringLiteral("Scan started."), ReaderNews::outcome, c.startAt);
            EXPECT_EQ(queue.take(c.startAt), QStringLiteral("Scan started."));
            queue.add(QStringLiteral("1 of 6 checks done"), ReaderNews::progress, c.startAt);
        }
        EXPECT_EQ(queue.dueAt(), c.figureDue);
        EXPECT_EQ(queue.take(c.figureDue - 1), std::nullopt);
        EXPECT_EQ(queue.take(c.figureDue), QStringLiteral("1 of 6 checks done"));
    }
}

// A line that tells progress reaches the live region at that pace, not at each change.
TEST(ScreenReaderTest, AProgressLineIsSpokenAtAPace)
{
    UiHarness ui;
    auto* line = statusLine(ui.root.get());
    line->setRole(ThemedText::Role::progress);
    ui.root->show();
    EventRecorder events;
    announceToReader(ui.root.get(), QStringLiteral("Scan started."));
    endTurn();
    for (int done = 1; done <= 4; ++done) {
        line->setText(QStringLiteral("%1 of 6 checks done").arg(done));
        endTurn();
    }
    // The figures wait out their gap after the start (far longer than these turns take).
    EXPECT_EQ(spokenIn(events, ui.root.get()),
              std::vector<QString>{QStringLiteral("Scan started.")});
    EXPECT_EQ(element(line)->role(), QAccessible::StaticText);
}

// Long work is told with how long it has run, so each telling differs from the one before even
// while its figures stand still.
TEST(ScreenReaderTest, ProgressIsToldWithHowLongTheWorkHasRun)
{
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 seconds"},          {1'999, "1 second"},           {59'000, "59 seconds"},
        {60'000, "1 minute"},      {61'000, "1 minute 1 second"}, {125'400, "2 minutes 5 seconds"},
        {3'600'000, "60 minutes"},
    };
    for (const auto& [ms, words] : cases)
        EXPECT_EQ(ReaderProgress::duration(ms), QString::fromUtf8(words)) << ms;
    EXPECT_EQ(ReaderProgress::words(QStringLiteral("Scanning"), 12'000,
                                    QStringLiteral("nothing found yet")),
              QStringLiteral("Scanning for 12 seconds: nothing found yet."));

    // It ends once the work is over, and tells nothing meanwhile for a page nobody sees.
    UiHarness ui;
    bool over = false;
    auto* told = new ReaderProgress(ui.root.get(), QStringLiteral("Scanning"),
                                    [&]() -> std::optional<QString> {
                                        if (over)
                                            return std::nullopt;
                                        return QStringLiteral("nothing found yet");
                                    });
    EventRecorder events;
    told->start();
    EXPECT_TRUE(told->isTelling());
    over = true;
    QTRY_VERIFY_WITH_TIMEOUT(!told->isTelling(), 3 * ReaderProgress::tellEvery);
    EXPECT_TRUE(events.all().empty());
}

// Titles head what follows them and other words are text, never an anonymous panel.
TEST(ScreenReaderTest, TextsSpeakAsHeadingsOrText)
{
    UiHarness ui;
    const std::pair<const QFont*, QAccessible::Role> cases[] = {
        {&AppFont::title(), QAccessible::Heading},      {&AppFont::heading(), QAccessible::Heading},
        {&AppFont::subhead(), QAccessible::StaticText}, {&AppFont::body(), QAccessible::StaticText},
        {&AppFont::caption(), QAccessible::StaticText},
    };
    for (const auto& [font, role] : cases) {
        SCOPED_TRACE(font->pixelSize());
        auto* text = new ThemedText(
            QStringLiteral("Free up space"), *font, [](const ThemeColors& c) { return c.fg; },
            ui.root.get());
        EXPECT_EQ(element(text)->role(), role);
        EXPECT_EQ(element(text)->text(QAccessible::Name), QStringLiteral("Free up space"));
    }
    // A heading set as text on purpose stays text.
    auto* figure = new ThemedText(
        QStringLiteral("12 GB"), AppFont::title(), [](const ThemeColors& c) { return c.fg; },
        ui.root.get());
    figure->setRole(ThemedText::Role::text);
    EXPECT_EQ(element(figure)->role(), QAccessible::StaticText);
}

// A progress bar is named, carries its whole percent and tells a listener each new one.
TEST(ScreenReaderTest, AProgressBarIsNamedAndSendsItsValue)
{
    UiHarness ui;
    auto* bar = new AccentProgressBar({}, 0.1, ui.root.get());
    QAccessibleInterface* a = element(bar);
    EXPECT_EQ(a->role(), QAccessible::ProgressBar);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Progress"));
    bar->setAccessibleName(QStringLiteral("Scan progress"));
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Scan progress"));
    ASSERT_NE(a->valueInterface(), nullptr);
    EXPECT_DOUBLE_EQ(a->valueInterface()->currentValue().toDouble(), 10);
    EXPECT_DOUBLE_EQ(a->valueInterface()->maximumValue().toDouble(), 100);

    EventRecorder events;
    bar->setFraction(0.25);
    EXPECT_DOUBLE_EQ(a->valueInterface()->currentValue().toDouble(), 25);
    EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("25 percent"));
    EXPECT_EQ(events.of(bar, QAccessible::ValueChanged).size(), 1u);
    bar->setFraction(0.2549); // still 25 percent: nothing new to hear
    EXPECT_EQ(events.of(bar, QAccessible::ValueChanged).size(), 1u);
    bar->setFraction(0.9);
    EXPECT_EQ(events.of(bar, QAccessible::ValueChanged).size(), 2u);

    // A bar whose progress the live region tells in words is read, never told: a reader would
    // hear the same progress twice, the bar's unpaced.
    bar->setValueNews(AccentProgressBar::ValueNews::toldInWords);
    bar->setFraction(0.95);
    bar->setFraction(0.2);
    EXPECT_EQ(events.of(bar, QAccessible::ValueChanged).size(), 2u);
    EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("20 percent"));

    // A captioned bar is named by its caption; the percent stays its value.
    auto* meter = new AccentProgressBar({.caption = QStringLiteral("Memory")}, 0.42, ui.root.get());
    EXPECT_EQ(element(meter)->text(QAccessible::Name), QStringLiteral("Memory"));
    EXPECT_EQ(element(meter)->text(QAccessible::Value), QStringLiteral("42 percent"));
}

// The sidebar's scan progress is read where it is and never told as it moves (the window's
// live region tells the run's progress, at a pace): the window hands it the run's status at
// every change of the run, and while no scan runs it is hidden.
TEST(ScreenReaderTest, TheSidebarProgressIsReadNotTold)
{
    using Status = SidebarScanProgress::Status;
    UiHarness ui;
    auto* progress = new SidebarScanProgress(std::nullopt, ui.root.get());
    ui.root->show();
    EventRecorder events;
    struct Step {
        std::optional<Status> status;
        QString value; // empty: hidden from a reader
    };
    for (const Step& step : {Step{std::nullopt, {}},
                             Step{Status(QStringLiteral("Cleanup"), 0.131), "Cleanup, 13 percent"},
                             Step{Status(QStringLiteral("Cleanup"), 0.132), "Cleanup, 13 percent"},
                             Step{Status(QStringLiteral("Cleanup"), 0.5), "Cleanup, 50 percent"},
                             Step{std::nullopt, {}}}) {
        progress->setStatus(step.status);
        EXPECT_EQ(element(progress)->state().invisible, step.value.isEmpty());
        if (!step.value.isEmpty())
            EXPECT_EQ(element(progress)->text(QAccessible::Value), step.value);
    }
    EXPECT_TRUE(events.of(progress, QAccessible::ValueChanged).empty());
}

// A chip whose words need their context is named in full: five tiles each show "Review".
TEST(ScreenReaderTest, AChipNamedInFullIsHeardByThatName)
{
    UiHarness ui;
    auto* review = new GlassChip(
        QStringLiteral("Review"), std::nullopt, false, [] {}, ui.root.get());
    review->setKind(GlassChip::Kind::command);
    EXPECT_EQ(element(review)->text(QAccessible::Name), QStringLiteral("Review"));
    review->setAccessibleName(QStringLiteral("Review Cleanup"));
    EXPECT_EQ(element(review)->text(QAccessible::Name), QStringLiteral("Review Cleanup"));
}

// A chip that runs a command each time is a plain button; only a chip that stays on or off
// is spoken as a toggle, and a chip that is one choice of a row (a scan depth) as a radio
// button, checked when chosen, pressable through the bus.
TEST(ScreenReaderTest, OnlyToggleChipsAreCheckable)
{
    UiHarness ui;
    auto* toggle = new GlassChip(
        QStringLiteral("Large files"), std::nullopt, true, [] {}, ui.root.get());
    auto* command = new GlassChip(
        QStringLiteral("Quick Scan"), std::string("bolt.fill"), false, [] {}, ui.root.get());
    command->setKind(GlassChip::Kind::command);
    EXPECT_TRUE(element(toggle)->state().checkable);
    EXPECT_TRUE(element(toggle)->state().checked);
    EXPECT_EQ(element(command)->role(), QAccessible::Button);
    EXPECT_FALSE(element(command)->state().checkable);
    command->setOn(true); // drawn as on while it runs, still not a toggle
    EXPECT_FALSE(element(command)->state().checkable);
    EXPECT_FALSE(element(command)->state().checked);

    int picked = 0;
    auto* choice = new GlassChip(
        QStringLiteral("Regular"), std::nullopt, false, [&] { ++picked; }, ui.root.get());
    choice->setKind(GlassChip::Kind::choice);
    EXPECT_EQ(element(choice)->role(), QAccessible::RadioButton);
    EXPECT_FALSE(element(choice)->state().checked);
    choice->setOn(true);
    EXPECT_TRUE(element(choice)->state().checked);
    ASSERT_NE(element(choice)->actionInterface(), nullptr);
    element(choice)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(picked, 1);
}

// The header's words are their own nodes, the title a heading; its controls are not inside a
// text node, where a reader would not look for them.
TEST(ScreenReaderTest, AHeaderIsAGroupWithAHeadingBeforeItsControls)
{
    UiHarness ui;
    auto* header = new SectionHeader(QStringLiteral("Varnelle"), QStringLiteral("Cleanup"),
                                     QStringLiteral("Free up space"), ui.root.get());
    auto* refresh = new ThemedButton(QStringLiteral("Refresh"), ButtonStyle::secondary);
    header->addTrailing(refresh);
    header->resize(700, header->heightForWidth(700));
    ui.root->show();

    QAccessibleInterface* h = element(header);
    EXPECT_NE(h->role(), QAccessible::StaticText);
    std::vector<std::pair<QAccessible::Role, QString>> children;
    for (int i = 0; i < h->childCount(); ++i) {
        QAccessibleInterface* c = h->child(i);
        if (c->state().invisible)
            continue;
        children.emplace_back(c->role(), c->text(QAccessible::Name));
    }
    const std::vector<std::pair<QAccessible::Role, QString>> expected = {
        {QAccessible::StaticText, QStringLiteral("Varnelle")},
        {QAccessible::Heading, QStringLiteral("Cleanup")},
        {QAccessible::StaticText, QStringLiteral("Free up space")},
        {QAccessible::Button, QStringLiteral("Refresh")},
    };
    EXPECT_EQ(children, expected);
    // The words lie over where they are drawn, so a reader's review points at them.
    const QWidget* title = nullptr;
    for (QObject* child : header->children())
        if (auto* words = dynamic_cast<SpokenWords*>(child);
            words && words->words() == QStringLiteral("Cleanup"))
            title = words;
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->geometry().intersects(header->titleRect().toAlignedRect()));
}

// Return and Enter (on the keypad too) press a button with the focus exactly as Space does;
// with a modifier, or on a disabled button, they do nothing.
TEST(ScreenReaderTest, ReturnAndEnterPressButtonsLikeSpace)
{
    UiHarness ui;
    const std::vector<std::pair<const char*, std::function<QAbstractButton*(QWidget*)>>> kinds = {
        {"button",
         [](QWidget* p) {
             return new ThemedButton(QStringLiteral("Continue"), ButtonStyle::primary, p);
         }},
        {"symbol",
         [](QWidget* p) {
             return new SymbolButton(
                 "xmark.circle.fill", 16, [](const ThemeColors& c) { return c.faint; },
                 QStringLiteral("Dismiss"), p);
         }},
        {"chip",
         [](QWidget* p) {
             return new GlassChip(
                 QStringLiteral("Quick Scan"), std::nullopt, false, [] {}, p);
         }},
        {"switch", [&ui](QWidget* p) { return new ToggleSwitch(p, &ui.driver); }},
    };
    const std::pair<int, Qt::KeyboardModifiers> keys[] = {
        {Qt::Key_Return, Qt::NoModifier},
        {Qt::Key_Enter, Qt::KeypadModifier},
        {Qt::Key_Space, Qt::NoModifier},
    };
    ui.root->show();
    for (const auto& [name, make] : kinds) {
        SCOPED_TRACE(name);
        QAbstractButton* button = make(ui.root.get());
        button->show();
        int clicks = 0;
        QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
        for (const auto& [key, modifiers] : keys) {
            SCOPED_TRACE(key);
            const int before = clicks;
            const bool wasChecked = button->isChecked();
            QTest::keyClick(button, Qt::Key(key), modifiers);
            EXPECT_EQ(clicks, before + 1);
            if (button->isCheckable())
                EXPECT_NE(button->isChecked(), wasChecked);
        }
        const int before = clicks;
        QTest::keyClick(button, Qt::Key_Return, Qt::ControlModifier);
        button->setEnabled(false);
        QTest::keyClick(button, Qt::Key_Return);
        EXPECT_EQ(clicks, before);
    }
}

// The eyebrow above a page's title reads at 4.5:1 wherever the page's backdrop puts it: on
// the gradient's upper half, under the accent glow at its strongest.
TEST(ScreenReaderTest, TheEyebrowReadsOnTheTintedBackdrop)
{
    for (const ThemeColors* colors : {&ThemeColors::dark(), &ThemeColors::light()}) {
        SCOPED_TRACE(colors->isDark ? "dark" : "light");
        QImage backdrop(1100, 720, QImage::Format_RGB32);
        {
            QPainter p(&backdrop);
            AuroraBackground::paint(p, QRectF(backdrop.rect()), *colors, false, 0);
        }
        const QColor eyebrow = Eyebrow::color(*colors);
        double worst = 21;
        for (int y = 0; y < 200; y += 4)
            for (int x = 0; x < backdrop.width(); x += 4)
                worst = std::min(worst, contrastRatio(eyebrow, backdrop.pixelColor(x, y)));
        EXPECT_GE(worst, 4.5);
    }
}

} // namespace
} // namespace varnelle
