// What the pacer between the application and a screen reader lets through: each element's
// newest words at a pace a reader keeps up with, nothing for what is hidden or gone, a part
// shown as one, and words before the focus that reads them.

#include "ui/accessibility/ReaderEventPacer.h"
#include "ui/controls/AccentProgressBar.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/AppFont.h"

#include "UiTestSupport.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace varnelle {
namespace {

using test::UiHarness;

// Stands where the reader's bus would be, under a pacer whose clock the test moves. Qt hands
// events on only while a reader listens, which no test platform does: the reader's side tells
// the pacer what Qt would.
class PacedReader {
public:
    struct Heard {
        QPointer<QObject> object;
        const QObject* address;
        QAccessible::Event type;
        QString name;
    };

    PacedReader()
    {
        s_heard = &m_heard;
        m_previous = QAccessible::installUpdateHandler(&PacedReader::record);
        m_pacer = std::make_unique<ReaderEventPacer>([this] { return m_now; });
    }
    ~PacedReader()
    {
        m_pacer.reset();
        QAccessible::installUpdateHandler(m_previous);
        s_heard = nullptr;
    }

    // What Qt sends a reader when a label's words change, and when a part shows or hides
    // (each element inside it told as well).
    void rename(ThemedText* text, const QString& words)
    {
        text->setText(words);
        tell(text, QAccessible::NameChanged);
    }
    void show(QWidget* part)
    {
        part->show();
        for (QWidget* inner : part->findChildren<QWidget*>())
            tell(inner, QAccessible::ObjectShow);
        tell(part, QAccessible::ObjectShow);
    }
    void hide(QWidget* part)
    {
        part->hide();
        for (QWidget* inner : part->findChildren<QWidget*>())
            tell(inner, QAccessible::ObjectHide);
        tell(part, QAccessible::ObjectHide);
    }
    void tell(QObject* object, QAccessible::Event type)
    {
        QAccessibleEvent event(object, type);
        m_pacer->take(&event);
    }
    void take(QAccessibleEvent* event) { m_pacer->take(event); }
    void tellValue(QObject* object)
    {
        QAccessibleValueChangeEvent event(object, QStringLiteral("anything"));
        m_pacer->take(&event);
    }

    // Moves the clock past the pacer's interval and lets it send what waited.
    void intervalLater()
    {
        m_now += ReaderEventPacer::defaultInterval;
        m_pacer->sendDue();
    }
    // Lets the event loop run what waits for the turn's end, a deleteLater included (which
    // only a running loop carries out), as the application's loop does.
    static void endTurn()
    {
        for (int pass = 0; pass < 3; ++pass) {
            QEventLoop loop;
            QTimer::singleShot(0, &loop, &QEventLoop::quit);
            loop.exec();
        }
    }

    std::vector<Heard> of(const QObject* object, QAccessible::Event type) const
    {
        std::vector<Heard> found;
        for (const Heard& h : m_heard)
            if (h.address == object && h.type == type)
                found.push_back(h);
        return found;
    }
    const std::vector<Heard>& heard() const { return m_heard; }
    void clear() { m_heard.clear(); }

private:
    static void record(QAccessibleEvent* event)
    {
        if (!s_heard)
            return;
        QAccessibleInterface* i = event->accessibleInterface();
        s_heard->push_back({event->object(), event->object(), event->type(),
                            i ? i->text(QAccessible::Name) : QString()});
    }

    static inline std::vector<Heard>* s_heard = nullptr;
    std::vector<Heard> m_heard;
    QAccessible::UpdateHandler m_previous = nullptr;
    std::int64_t m_now = 1'000'000;
    std::unique_ptr<ReaderEventPacer> m_pacer;
};

ThemedText* figure(QWidget* parent)
{
    auto* text = new ThemedText(
        QStringLiteral("0 KB"), AppFont::body(), [](const ThemeColors& c) { return c.fg; }, parent);
    text->setGeometry(0, 0, 200, 30);
    return text;
}

// A figure that changes many times within one interval is heard at once, then once more when
// the interval ends, with its newest words; the same words again say nothing.
TEST(ReaderEventPacerTest, ALiveFigureIsHeardOncePerIntervalWithItsNewestWords)
{
    UiHarness ui;
    auto* value = figure(ui.root.get());
    ui.root->show();
    PacedReader reader;
    for (int k = 1; k <= 50; ++k)
        reader.rename(value, QStringLiteral("%1 MB").arg(k));
    auto named = reader.of(value, QAccessible::NameChanged);
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].name, QStringLiteral("1 MB"));

    reader.intervalLater();
    named = reader.of(value, QAccessible::NameChanged);
    ASSERT_EQ(named.size(), 2u);
    EXPECT_EQ(named[1].name, QStringLiteral("50 MB"));

    // What the keyboard changes where it is passes at once: each step of a focused value.
    ui.root->activateWindow();
    QApplication::setActiveWindow(ui.root.get());
    value->setFocusPolicy(Qt::StrongFocus);
    value->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), value);
    reader.clear();
    for (int k = 1; k <= 3; ++k)
        reader.rename(value, QStringLiteral("Level %1").arg(k));
    EXPECT_EQ(reader.of(value, QAccessible::NameChanged).size(), 3u);
    value->clearFocus();
    reader.intervalLater();
    reader.clear();

    // Qt tells a reader of every name set, changed or not.
    reader.intervalLater();
    reader.rename(value, value->text());
    reader.intervalLater();
    EXPECT_TRUE(reader.of(value, QAccessible::NameChanged).empty());
}

