#include "ui/theme/AppFont.h"

#include "core/base/WorkerPool.h"

#include <fontconfig/fontconfig.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

namespace varnelle::AppFont {

namespace {

// The design size of body text. Body text is drawn at the desktop's own text size and every
// other style keeps its proportion to it, so the hierarchy holds at any desktop size; a
// desktop font smaller than the design never shrinks the styles below it.
constexpr double kBodyDesignPixels = 11.0;
// A desktop that states no size: its usual 10 pt at 96 dpi.
constexpr double kUsualDesktopPixels = 10.0 * 96.0 / 72.0;

double scaleFor(const QFont& desktop)
{
    const double pixels = desktop.pixelSize() > 0    ? desktop.pixelSize()
                          : desktop.pointSizeF() > 0 ? QFontInfo(desktop).pixelSize()
                                                     : kUsualDesktopPixels;
    const double scale = pixels / kBodyDesignPixels;
    return std::isfinite(scale) ? std::clamp(scale, 1.0, 3.0) : 1.0;
}

// A set of styles kept until the desktop's font changes, then built again at the next look.
template <typename Set> class KeptForDesktopFont {
public:
    template <typename Build> const Set& get(Build build)
    {
        const QFont desktop = QGuiApplication::font();
        if (!built_ || desktop != desktop_) {
            built_ = true;
            desktop_ = desktop;
            set_ = build();
        }
        return set_;
    }

private:
    bool built_ = false;
    QFont desktop_;
    Set set_;
};

struct Styles {
    QFont score, title, heading, subhead, body, caption, eyebrow;
};

const Styles& styles()
{
    static KeptForDesktopFont<Styles> kept;
    return kept.get([] {
        return Styles{system(64, QFont::ExtraBold), system(22, QFont::Bold),
                      system(15, QFont::DemiBold),  system(13, QFont::Bold),
                      system(11, QFont::Normal),    system(10, QFont::Normal),
                      system(10, QFont::DemiBold)};
    });
}

struct FigureStyles {
    QFont mono, monoLarge;
};

// The figure styles are built apart from the others, at their first use: choosing their face
// loads and measures it, which the window's first page, showing no figures, does not wait for.
const FigureStyles& figureStyles()
{
    static KeptForDesktopFont<FigureStyles> kept;
    return kept.get([] {
        return FigureStyles{monospaced(11, QFont::Medium), monospaced(15, QFont::DemiBold)};
    });
}

} // namespace

double textScale()
{
    return scaleFor(QGuiApplication::font());
}

QFont system(double pixelSize, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    const double size = std::isfinite(pixelSize) ? pixelSize * textScale() : 1.0;
    font.setPixelSize(
        std::clamp(static_cast<int>(std::lround(std::clamp(size, 1.0, 4096.0))), 1, 4096));
    font.setWeight(weight);
    font.setKerning(true);
    return font;
}

namespace {

bool digitsShareOneWidth(const QFont& font)
{
    const QFontMetricsF metrics(font);
    const double zero = metrics.horizontalAdvance(QLatin1Char('0'));
    for (char digit = '1'; digit <= '9'; ++digit)
        if (std::abs(metrics.horizontalAdvance(QLatin1Char(digit)) - zero) > 0.01)
            return false;
    return zero > 0;
}

} // namespace

QFont monospaced(double pixelSize, QFont::Weight weight)
{
    // Figures stand in the text face beside the words they go with, not in a face of their own:
    // where that face's digits share one width (as most text faces' do), a figure that changes
    // keeps its width. A face with digits of varying widths gives way to the fixed-width face.
    QFont font = system(pixelSize, weight);
    font.setKerning(false);
    if (digitsShareOneWidth(font))
        return font;
    font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const double size = std::isfinite(pixelSize) ? pixelSize * textScale() : 1.0;
    font.setPixelSize(
        std::clamp(static_cast<int>(std::lround(std::clamp(size, 1.0, 4096.0))), 1, 4096));
    font.setWeight(weight);
    return font;
}

const QFont& score()
{
    return styles().score;
}
const QFont& title()
{
    return styles().title;
}
const QFont& heading()
{
    return styles().heading;
}
const QFont& subhead()
{
    return styles().subhead;
}
const QFont& body()
{
    return styles().body;
}
const QFont& caption()
{
    return styles().caption;
}
const QFont& eyebrow()
{
    return styles().eyebrow;
}
const QFont& mono()
{
    return figureStyles().mono;
}
const QFont& monoLarge()
{
    return figureStyles().monoLarge;
}

void readConfigurationAhead()
{
    // Fontconfig's configuration is made once per process and shared by every thread; the
    // interface thread's first font match takes it as read here (or, were it asked for first,
    // reads its own and this one is dropped).
    workerPool().start([] { FcInit(); });
}

} // namespace varnelle::AppFont
