/*
 * Holds KeptTextLayout to what Qt itself does with the same words: drawings are compared with
 * QPainter::drawText, heights with QFontMetricsF::boundingRect, and advances with
 * horizontalAdvance. The expected results are computed at run time, so they follow whichever fonts
 * the machine resolves. Both sides of a drawing comparison go through paint(), which gives them
 * the same image, pen and font. The tests differ mainly in what the layout object has been
 * through: new for a case, measured before drawing, drawn before measuring, or carried along while
 * text, font and width change, where a stale line break or glyph would show.
 */
#include "ui/text/KeptTextLayout.h"
#include "ui/theme/AppFont.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <cmath>
#include <functional>
#include <string>

namespace varnelle {
namespace {

// Draws into a fresh image, as a widget's paint would.
QImage paint(const std::function<void(QPainter&)>& draw, Qt::LayoutDirection direction,
             const QFont& font)
{
    // The results are compared with QImage's equality, which tolerates no differing pixel, so
    // size, fill, hint and pen are fixed here for both sides.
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
    // Besides the alignments, the cases cover what a cache of lines could easily get wrong: a box
    // at fractional coordinates, text that overflows its box to the side or downwards, line breaks
    // under the single-line flag, an empty text, and mixed scripts painted right to left.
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
            // New for each case and font, so the first pass starts with nothing kept and the
            // second repeats the very same call on what the first left behind.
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
    // The steps run in order on one object. The words grow, then return in a narrower box, which
    // needs new line breaks; after that only the height, only the position and only the font
    // change. Anything kept under too few conditions would draw the previous step's picture.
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
    // Includes words with hard breaks, tabs, trailing spaces and a null string, whose heights must
    // agree with Qt's as well.
    const QString texts[] = {sentence,
                             QStringLiteral("Short"),
                             QStringLiteral("First line\nsecond line\n\nfourth"),
                             QStringLiteral("tabs\tand\rreturns in a line that wraps somewhere"),
                             QStringLiteral("trailing spaces   "),
                             QString()};
    for (const QFont& font : {AppFont::body(), AppFont::caption()})
        for (const QString& text : texts)
            for (const double width : {1.0, 60.0, 157.0, 480.0}) {
                // A new object for each combination, so every height is worked out from nothing.
                // The widths go down to 1, narrower than a word, where lines overflow instead of
                // fitting.
                KeptTextLayout kept;
                const double measured = kept.wrappedHeight(font, Qt::LeftToRight, width, text);
                // A rectangle a million units high leaves the paragraph room for all its lines, so
                // only the width shapes the result. The heights are compared exactly, without a
                // tolerance.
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
        // Rounded up so that a box of this height holds the whole paragraph, while half of it cuts
        // the paragraph short.
        const double tall = std::ceil(exact);
        // The first three boxes have the measured width of 160, so the measured lines still fit
        // and only the height varies. The last two need other lines: a box 120 wide, and longer
        // words at the old width.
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
            // Called for its effect on the object: it leaves the lines for width 160 behind, and
            // the drawing that follows has to use or replace them. The height itself is not needed
            // here.
            kept.wrappedHeight(font, Qt::LeftToRight, 160, sentence);
            EXPECT_EQ(paint([&](QPainter& p) { kept.draw(p, c.box, flags, c.drawn); },
                            Qt::LeftToRight, font),
                      paint([&](QPainter& p) { p.drawText(c.box, flags, c.drawn); },
                            Qt::LeftToRight, font))
                << c.what << " in " << font.pointSizeF() << " pt";
        }
        // Drawn cut short first, then measured whole and drawn whole.
        KeptTextLayout kept;
        // The opposite order. A drawing cut by its box may stop before the last line, and if those
        // lines were taken for the whole paragraph, the height measured next would be too small.
        const QRectF shortBox(4, 2, 160, tall / 2);
        paint([&](QPainter& p) { kept.draw(p, shortBox, flags, sentence); }, Qt::LeftToRight, font);
        EXPECT_EQ(kept.wrappedHeight(font, Qt::LeftToRight, 160, sentence), exact);
        const QRectF fullBox(4, 2, 160, tall);
        EXPECT_EQ(paint([&](QPainter& p) { kept.draw(p, fullBox, flags, sentence); },
                        Qt::LeftToRight, font),
                  paint([&](QPainter& p) { p.drawText(fullBox, flags, sentence); }, Qt::LeftToRight,
                        font));
    }
}

// One kept layout measured and drawn at one width after another, with words that change in
// between (a figure of the same length, a longer paragraph, another font): every height is
// boundingRect's, every line count the paragraph's, and every drawing drawText's, so the words
// shaped for one width break into the right lines at the next, and new words are never drawn
// with the glyphs of the old.
TEST(KeptTextLayout, OneParagraphAtWidthAfterWidthMeasuresAndDrawsAsQtDoes)
{
    // Builds one paragraph in which only the leading figure differs, so a step can change a few
    // glyphs and leave the rest of the words alone.
    const auto support = [](const char* figure) {
        return QString::fromUtf8(figure) +
               QStringLiteral(" of 15.5 GB is in use — normal on Linux, which keeps memory busy "
                              "rather than idle. What matters is the pressure, and right now "
                              "it is low.");
    };
    // Each step starts from what the last one left. The width goes from 240 to 60 and back, so
    // returning to an earlier width is tried too. Going from 5.2 to 5.9 keeps the length, so
    // comparing lengths would miss the change; 15.1 adds a character.
    const struct {
        QString text;
        QFont font;
        double width;
    } steps[] = {
        {support("5.2 GB"), AppFont::body(), 240},
        {support("5.2 GB"), AppFont::body(), 60},
        {support("5.2 GB"), AppFont::body(), 240},
        {support("5.9 GB"), AppFont::body(), 240}, // one figure changed, same length
        {support("5.9 GB"), AppFont::body(), 157},
        {support("15.1 GB"), AppFont::body(), 157},    // longer: may wrap differently
        {support("15.1 GB"), AppFont::caption(), 157}, // another font
        {QStringLiteral("Short"), AppFont::caption(), 157},
        {QStringLiteral("Short"), AppFont::caption(), 1},
    };
    const int flags = Qt::TextWordWrap | Qt::AlignTop;
    // Kept outside the loop on purpose: a new object per step would have nothing stale to draw.
    KeptTextLayout kept;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.text.toStdString() + " at " + std::to_string(step.width) + " in " +
                     std::to_string(step.font.pointSizeF()) + " pt");
        const QRectF exact =
            QFontMetricsF(step.font).boundingRect(QRectF(0, 0, step.width, 1e6), flags, step.text);
        int lines = 0;
        EXPECT_EQ(kept.wrappedHeight(step.font, Qt::LeftToRight, step.width, step.text, &lines),
                  exact.height());
        // Counts the lines independently with Qt's own layout, since boundingRect gives a height
        // but no line count. The words of the steps hold no hard breaks, so one QTextLayout covers
        // the whole paragraph.
        QTextLayout fresh(step.text, step.font);
        fresh.beginLayout();
        // setLineWidth decides how many words the line takes, so it has to come before the next
        // createLine. An invalid line means the text is used up.
        for (QTextLine line = fresh.createLine(); line.isValid(); line = fresh.createLine())
            line.setLineWidth(step.width);
        fresh.endLayout();
        EXPECT_EQ(lines, fresh.lineCount());
        // Drawn at the measured width, then in a box of another width and back.
        for (const double width : {step.width, step.width + 37, step.width}) {
            // Widening by 37 asks for new line breaks, and the third pass has to find the first
            // ones again. At step width 240 the wider box reaches x 281, past the image's 260
            // pixels, which clips both drawings alike.
            const QRectF box(4, 2, width, 116);
            EXPECT_EQ(paint([&](QPainter& p) { kept.draw(p, box, flags, step.text); },
                            Qt::LeftToRight, step.font),
                      paint([&](QPainter& p) { p.drawText(box, flags, step.text); },
                            Qt::LeftToRight, step.font))
                << "drawn " << width << " wide";
        }
    }
}

