// The one text widget: measured as Qt measures text, drawn as Qt draws it, drawing again only
// what new words change, and speaking its words to assistive technology.

#include "ui/text/ThemedText.h"

#include "ui/surfaces/GlassCard.h"
#include "ui/theme/AppFont.h"

#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPaintEvent>
#include <QScreen>
#include <QTest>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace varnelle {
namespace {

using test::UiHarness;

// A text that counts how often it is measured.
struct Counted : ThemedText {
    using ThemedText::ThemedText;
    mutable int hints = 0;
    mutable int heights = 0;
    QSize sizeHint() const override
    {
        ++hints;
        return ThemedText::sizeHint();
    }
    int heightForWidth(int width) const override
    {
        ++heights;
        return ThemedText::heightForWidth(width);
    }
};

// A wrapped text measures as boundingRect does at any width it is asked about, before and
// after its words change, and draws at its own width what it would had it never been measured
// elsewhere.
TEST(ThemedTextWrapped, MeasuresEveryWidthAndDrawsItsOwnAsQtDoes)
{
    test::UiHarness ui(ThemeColors::dark(), {400, 200});
    const auto color = [](const ThemeColors& c) { return c.fg; };
    auto* text = new ThemedText({}, AppFont::caption(), color, ui.root.get());
    text->setGeometry(0, 0, 170, 90);
    const auto expectedHeight = [&](const QString& words, int width) {
        const QFontMetricsF fm(text->font());
        const double height =
            fm.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, words).height();
        return static_cast<int>(std::ceil(std::max(height, fm.height())));
    };
    for (const QString& words :
         {QStringLiteral("Using the most memory"), QStringLiteral("Using the most CPU"),
          QStringLiteral("Network traffic is shared out among the apps by their open "
                         "connections, sampled every two seconds.")}) {
        text->setText(words);
        for (const int width : {720, 232, 170, 61, 170})
            EXPECT_EQ(text->heightForWidth(width), expectedHeight(words, width))
                << words.toStdString() << " at " << width;
        EXPECT_EQ(text->sizeHint().height(),
                  expectedHeight(
                      words, static_cast<int>(std::ceil(std::min(
                                 QFontMetricsF(text->font()).horizontalAdvance(words) + 1, 1e6)))))
            << words.toStdString();
        // Measured at another width last: drawn at its own all the same, as a text with the
        // same words that was never measured draws them.
        text->heightForWidth(61);
        auto* fresh = new ThemedText(words, AppFont::caption(), color, ui.root.get());
        fresh->setGeometry(text->geometry());
        const auto drawn = [](QWidget* widget) {
            QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            widget->render(&image);
            return image;
        };
        EXPECT_EQ(drawn(text), drawn(fresh)) << words.toStdString();
        delete fresh;
    }
}

// A line of text shows whole while it fits and cut as elidedText cuts it when it does not, at
// the very width of its words and around it, through changes of words and of font.
TEST(ThemedTextLine, ShowsWhatFitsAndElidesTheRestAsQtDoes)
{
    test::UiHarness ui(ThemeColors::dark(), {300, 60});
    const auto color = [](const ThemeColors& c) { return c.fg; };
    auto* line =
        new ThemedText({}, AppFont::body(), color, ui.root.get(), ThemedText::Wrap::singleLine);
    // The same line given what it should show, at the same place and width.
    auto* reference =
        new ThemedText({}, AppFont::body(), color, ui.root.get(), ThemedText::Wrap::singleLine);
    line->move(0, 0);
    reference->move(0, 30);
    const auto shows = [&](const QString& text, int width, const QFont& font) {
        line->setFont(font);
        reference->setFont(font);
        line->setText(text);
        line->resize(width, 24);
        reference->resize(width, 24);
        reference->setText(QFontMetricsF(font).elidedText(text, Qt::ElideRight, width));
        return line->grab().toImage() == reference->grab().toImage();
    };
    for (const QFont& font : {AppFont::body(), AppFont::caption(), AppFont::heading()}) {
        for (const QString& text : {QStringLiteral("54.7 MB"), QStringLiteral("Background helper"),
                                    QStringLiteral("kworker/u32:2-ext4-rsv-conversion")}) {
            const int advance =
                static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
            for (const int width : {advance + 3, advance, advance - 1, advance / 2, 12})
                EXPECT_TRUE(shows(text, width, font))
                    << text.toStdString() << " at " << width << " of " << advance << " in "
                    << font.pointSizeF() << " pt";
        }
        // The shortest width asked for is the ellipsis of this font.
        EXPECT_EQ(line->minimumSizeHint(),
                  QSize(static_cast<int>(QFontMetricsF(font).horizontalAdvance(QChar(0x2026)) + 1),
                        static_cast<int>(std::ceil(QFontMetricsF(font).height()))));
    }
}