// Nothing is said of an element nobody sees or that is gone; one that was heard before and
// changed while hidden is told its new words when it shows again.
TEST(ReaderEventPacerTest, NothingIsSentForWhatIsHiddenOrGone)
{
    UiHarness ui;
    auto* hidden = figure(ui.root.get());
    hidden->hide();
    auto* going = figure(ui.root.get());
    auto* returning = figure(ui.root.get());
    ui.root->show();
    PacedReader reader;

    reader.rename(hidden, QStringLiteral("12 MB"));
    reader.rename(going, QStringLiteral("1 MB"));
    reader.rename(going, QStringLiteral("2 MB")); // waits for the interval
    reader.rename(returning, QStringLiteral("5 MB"));
    reader.hide(returning);
    reader.rename(returning, QStringLiteral("6 MB"));
    EXPECT_TRUE(reader.of(hidden, QAccessible::NameChanged).empty());
    EXPECT_EQ(reader.of(going, QAccessible::NameChanged).size(), 1u);
    const QObject* gone = going;
    delete going;
    reader.intervalLater();
    PacedReader::endTurn();
    EXPECT_EQ(reader.of(gone, QAccessible::NameChanged).size(), 1u) << "sent after it was gone";
    EXPECT_TRUE(reader.of(hidden, QAccessible::NameChanged).empty());
    EXPECT_EQ(reader.of(returning, QAccessible::NameChanged).size(), 1u);

    reader.clear();
    reader.show(returning);
    PacedReader::endTurn();
    const auto named = reader.of(returning, QAccessible::NameChanged);
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].name, QStringLiteral("6 MB"));
    EXPECT_EQ(reader.of(returning, QAccessible::ObjectShow).size(), 1u);
}

// A part shown or hidden as a whole is told as one element, not as each of its words.
TEST(ReaderEventPacerTest, APartShownOrHiddenIsToldAsOne)
{
    UiHarness ui;
    auto* part = new QWidget(ui.root.get());
    auto* layout = new QVBoxLayout(part);
    std::vector<QWidget*> words;
    for (int k = 0; k < 5; ++k) {
        words.push_back(figure(part));
        layout->addWidget(words.back());
    }
    part->hide();
    ui.root->show();
    PacedReader reader;

    reader.show(part);
    PacedReader::endTurn();
    EXPECT_EQ(reader.of(part, QAccessible::ObjectShow).size(), 1u);
    reader.hide(part);
    PacedReader::endTurn();
    EXPECT_EQ(reader.of(part, QAccessible::ObjectHide).size(), 1u);
    for (QWidget* w : words) {
        EXPECT_TRUE(reader.of(w, QAccessible::ObjectShow).empty());
        EXPECT_TRUE(reader.of(w, QAccessible::ObjectHide).empty());
    }

    // Shown and gone within one turn, or taken off the page to be deleted: never told.
    reader.clear();
    auto* brief = figure(ui.root.get());
    reader.show(brief);
    delete brief;
    reader.show(part);
    PacedReader::endTurn();
    reader.clear();
    reader.hide(part);
    part->deleteLater();
    PacedReader::endTurn();
    EXPECT_TRUE(reader.heard().empty());

    // Marked as leaving its page, a part is told nothing of, even while its deletion waits for
    // a later turn than the one that hid it (as under a dialog's own loop).
    auto* leaving = new QWidget(ui.root.get());
    figure(leaving);
    leaving->show();
    PacedReader::endTurn();
    reader.clear();
    ReaderEventPacer::markLeaving(leaving);
    reader.hide(leaving);
    PacedReader::endTurn();
    reader.show(leaving); // shown again before it goes: still leaving
    PacedReader::endTurn();
    EXPECT_TRUE(reader.heard().empty());
    delete leaving;
}

// A value change reaches a reader only from an element that has a value; an element that has
// words waiting sends them before its focus, so the reader reads the newest.
TEST(ReaderEventPacerTest, ValuesComeFromValuedElementsAndWordsBeforeTheFocus)
{
    UiHarness ui;
    auto* bar = new AccentProgressBar({}, 0.1, ui.root.get());
    auto* plain = figure(ui.root.get());
    ui.root->show();
    PacedReader reader;

    bar->setFraction(0.5);
    reader.tellValue(bar);
    EXPECT_EQ(reader.of(bar, QAccessible::ValueChanged).size(), 1u);
    reader.tellValue(plain);
    EXPECT_TRUE(reader.of(plain, QAccessible::ValueChanged).empty());

    reader.rename(plain, QStringLiteral("Stop scanning, 10 percent"));
    reader.rename(plain, QStringLiteral("Stop scanning, 20 percent")); // waits for the interval
    ui.root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(ui.root.get()));
    plain->setFocus();
    reader.clear();
    reader.tell(plain, QAccessible::Focus);
    ASSERT_EQ(reader.heard().size(), 2u);
    EXPECT_EQ(reader.heard()[0].type, QAccessible::NameChanged);
    EXPECT_EQ(reader.heard()[0].name, QStringLiteral("Stop scanning, 20 percent"));
    EXPECT_EQ(reader.heard()[1].type, QAccessible::Focus);
}