// The advance of a line is horizontalAdvance's, to the last bit, for the words it takes;
// words it leaves to horizontalAdvance say so. Taken first or after the words were drawn,
// and drawn after it was taken, as drawText draws them.
TEST(KeptTextLayout, LineAdvanceIsHorizontalAdvances)
{
    // Words whose advance is more than a sum of single characters: pairs such as AV may be kerned,
    // ffi and fl may become ligatures, and accents, Greek and Cyrillic may come from another font.
    // Double spaces count when they are inside the text.
    const QString measured[] = {QStringLiteral("54.7 MB"),
                                QStringLiteral("0%"),
                                QStringLiteral("1 process"),
                                QStringLiteral("Background helper"),
                                QStringLiteral("kworker/u32:2-ext4-rsv-conversion"),
                                QStringLiteral("AVATAR Wave ffi fl Tj"),
                                QStringLiteral("Measuring…"),
                                QString::fromUtf8("Crème brûlée — naïve café"),
                                QString::fromUtf8("Ελληνικά и русский"),
                                QStringLiteral("two  spaces inside")};
    // Texts the layout declines to measure: empty ones, spaces at either end, tabs, and breaks or
    // separators. The caller then has to ask horizontalAdvance itself.
    const QString refused[] = {QString(),
                               QStringLiteral("trailing "),
                               QStringLiteral(" leading"),
                               QStringLiteral("one\ntwo"),
                               QStringLiteral("tab\there"),
                               QStringLiteral("return\rhere"),
                               QStringLiteral("long") + QChar(0x9c) + QStringLiteral("short"),
                               QStringLiteral("line") + QChar::LineSeparator +
                                   QStringLiteral("separator")};
    for (const QFont& font : {AppFont::body(), AppFont::caption(), AppFont::mono()}) {
        for (const bool singleLine : {true, false}) {
            for (const QString& text : measured) {
                SCOPED_TRACE(text.toStdString() + " in " + std::to_string(font.pointSizeF()) +
                             (singleLine ? " pt, one line" : " pt, wrapped"));
                const double expected = QFontMetricsF(font).horizontalAdvance(text);
                KeptTextLayout kept;
                EXPECT_EQ(kept.lineAdvance(font, Qt::LeftToRight, text, singleLine), expected);
                // The words are drawn in the mode they were measured in, so the drawing can meet
                // the layout that measuring left behind.
                const int flags = singleLine ? Qt::TextSingleLine | Qt::AlignVCenter
                                             : Qt::TextWordWrap | Qt::AlignTop;
                const QRectF box(4, 2, 240, 40);
                EXPECT_EQ(paint([&](QPainter& p) { kept.draw(p, box, flags, text); },
                                Qt::LeftToRight, font),
                          paint([&](QPainter& p) { p.drawText(box, flags, text); }, Qt::LeftToRight,
                                font));
                // Asked again because drawing may have broken the words into lines for the box 240
                // wide. The advance must still be that of the whole text on one line.
                EXPECT_EQ(kept.lineAdvance(font, Qt::LeftToRight, text, singleLine), expected)
                    << "after drawing";
            }
            for (const QString& text : refused) {
                KeptTextLayout kept;
                // A refusal converts to false, so a caller must test the result before using it as
                // a width.
                EXPECT_FALSE(kept.lineAdvance(font, Qt::LeftToRight, text, singleLine))
                    << text.toStdString();
            }
        }
        KeptTextLayout kept;
        // The same words are measured left to right above, so here the direction alone causes the
        // refusal.
        EXPECT_FALSE(kept.lineAdvance(font, Qt::RightToLeft, QStringLiteral("54.7 MB"), true));
    }
}

} // namespace
} // namespace varnelle