// A paragraph asks for the width of its words on one line, up to 480, and at any width for
// the height boundingRect gives them; through changes of its words, long and short, with line
// breaks of their own or none.
TEST(ThemedTextParagraph, AsksForItsWordsWidthUpToACapAndTheirHeightAtAnyWidth)
{
    UiHarness ui(ThemeColors::dark(), {900, 400});
    const QFont font = AppFont::body();
    auto* text = new ThemedText(
        {}, font, [](const ThemeColors& c) { return c.fg; }, ui.root.get(),
        ThemedText::Wrap::paragraph);
    const QString sentence = QStringLiteral("3.2 GB of 7.8 GB is in use — normal on Linux. ");
    const QString texts[] = {
        QStringLiteral("Short"),
        sentence,
        sentence + sentence + QStringLiteral("And a little more."),
        sentence + sentence + sentence + sentence + sentence,
        QStringLiteral("one\ntwo\nthree\nfour"),
        QStringLiteral("one") + QChar(QChar::LineSeparator) + QStringLiteral("two") +
            QChar(QChar::LineSeparator) + QStringLiteral("three"),
        sentence + QStringLiteral("\n") + sentence + sentence + sentence,
        QString(),
    };
    const QFontMetricsF fm(font);
    const auto height = [&](const QString& words, int width) {
        return static_cast<int>(std::ceil(fm.boundingRect(QRectF(0, 0, std::max(width, 1), 100000),
                                                          Qt::TextWordWrap | Qt::AlignTop, words)
                                              .height()));
    };
    for (int round = 0; round < 2; ++round)
        for (const QString& words : texts) {
            text->setText(words);
            const int natural =
                static_cast<int>(std::ceil(std::min(fm.horizontalAdvance(words), 480.0)));
            EXPECT_EQ(text->sizeHint(), QSize(natural, height(words, natural)))
                << words.toStdString();
            for (const int width : {0, 90, 333, 480, 828})
                EXPECT_EQ(text->heightForWidth(width), height(words, width))
                    << words.toStdString() << " at " << width;
        }
}

// A paragraph its parent places itself is measured only at the width it is given: new words
// never work out its natural width, and each change of its height there reaches the parent,
// which places it again; a change that keeps the height asks the parent for nothing. One left
// to its parent's layout still gives its hint.
TEST(ThemedTextParagraph, PlacedByItsParentItMeasuresOnlyItsHeightAndTellsTheParentOfEachChange)
{
    // Places its one text at its own width and the height the text needs there.
    struct Placing : QWidget {
        Counted* text = nullptr;
        int requests = 0;
        bool event(QEvent* e) override
        {
            if (e->type() == QEvent::LayoutRequest) {
                ++requests;
                text->setGeometry(0, 0, width(), text->heightForWidth(width()));
            }
            return QWidget::event(e);
        }
    };
    const QString sentence = QStringLiteral("3.2 GB of 7.8 GB is in use — normal on Linux. ");
    UiHarness ui(ThemeColors::dark(), {400, 300});
    auto* parent = new Placing;
    parent->setParent(ui.root.get());
    parent->setGeometry(0, 0, 300, 300);
    auto* text = new Counted(
        sentence + sentence, AppFont::body(), [](const ThemeColors& c) { return c.fg; }, parent,
        ThemedText::Wrap::paragraph);
    parent->text = text;
    text->setPlacedByParent(true);
    text->setGeometry(0, 0, 300, text->heightForWidth(300));
    ui.root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(ui.root.get()));
    QApplication::processEvents();
    struct Step {
        const char* name;
        QString words;
        bool newHeight;
    };
    const std::vector<Step> steps = {
        {"a figure", QString(sentence).replace("3.2", "3.3") + sentence, false},
        {"more lines", sentence + sentence + sentence + sentence, true},
        {"a figure in the longer words",
         QString(sentence).replace("7.8", "7.9") + sentence + sentence + sentence, false},
        {"fewer lines", sentence, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const int before = text->height();
        const int requests = parent->requests;
        text->hints = 0;
        text->setText(step.words);
        EXPECT_EQ(text->hints, 0) << "its natural width was measured";
        EXPECT_TRUE(QTest::qWaitFor([&] { return text->height() == text->heightForWidth(300); }));
        EXPECT_EQ(text->height() != before, step.newHeight);
        if (step.newHeight)
            EXPECT_GT(parent->requests, requests);
        else {
            QApplication::processEvents();
            EXPECT_EQ(parent->requests, requests) << "placed again for the same height";
        }
    }
    text->setPlacedByParent(false);
    text->hints = 0;
    text->setText(sentence + QStringLiteral("Again."));
    EXPECT_GT(text->hints, 0) << "a text in a layout tells it its new hint";
}

