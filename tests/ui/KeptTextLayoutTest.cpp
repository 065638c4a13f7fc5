#include "ui/KeptTextLayout.h"
#include "ui/AppFont.h"
#include "ui/ThemedText.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <cmath>

namespace varnelle {
namespace {

// Draws into a fresh image, as a widget's paint would.
QImage paint(const std::function<void(QPainter&)>& draw, Qt::LayoutDirection direction,
             const QFont& font)
{
    QImage image(260, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(30, 32, 40));
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setLayoutDirection(direction);
    p.setFont(font);
    p.setPen(QColor(240, 240, 235));
    draw(p);
    return image;
}

// The kept layout draws the same pixels as drawText, the first time and from what it kept,
// and follows a change of text, box or font at once.
TEST(KeptTextLayout, DrawsWhatDrawTextDraws)
{
    const QString sentence = QStringLiteral(
        "Varnelle found 2.4 GB of caches that apps rebuild on their own, and nothing else.");
    const struct {
        const char* what;
        QRectF box;
        int flags;
        QString text;
        Qt::LayoutDirection direction = Qt::LeftToRight;
    } cases[] = {
        {"left, centred down", {4, 2, 120, 20}, Qt::TextSingleLine | Qt::AlignVCenter, "0%"},
        {"right",
         {4, 2, 120, 20},
         Qt::TextSingleLine | Qt::AlignVCenter | Qt::AlignRight,
         "55.2 MB"},
        {"centred",
         {0.5, 3.25, 121.5, 17},
         Qt::TextSingleLine | Qt::AlignVCenter | Qt::AlignHCenter,
         "Measuring…"},
        {"line breaks on one line",
         {4, 2, 250, 20},
         Qt::TextSingleLine | Qt::AlignVCenter,
         "one\ntwo\tthree\rfour"},
        {"wider than its box",
         {4, 2, 40, 20},
         Qt::TextSingleLine | Qt::AlignVCenter,
         "Background helper"},
        {"taller than its box", {4, 2, 120, 6}, Qt::TextSingleLine | Qt::AlignVCenter, "CPU"},
        {"wrapped", {4, 2, 160, 110}, Qt::TextWordWrap | Qt::AlignTop, sentence},
        {"wrapped, centred",
         {4, 2, 150, 110},
         Qt::TextWordWrap | Qt::AlignTop | Qt::AlignHCenter,
         sentence},
        {"wrapped, right",
         {4, 2, 150, 110},
         Qt::TextWordWrap | Qt::AlignTop | Qt::AlignRight,
         sentence},
        {"wrapped, cut by its box", {4, 2, 150, 30}, Qt::TextWordWrap | Qt::AlignTop, sentence},
        {"wrapped, with breaks",
         {4, 2, 250, 110},
         Qt::TextWordWrap | Qt::AlignTop,
         "First line\nsecond line\n\nfourth"},
        {"empty", {4, 2, 120, 20}, Qt::TextSingleLine | Qt::AlignVCenter, ""},
        {"right to left",
         {4, 2, 200, 20},
         Qt::TextSingleLine | Qt::AlignVCenter,
         QString::fromUtf8("שלום world "),
         Qt::RightToLeft},
    };
    for (const QFont& font : {AppFont::body(), AppFont::heading()}) {
        for (const auto& c : cases) {
            const auto expected =
                paint([&](QPainter& p) { p.drawText(c.box, c.flags, c.text); }, c.direction, font);
            KeptTextLayout kept;
            for (int time = 0; time < 2; ++time)
                EXPECT_EQ(paint([&](QPainter& p) { kept.draw(p, c.box, c.flags, c.text); },
                                c.direction, font),
                          expected)
                    << c.what << ", drawn " << (time == 0 ? "first" : "from what was kept")
                    << " in " << font.pointSizeF() << " pt";
        }
    }

    // One kept layout through changes of text, box and font.
    KeptTextLayout kept;
    const struct {
        QRectF box;
        QString text;
        QFont font;
    } steps[] = {
        {{4, 2, 160, 110}, sentence, AppFont::body()},
        {{4, 2, 160, 110}, sentence + " And more.", AppFont::body()},
        {{4, 2, 90, 110}, sentence, AppFont::body()},
        {{4, 2, 90, 40}, sentence, AppFont::body()},
        {{10, 20, 90, 40}, sentence, AppFont::body()},
        {{10, 20, 90, 40}, sentence, AppFont::caption()},
    };
    for (const auto& step : steps) {
        const int flags = Qt::TextWordWrap | Qt::AlignTop;
        EXPECT_EQ(paint([&](QPainter& p) { kept.draw(p, step.box, flags, step.text); },
                        Qt::LeftToRight, step.font),
                  paint([&](QPainter& p) { p.drawText(step.box, flags, step.text); },
                        Qt::LeftToRight, step.font))
            << step.text.size() << " characters in " << step.box.width() << "×" << step.box.height()
            << " at " << step.box.x() << "," << step.box.y();
    }
}

// A paragraph measures as boundingRect measures it, and what is drawn from the lines kept by
// measuring is what drawText draws: in a box as tall as the paragraph, taller, or shorter
// (which cuts it), at the measured width or another, with the words since changed.
TEST(KeptTextLayout, MeasuresAsBoundingRectAndDrawsWhatWasMeasured)
{
    const QString sentence = QStringLiteral(
        "3.2 GB of 7.8 GB is in use — normal on Linux, which keeps memory busy rather than idle.");
    const QString texts[] = {sentence, QStringLiteral("Short"),
                             QStringLiteral("First line\nsecond line\n\nfourth"),
                             QStringLiteral("tabs\tand\rreturns in a line that wraps somewhere"),
                             QStringLiteral("trailing spaces   "), QString()};
    for (const QFont& font : {AppFont::body(), AppFont::caption()})
        for (const QString& text : texts)
            for (const double width : {1.0, 60.0, 157.0, 480.0}) {
                KeptTextLayout kept;
                const double measured = kept.wrappedHeight(font, Qt::LeftToRight, width, text);
                EXPECT_EQ(measured,
                          QFontMetricsF(font)
                              .boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, text)
                              .height())
                    << text.toStdString() << " at " << width << " in " << font.pointSizeF();
            }

