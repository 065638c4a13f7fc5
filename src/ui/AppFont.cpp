/*
 * Builds the named text styles from two makers, one on the application's font and one on the
 * desktop's fixed-width font. Each style is made at its first call and handed out by reference, so
 * the application object must exist before then.
 */
#include "ui/AppFont.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace varnelle::AppFont {

QFont system(double pixelSize, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    // Qt refuses a pixel size of zero or less, so a size such as 0.3, which rounds to 0, is raised
    // to 1; 10.6 becomes 11.
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(weight);
    font.setKerning(true);
    return font;
}

QFont monospaced(double pixelSize, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(weight);
    return font;
}

const QFont& score()
{
    static const QFont f = system(64, QFont::ExtraBold);
    return f;
}

const QFont& title()
{
    static const QFont f = system(22, QFont::Bold);
    return f;
}

const QFont& heading()
{
    static const QFont f = system(15, QFont::DemiBold);
    return f;
}

const QFont& subhead()
{
    static const QFont f = system(13, QFont::Bold);
    return f;
}

const QFont& body()
{
    static const QFont f = system(11, QFont::Normal);
    return f;
}

const QFont& caption()
{
    static const QFont f = system(10, QFont::Normal);
    return f;
}

const QFont& eyebrow()
{
    static const QFont f = system(10, QFont::DemiBold);
    return f;
}

const QFont& mono()
{
    static const QFont f = monospaced(11, QFont::Medium);
    return f;
}

const QFont& monoLarge()
{
    static const QFont f = monospaced(15, QFont::DemiBold);
    return f;
}

} // namespace varnelle::AppFont