// A paragraph whose words change draws again only the lines they change, and on a line whose
// other words stay where they were, only the stretch of the change; whatever it draws, the
// window then shows what a full paint of the new words draws. Words read right to left, or
// with combining marks, draw the whole paragraph again.
TEST(ThemedTextRepaint, NewWordsDrawAgainOnlyWhatTheyChange)
{
    const QString tail = QStringLiteral(" of 7.8 GB is in use — normal on Linux, which keeps "
                                        "memory busy rather than idle. Compressed memory: ");
    struct Case {
        const char* name;
        QString before;
        QString after;
        // Where the change may be drawn, given the paragraph's width and line height.
        std::function<QRect(int width, double line)> allowed;
        // The widest stretch drawn, short of the paragraph's width where its line keeps the
        // words after the change in place.
        double widest;
        // Drawn whole: lines that cannot be compared.
        bool whole = false;
    };
    const std::vector<Case> cases = {
        {"a figure on the first line", QStringLiteral("3.2 GB") + tail + QStringLiteral("512 MB."),
         QStringLiteral("3.3 GB") + tail + QStringLiteral("512 MB."),
         [](int width, double line) { return QRect(0, 0, width, int(std::ceil(line)) + 3); }, 0.3},
        {"a word on the second line", QStringLiteral("3.2 GB") + tail + QStringLiteral("512 MB."),
         QStringLiteral("3.2 GB") +
             QString(tail).replace(QStringLiteral("Linux"), QStringLiteral("Linus")) +
             QStringLiteral("512 MB."),
         [](int width, double line) {
             return QRect(0, int(std::floor(line)) - 3, width, int(std::ceil(line)) + 6);
         },
         1.0},
        {"a figure whose new width moves the words after it", QStringLiteral("1.1 GB") + tail,
         QStringLiteral("8.8888 GB") + tail,
         [](int width, double) { return QRect(0, 0, width, 1000); }, 1.0},
        {"words that wrap again after the first line",
         QStringLiteral("Firefox is holding the most memory, across 3 processes, and") + tail,
         QStringLiteral("Firefox is holding the most memory, across 3000000000 processes, and") +
             tail,
         [](int width, double line) { return QRect(0, int(std::floor(line)) - 3, width, 1000); },
         1.0},
        {"words read right to left", QStringLiteral("3.2 GB") + tail + QStringLiteral("שלום."),
         QStringLiteral("3.3 GB") + tail + QStringLiteral("שלום."),
         [](int width, double) { return QRect(0, 0, width, 1000); }, 1.0, true},
        {"combining marks", QStringLiteral("3.2 GB") + tail + QStringLiteral("Z\u0336a\u0337."),
         QStringLiteral("3.2 GB") + tail + QStringLiteral("Z\u0336b\u0337."),
         [](int width, double) { return QRect(0, 0, width, 1000); }, 1.0, true},
    };
    const auto onScreen = [](QWidget* window) {
        return QGuiApplication::primaryScreen()
            ->grabWindow(window->winId())
            .toImage()
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    for (const auto& colors : {ThemeColors::dark(), ThemeColors::light()}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(colors.isDark ? "dark: " : "light: ") + c.name);
            UiHarness ui(colors, {400, 200});
            auto* card = new GlassCard(12, 16, ui.root.get());
            card->setGeometry(20, 20, 360, 160);
            const QFont font = AppFont::system(15, QFont::Normal);
            auto* text = new ThemedText(
                c.before, font, [](const ThemeColors& t) { return t.muted; }, card,
                ThemedText::Wrap::paragraph);
            text->setGeometry(16, 16, 320, 120);
            ui.render(colors.bg); // the root's background
            ui.root->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(ui.root.get()));
            QTest::qWait(20);
            ASSERT_GE(text->heightForWidth(320), 3 * QFontMetricsF(font).height() - 1)
                << "three lines or more";
            test::PaintedRegion painted;
            text->installEventFilter(&painted);

            text->setText(c.after);
            QTest::qWait(20);
            const QRect allowed =
                c.allowed(text->width(), QFontMetricsF(font).lineSpacing()) & text->rect();
            EXPECT_FALSE(painted.region.isEmpty());
            EXPECT_TRUE(painted.region.subtracted(allowed).isEmpty())
                << "drawn " << painted.region.boundingRect().y() << "+"
                << painted.region.boundingRect().height();
            EXPECT_LE(painted.region.boundingRect().width(), c.widest * text->width());
            if (c.whole)
                EXPECT_EQ(painted.region, QRegion(text->rect()));
            else
                EXPECT_NE(painted.region, QRegion(text->rect()));
            EXPECT_EQ(onScreen(ui.root.get()), ui.root->grab().toImage().convertToFormat(
                                                   QImage::Format_ARGB32_Premultiplied))
                << "drawn in part as a full paint draws it";
        }
    }
}