    const int flags = Qt::TextWordWrap | Qt::AlignTop;
    for (const QFont& font : {AppFont::body(), AppFont::caption()}) {
        const double exact =
            QFontMetricsF(font).boundingRect(QRectF(0, 0, 160, 1e6), flags, sentence).height();
        const double tall = std::ceil(exact);
        const struct {
            const char* what;
            QRectF box;
            QString drawn;
        } cases[] = {
            {"as tall as measured", {4, 2, 160, tall}, sentence},
            {"taller", {4, 2, 160, tall + 30}, sentence},
            {"shorter", {4, 2, 160, tall / 2}, sentence},
            {"narrower", {4, 2, 120, 110}, sentence},
            {"new words", {4, 2, 160, 110}, sentence + QStringLiteral(" And more.")},
        };
        for (const auto& c : cases) {
            KeptTextLayout kept;
            kept.wrappedHeight(font, Qt::LeftToRight, 160, sentence);
            EXPECT_EQ(
                paint([&](QPainter& p) { kept.draw(p, c.box, flags, c.drawn); }, Qt::LeftToRight,
                      font),
                paint([&](QPainter& p) { p.drawText(c.box, flags, c.drawn); }, Qt::LeftToRight,
                      font))
                << c.what << " in " << font.pointSizeF() << " pt";
        }
        // Drawn cut short first, then measured whole and drawn whole.
        KeptTextLayout kept;
        const QRectF shortBox(4, 2, 160, tall / 2);
        paint([&](QPainter& p) { kept.draw(p, shortBox, flags, sentence); }, Qt::LeftToRight,
              font);
        EXPECT_EQ(kept.wrappedHeight(font, Qt::LeftToRight, 160, sentence), exact);
        const QRectF fullBox(4, 2, 160, tall);
        EXPECT_EQ(
            paint([&](QPainter& p) { kept.draw(p, fullBox, flags, sentence); }, Qt::LeftToRight,
                  font),
            paint([&](QPainter& p) { p.drawText(fullBox, flags, sentence); }, Qt::LeftToRight,
                  font));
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

} // namespace
} // namespace varnelle