// Qt tells a control whose focus is cleared, or which is deleted with it, as if it took the
// focus: a reader would hear it once more, or hear an object already gone, before the control
// that takes the keyboard next. Only the control that holds the keyboard is heard taking it.
TEST(ReaderEventPacerTest, AFocusIsHeardOnlyFromTheControlThatHoldsIt)
{
    UiHarness ui;
    auto* leaving = figure(ui.root.get());
    auto* next = figure(ui.root.get());
    ui.root->show();
    ui.root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(ui.root.get()));
    PacedReader reader;

    leaving->setFocus();
    reader.tell(leaving, QAccessible::Focus);
    EXPECT_EQ(reader.of(leaving, QAccessible::Focus).size(), 1u);
    leaving->clearFocus();
    reader.clear();
    reader.tell(leaving, QAccessible::Focus);
    EXPECT_TRUE(reader.heard().empty());
    next->setFocus();
    reader.tell(next, QAccessible::Focus);
    EXPECT_EQ(reader.of(next, QAccessible::Focus).size(), 1u);
    EXPECT_EQ(reader.heard().size(), 1u);
}

// A control made of parts the keyboard moves among (a treemap's tiles), each a child element.
class PartsWidget : public QWidget {
public:
    using QWidget::QWidget;
    int current = 0;
};

class PartElement : public QAccessibleInterface {
public:
    PartElement(PartsWidget* owner, int index) : m_owner(owner), m_index(index) {}
    bool isValid() const override { return m_owner; }
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* parent() const override
    {
        return QAccessible::queryAccessibleInterface(m_owner);
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text) const override
    {
        return QStringLiteral("part %1").arg(m_index);
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override { return {}; }

private:
    QPointer<PartsWidget> m_owner;
    int m_index;
};

class PartsElement : public QAccessibleWidget {
public:
    explicit PartsElement(PartsWidget* w) : QAccessibleWidget(w, QAccessible::Grouping)
    {
        for (int i = 0; i < 3; ++i)
            m_ids.push_back(QAccessible::registerAccessibleInterface(new PartElement(w, i)));
    }
    ~PartsElement() override
    {
        for (auto id : m_ids)
            QAccessible::deleteAccessibleInterface(id);
    }
    int childCount() const override { return int(m_ids.size()); }
    QAccessibleInterface* child(int i) const override
    {
        return i >= 0 && i < childCount() ? QAccessible::accessibleInterface(m_ids[i]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* c) const override
    {
        for (int i = 0; i < childCount(); ++i)
            if (child(i) == c)
                return i;
        return -1;
    }
    QAccessibleInterface* focusChild() const override
    {
        auto* w = static_cast<PartsWidget*>(widget());
        return w->hasFocus() ? child(w->current) : nullptr;
    }

private:
    std::vector<QAccessible::Id> m_ids;
};

QAccessibleInterface* partsFactory(const QString&, QObject* object)
{
    if (auto* w = dynamic_cast<PartsWidget*>(object))
        return new PartsElement(w);
    return nullptr;
}

// A control whose keyboard is on one of its parts is heard taking it as that part, once: Qt
// tells the part as the control's focus-in moves onto it and then the whole control, which a
// reader would speak last, so that the focus seems to land on the container.
TEST(ReaderEventPacerTest, AControlOfPartsIsHeardTakingTheKeyboardOnceAsItsPart)
{
    QAccessible::installFactory(partsFactory);
    UiHarness ui;
    auto* parts = new PartsWidget(ui.root.get());
    parts->setFocusPolicy(Qt::StrongFocus);
    parts->setGeometry(0, 0, 100, 40);
    ui.root->show();
    ui.root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(ui.root.get()));
    PacedReader reader;

    const struct {
        const char* what;
        bool partToldFirst;
    } cases[] = {{"the part told, then the whole", true}, {"the whole told alone", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        parts->clearFocus();
        reader.clear();
        parts->current = c.partToldFirst ? 1 : 2;
        parts->setFocus();
        if (c.partToldFirst) {
            QAccessibleEvent part(parts, QAccessible::Focus);
            part.setChild(parts->current);
            reader.take(&part);
        }
        reader.tell(parts, QAccessible::Focus);
        const auto heard = reader.of(parts, QAccessible::Focus);
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard.front().name, QStringLiteral("part %1").arg(parts->current));
    }
    QAccessible::removeFactory(partsFactory);
}

} // namespace
} // namespace varnelle