// A wrapped text centred in a measure narrower than itself draws again only the rows of the
// lines that change, where they sit in the measure; one placed from the middle, whose lines
// move with their number, draws all of itself again.
TEST(ThemedTextRepaint, ACentredMeasureDrawsAgainOnlyTheLinesThatChangeWhereTheySit)
{
    const QString before = QStringLiteral("Network traffic is shared out among the apps by their "
                                          "open connections, sampled every 2 seconds.");
    const QString after =
        QString(before).replace(QStringLiteral("2 seconds"), QStringLiteral("3 seconds"));
    struct Case {
        const char* name;
        Qt::Alignment alignment;
        bool whole;
    };
    const Case cases[] = {
        {"centred", Qt::AlignHCenter, false},
        {"centred from the middle", Qt::AlignCenter, true},
    };
    constexpr int measure = 220;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiHarness ui(ThemeColors::dark(), {400, 200});
        auto* card = new GlassCard(12, 16, ui.root.get());
        card->setGeometry(20, 20, 360, 160);
        const QFont font = AppFont::system(15, QFont::Normal);
        auto* text = new ThemedText(
            before, font, [](const ThemeColors& t) { return t.fg; }, card, ThemedText::Wrap::wrap,
            c.alignment);
        text->setMaximumTextWidth(measure);
        text->setGeometry(16, 16, 320, 130);
        test::PaintedRegion painted;
        text->installEventFilter(&painted);
        ui.root->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(ui.root.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !painted.region.isEmpty(); }));
        const double line = QFontMetricsF(text->font()).lineSpacing();
        ASSERT_GE(text->heightForWidth(text->width()), 3 * line - 1) << "three lines or more";

        painted.region = {};
        text->setText(after);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !painted.region.isEmpty(); }));
        if (c.whole) {
            EXPECT_EQ(painted.region, QRegion(text->rect()));
        } else {
            const QRect drawn = painted.region.boundingRect();
            const int left = (text->width() - measure) / 2;
            EXPECT_GE(drawn.top(), static_cast<int>(std::floor(line)) - 3)
                << "the first line keeps its words";
            EXPECT_GE(drawn.left(), left - static_cast<int>(std::ceil(line)))
                << "drawn where the measure sits, not at the widget's left";
            EXPECT_LE(drawn.right(), left + measure + static_cast<int>(std::ceil(line)));
        }
        EXPECT_EQ(QGuiApplication::primaryScreen()
                      ->grabWindow(ui.root->winId())
                      .toImage()
                      .convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  ui.root->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied))
            << "drawn in part as a full paint draws it";
    }
}

