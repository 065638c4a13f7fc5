/*
 * Checks that a KeptTextLine, which is reused from one call to the next, gives the same answers as
 * computing everything afresh. Each test holds one object and feeds it a sequence of texts, fonts
 * and widths, so a result left over from an earlier step would show up as a mismatch. Fitting and
 * drawing are compared with PaintKit, cutting with QFontMetricsF::elidedText. Drawings are
 * rendered into small images and compared for exact equality.
 */
#include "ui/text/KeptTextLine.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/PaintKit.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <functional>

namespace varnelle {
namespace {

QImage paint(const std::function<void(QPainter&)>& draw,
             Qt::LayoutDirection direction = Qt::LeftToRight)
{
    QImage image(240, 48, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so without this fill two identical drawings could
    // still compare unequal.
    image.fill(QColor(236, 228, 246));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setLayoutDirection(direction);
    draw(p);
    return image;
}

// One kept line through the changes a widget sees (the same words again, less room, new words,
// another font, another place): each time it fits the words as fitText does and draws the
// pixels drawTextLine draws, so nothing kept outlives what it was worked out for.
TEST(KeptTextLine, FitsAndDrawsAsPaintKitDoes)
{
    const QString title = QStringLiteral("Cloud Cleanup");
    // The widths below are fractions of this natural advance, set against the minimum scale of
    // 0.9: 0.95 of it leaves room for shrinking alone, while 0.5 is below what shrinking may
    // reach, so the words must be cut.
    const double full = QFontMetricsF(AppFont::subhead()).horizontalAdvance(title);
    const struct {
        const char* what;
        QString text;
        QFont font;
        double width;
        QPointF baseline;
    } steps[] = {
        {"first", title, AppFont::subhead(), 180, {10, 24}},
        {"the same again", title, AppFont::subhead(), 180, {10, 24}},
        {"elsewhere, between pixels", title, AppFont::subhead(), 180, {10.5, 23.375}},
        {"shrunk to less room", title, AppFont::subhead(), full * 0.95, {10, 24}},
        {"cut short", title, AppFont::subhead(), full * 0.5, {10, 24}},
        {"new words", QStringLiteral("My Activity"), AppFont::subhead(), full * 0.5, {10, 24}},
        {"room again", QStringLiteral("My Activity"), AppFont::subhead(), 180, {10, 24}},
        {"another font", QStringLiteral("My Activity"), AppFont::heading(), 180, {10, 30}},
    };
    const QColor ink(40, 20, 70);
    // Declared outside the loop on purpose: a new object per step would have nothing stale to
    // reveal, and the order of the steps would stop mattering.
    KeptTextLine kept;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        const auto expected = PaintKit::fitText(s.text, s.font, s.width, 0.9);
        const auto& fitted = kept.fitted(s.text, s.font, s.width, 0.9);
        EXPECT_EQ(fitted.text, expected.text);
        EXPECT_EQ(fitted.font, expected.font);
        // Measured from the fitted words in the fitted font, so after a shrink or a cut this is
        // not the advance of the original text.
        EXPECT_EQ(kept.advance(), QFontMetricsF(expected.font).horizontalAdvance(expected.text));
        const QImage drawn =
            paint([&](QPainter& p) { kept.draw(p, s.baseline, fitted.text, fitted.font, ink); });
        EXPECT_EQ(drawn, paint([&](QPainter& p) {
                      PaintKit::drawTextLine(p, s.baseline, expected.text, expected.font, ink);
                  }));
        // Two blank images would also be equal, so the match above only counts if the drawing
        // differs from the bare background.
        EXPECT_NE(drawn, paint([](QPainter&) {})) << "the words show";
    }

    // Right to left the line still starts at its baseline's left end.
    const QString mixed = QString::fromUtf8("שלום world");
    // No fitted call comes first here: draw gets words and a font that differ from the last
    // step's, and must not reuse that step's line.
    EXPECT_EQ(paint(
                  [&](QPainter& p) {
                      kept.draw(p, {10, 24}, mixed, AppFont::subhead(), ink);
                  },
                  Qt::RightToLeft),
              paint(
                  [&](QPainter& p) {
                      PaintKit::drawTextLine(p, {10, 24}, mixed, AppFont::subhead(), ink);
                  },
                  Qt::RightToLeft));
}

TEST(KeptTextLine, CutsAsElidedTextCutsForEachTextFontAndWidth)
{
    const struct {
        QString text;
        QFont font;
        double width;
    } steps[] = {
        {QStringLiteral("Let's tune up your device"), AppFont::subhead(), 400},
        {QStringLiteral("Let's tune up your device"), AppFont::subhead(), 90},
        {QStringLiteral("Let's tune up your device"), AppFont::subhead(), 90},
        {QStringLiteral("Sign in to sync"), AppFont::subhead(), 90},
        {QStringLiteral("Sign in to sync"), AppFont::caption(), 90},
        {QStringLiteral("Sign in to sync"), AppFont::caption(), 0},
    };
    KeptTextLine kept;
    for (const auto& s : steps) {
        const QFontMetricsF fm(s.font);
        const QString expected = fm.elidedText(s.text, Qt::ElideRight, s.width);
        EXPECT_EQ(kept.elided(s.text, s.font, s.width), expected)
            << s.text.toStdString() << " in " << s.width;
        // The advance must follow the cut string, including at width 0, rather than the full text
        // passed in.
        EXPECT_EQ(kept.advance(), fm.horizontalAdvance(expected));
    }
}

} // namespace
} // namespace varnelle