// New digits as wide as the old ones leave the words' lines as they were at any width: the text
// is not measured again, and draws again only the figure's stretch. Anything else that changes
// (a letter, a figure growing by a digit) measures it again. Either way it then measures at
// every width and draws as a text that always had the new words.
TEST(ThemedTextRepaint, NewDigitsAsWideAsTheOldOnesAreNotMeasuredAgain)
{
    const QString tail = QStringLiteral(" of 7.8 GB is in use — normal on Linux, which keeps "
                                        "memory busy rather than idle. Compressed memory: 512 MB.");
    struct Case {
        const char* name;
        QString before;
        QString after;
        bool measured;
    };
    const std::vector<Case> cases = {
        {"digits for digits", QStringLiteral("3.25 GB") + tail, QStringLiteral("3.47 GB") + tail,
         false},
        {"digits on a later line", QStringLiteral("3.25 GB") + tail,
         QStringLiteral("3.25 GB") + QString(tail).replace(QStringLiteral("512"), "609"), false},
        {"a digit for a letter", QStringLiteral("3.25 GB") + tail, QStringLiteral("3.2x GB") + tail,
         true},
        // As wide, but the words may no longer break there.
        {"a space for a no-break space", QStringLiteral("3.25 GB") + tail,
         QStringLiteral("3.25\u00a0GB") + tail, true},
        {"a figure one digit longer", QStringLiteral("9.99 GB") + tail,
         QStringLiteral("10.00 GB") + tail, true},
    };
    const QFont font = AppFont::system(15, QFont::Normal);
    const QFontMetricsF metrics(font);
    for (const QChar digit : QStringLiteral("123456789"))
        ASSERT_EQ(metrics.horizontalAdvance(digit), metrics.horizontalAdvance(u'0'))
            << "the test font's digits are all as wide";
    const auto drawn = [](QWidget* widget) {
        QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        widget->render(&image);
        return image;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UiHarness ui(ThemeColors::dark(), {400, 200});
        const auto color = [](const ThemeColors& t) { return t.fg; };
        auto* text = new Counted(c.before, font, color, ui.root.get());
        text->setGeometry(16, 16, 320, 150);
        ui.root->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(ui.root.get()));
        ASSERT_GE(text->heightForWidth(320), 3 * metrics.height() - 1) << "three lines or more";
        test::PaintedRegion painted;
        text->installEventFilter(&painted);
        text->hints = text->heights = 0;
        text->setText(c.after);
        EXPECT_EQ(text->hints + text->heights > 0, c.measured);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !painted.region.isEmpty(); }));
        if (!c.measured) {
            int area = 0;
            for (const QRect& r : painted.region)
                area += r.width() * r.height();
            EXPECT_LT(area, text->width() * metrics.lineSpacing() / 2)
                << "only the figure is drawn again";
        }
        auto* fresh = new ThemedText(c.after, font, color, ui.root.get());
        fresh->setGeometry(text->geometry());
        for (const int width : {400, 320, 200, 120, 61})
            EXPECT_EQ(text->heightForWidth(width), fresh->heightForWidth(width)) << width;
        EXPECT_EQ(text->sizeHint(), fresh->sizeHint());
        EXPECT_EQ(drawn(text), drawn(fresh));
        EXPECT_EQ(QGuiApplication::primaryScreen()
                      ->grabWindow(ui.root->winId())
                      .toImage()
                      .convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  ui.root->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied))
            << "drawn in part as a full paint draws it";
        EXPECT_EQ(text->accessibleName(), c.after);
    }
}

// Every text speaks its words to assistive technology as static text, whatever its wrapping,
// and follows new words; a title speaks as a heading.
TEST(ThemedTextAccessibility, SpeaksItsWordsAsStaticTextAndATitleAsAHeading)
{
    UiHarness ui;
    const auto color = [](const ThemeColors& c) { return c.fg; };
    for (const auto wrap :
         {ThemedText::Wrap::wrap, ThemedText::Wrap::paragraph, ThemedText::Wrap::singleLine}) {
        auto* text = new ThemedText(QStringLiteral("3.2 GB in use"), AppFont::body(), color,
                                    ui.root.get(), wrap);
        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(text);
        ASSERT_NE(spoken, nullptr);
        EXPECT_EQ(spoken->role(), QAccessible::StaticText);
        EXPECT_EQ(spoken->text(QAccessible::Name), QStringLiteral("3.2 GB in use"));
        text->setText(QStringLiteral("3.3 GB in use"));
        EXPECT_EQ(spoken->text(QAccessible::Name), QStringLiteral("3.3 GB in use"));
    }
    auto* title = new ThemedText(QStringLiteral("Review selected items"), AppFont::heading(), color,
                                 ui.root.get());
    title->setRole(ThemedText::Role::heading);
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(title);
    ASSERT_NE(spoken, nullptr);
    EXPECT_EQ(spoken->role(), QAccessible::Heading);
    EXPECT_EQ(spoken->text(QAccessible::Name), QStringLiteral("Review selected items"));
}

} // namespace
} // namespace varnelle
