#include "ui/surfaces/SymbolCatalog.h"

#include "core/base/WorkerPool.h"
#include "ui/theme/PaintKit.h"

#include <QCache>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

// Resources compiled into a static library must be registered by name, outside any namespace.
static void registerVarnelleUiResources()
{
    Q_INIT_RESOURCE(varnelle_ui);
}

namespace varnelle {

namespace {

// Sorted, so a lookup is a binary search. Each has resources/symbols/<name>.svg.
using namespace std::string_view_literals;
constexpr std::string_view kNamesList[] = {
    "antenna.radiowaves.left.and.right",
    "app",
    "app.fill",
    "apple.logo",
    "arrow.down",
    "arrow.down.circle.fill",
    "arrow.down.to.line",
    "arrow.right.circle.fill",
    "arrow.triangle.2.circlepath",
    "arrow.up",
    "arrow.up.circle.fill",
    "arrow.up.from.line",
    "bolt.fill",
    "calendar.badge.clock",
    "camera.viewfinder",
    "chart.bar.doc.horizontal",
    "chart.pie",
    "chart.pie.fill",
    "chart.xyaxis.line",
    "checkmark.circle.fill",
    "checkmark.seal.fill",
    "checkmark.shield.fill",
    "checkmark.square.fill",
    "chevron.down",
    "chevron.left",
    "chevron.left.forwardslash.chevron.right",
    "chevron.right",
    "chevron.up",
    "circle",
    "circle.fill",
    "circle.lefthalf.filled",
    "clock.arrow.2.circlepath",
    "clock.arrow.circlepath",
    "clock.badge.xmark",
    "cpu",
    "curlybraces",
    "doc",
    "doc.on.doc",
    "doc.text",
    "doc.viewfinder",
    "dot.radiowaves.left.and.right",
    "ellipsis.bubble.fill",
    "ellipsis.circle",
    "envelope",
    "exclamationmark.circle",
    "exclamationmark.circle.fill",
    "exclamationmark.shield",
    "exclamationmark.shield.fill",
    "exclamationmark.triangle",
    "exclamationmark.triangle.fill",
    "externaldrive.badge.exclamationmark",
    "externaldrive.fill",
    "eye",
    "eye.slash",
    "flag",
    "folder.badge.questionmark",
    "folder.fill",
    "g.circle.fill",
    "gauge.with.dots.needle.67percent",
    "gearshape",
    "globe",
    "graduationcap.fill",
    "hammer",
    "hand.raised.fill",
    "house",
    "icloud",
    "icloud.and.arrow.down",
    "info.circle",
    "info.circle.fill",
    "internaldrive",
    "line.3.horizontal.decrease.circle",
    "list.bullet.rectangle",
    "lock.circle.fill",
    "lock.fill",
    "lock.open.fill",
    "lock.shield.fill",
    "lock.slash",
    "macwindow",
    "magnifyingglass",
    "magnifyingglass.circle.fill",
    "memorychip",
    "minus.circle.fill",
    "moon.stars.fill",
    "music.note",
    "network",
    "pause.circle.fill",
    "pause.fill",
    "person.crop.circle.badge.plus",
    "person.crop.circle.fill",
    "photo.on.rectangle",
    "photo.on.rectangle.angled",
    "photo.trianglebadge.exclamationmark",
    "play.fill",
    "power",
    "puzzlepiece",
    "puzzlepiece.extension",
    "questionmark.circle",
    "rectangle.on.rectangle",
    "return",
    "safari",
    "shield",
    "shield.lefthalf.filled",
    "shippingbox",
    "sparkle",
    "sparkles",
    "square.dashed",
    "square.grid.2x2",
    "square.grid.3x3",
    "square.grid.3x3.fill",
    "square.on.square",
    "square.stack.3d.up",
    "stop.circle",
    "stop.circle.fill",
    "sun.max.fill",
    "terminal",
    "tortoise.fill",
    "trash",
    "trash.fill",
    "tray",
    "wand.and.sparkles",
    "wand.and.stars",
    "wifi",
    "wifi.exclamationmark",
    "wrench.and.screwdriver",
    "wrench.and.screwdriver.fill",
    "xmark",
    "xmark.circle.fill",
    "xmark.shield.fill",
};

constexpr std::string_view kUnknown = "_unknown";

void ensureResources()
{
    static std::once_flag once;
    std::call_once(once, [] { registerVarnelleUiResources(); });
}

QString pathFor(std::string_view name)
{
    return QStringLiteral(":/symbols/") +
           QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) +
           QStringLiteral(".svg");
}

struct ImageCache {
    std::mutex lock;
    QCache<QString, QImage> images{8 * 1024}; // KiB
};

ImageCache& imageCache()
{
    static ImageCache c;
    return c;
}

// A symbol's artwork, parsed once: reading and parsing an SVG costs more than drawing it, and
// one symbol is drawn at several sizes and tints. One parse is drawn by one thread at a time.
struct Artwork {
    std::once_flag parsed;
    std::unique_ptr<QSvgRenderer> renderer;
    std::mutex drawing;
    // Guarded by the store's lock: queued to be read ahead (or read), and parsed.
    bool asked = false;
    bool ready = false;
};

struct ArtworkStore {
    std::mutex lock;
    QHash<QString, Artwork*> byPath;
};

ArtworkStore& artworkStore()
{
    // Kept to the very end of the process, never destroyed: a parsed document's pens and fonts
    // must not be let go after the application's own data at exit. There are as many as the
    // catalog has symbols.
    static auto* store = new ArtworkStore;
    return *store;
}

// The entry for a path, made the first time it is asked for. Called with the store locked.
Artwork& artworkEntryLocked(const QString& path)
{
    Artwork*& entry = artworkStore().byPath[path];
    if (!entry)
        entry = new Artwork;
    return *entry;
}

// The parsed artwork of a path, parsed here unless it has been. A parse under way on another
// thread is waited for rather than done twice.
Artwork& parsedArtwork(const QString& path)
{
    Artwork* artwork = nullptr;
    {
        std::lock_guard guard(artworkStore().lock);
        artwork = &artworkEntryLocked(path);
    }
    std::call_once(artwork->parsed, [&] {
        auto renderer = std::make_unique<QSvgRenderer>(path);
        // Drawn from any thread, and it has no events to handle on the one that parsed it.
        renderer->moveToThread(nullptr);
        artwork->renderer = std::move(renderer);
        std::lock_guard guard(artworkStore().lock);
        artwork->ready = true;
    });
    return *artwork;
}

} // namespace

static_assert(std::is_sorted(std::begin(kNamesList), std::end(kNamesList)),
              "the names must stay sorted");

std::span<const std::string_view> SymbolCatalog::names()
{
    return kNamesList;
}

bool SymbolCatalog::contains(std::string_view name)
{
    return std::binary_search(std::begin(kNamesList), std::end(kNamesList), name);
}

QString SymbolCatalog::resourcePath(std::string_view name)
{
    ensureResources();
    return pathFor(contains(name) ? name : kUnknown);
}

namespace {

// What one image is drawn from, and the cache's key for it.
struct ImageRequest {
    QString path;
    int px = 0;
    double devicePixelRatio = 1;
    QString key;
};

std::optional<ImageRequest> requestFor(std::string_view name, double logicalSize,
                                       const QColor& tint, double devicePixelRatio)
{
    if (!std::isfinite(logicalSize) || logicalSize <= 0)
        return std::nullopt;
    if (!std::isfinite(devicePixelRatio) || devicePixelRatio <= 0)
        devicePixelRatio = 1.0;
    ImageRequest r;
    r.path = SymbolCatalog::resourcePath(name);
    r.devicePixelRatio = devicePixelRatio;
    // No symbol is ever drawn larger than a screen; a larger request is a fault upstream.
    constexpr double kLargest = 4096;
    r.px = std::max(
        1, PaintKit::pixelExtent(std::min(std::round(logicalSize * devicePixelRatio), kLargest)));
    // The ratio is part of the key: a 32-pixel image is 16 logical pixels at 2x but 32 at 1x.
    r.key = r.path +
            QStringLiteral("|%1|%2|%3").arg(r.px).arg(tint.rgba(), 0, 16).arg(devicePixelRatio);
    return r;
}

} // namespace

bool SymbolCatalog::hasImage(std::string_view name, double logicalSize, const QColor& tint,
                             double devicePixelRatio)
{
    const auto request = requestFor(name, logicalSize, tint, devicePixelRatio);
    std::lock_guard guard(imageCache().lock);
    return request && imageCache().images.contains(request->key);
}

QImage SymbolCatalog::image(std::string_view name, double logicalSize, const QColor& tint,
                            double devicePixelRatio)
{
    const auto request = requestFor(name, logicalSize, tint, devicePixelRatio);
    if (!request)
        return {};
    const QString& path = request->path;
    const QString& key = request->key;
    const int px = request->px;
    devicePixelRatio = request->devicePixelRatio;
    {
        std::lock_guard guard(imageCache().lock);
        if (QImage* hit = imageCache().images.object(key))
            return *hit;
    }

    QImage out(px, px, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    Artwork& artwork = parsedArtwork(path);
    if (artwork.renderer->isValid()) {
        QPainter p(&out);
        p.setRenderHint(QPainter::Antialiasing);
        {
            std::lock_guard drawing(artwork.drawing);
            QSizeF size = artwork.renderer->defaultSize();
            if (size.isEmpty())
                size = QSizeF(px, px);
            size.scale(px, px, Qt::KeepAspectRatio);
            const QRectF target((px - size.width()) / 2.0, (px - size.height()) / 2.0, size.width(),
                                size.height());
            artwork.renderer->render(&p, target);
        }
        // The artwork is one colour; keep its coverage and replace the colour.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(out.rect(), tint);
    }
    out.setDevicePixelRatio(devicePixelRatio);
    std::lock_guard guard(imageCache().lock);
    imageCache().images.insert(key, new QImage(out),
                               std::max<qsizetype>(1, out.sizeInBytes() / 1024));
    return out;
}

struct SymbolsAhead::State {
    std::mutex lock;
    std::condition_variable idle;
    bool stopped = false;
    bool drawing = false;
};

SymbolsAhead::~SymbolsAhead()
{
    stop();
}

SymbolsAhead& SymbolsAhead::operator=(SymbolsAhead&& other) noexcept
{
    if (this != &other) {
        stop();
        m_state = std::move(other.m_state);
    }
    return *this;
}

void SymbolsAhead::stop()
{
    if (!m_state)
        return;
    // Work not started yet finds itself stopped when it starts and draws nothing, so only a
    // drawing under way is waited for: never work queued behind others in the pool.
    std::unique_lock guard(m_state->lock);
    m_state->stopped = true;
    m_state->idle.wait(guard, [&] { return !m_state->drawing; });
}

SymbolsAhead SymbolCatalog::prepareAhead(std::vector<std::string> names, double logicalSize,
                                         const QColor& tint, double devicePixelRatio)
{
    auto state = std::make_shared<SymbolsAhead::State>();
    workerPool().start([state, names = std::move(names), logicalSize, tint, devicePixelRatio] {
        for (const std::string& name : names) {
            {
                std::lock_guard guard(state->lock);
                if (state->stopped)
                    break;
                state->drawing = true;
            }
            image(name, logicalSize, tint, devicePixelRatio);
            std::lock_guard guard(state->lock);
            state->drawing = false;
            state->idle.notify_all();
        }
    });
    return SymbolsAhead(std::move(state));
}

namespace {

// The artwork asked to be read ahead, each with the handle of whoever asked, read in turn by
// one worker at a time.
struct ArtworkReading {
    std::mutex lock;
    std::deque<std::pair<std::shared_ptr<SymbolsAhead::State>, QString>> queue;
    bool reading = false;
};

ArtworkReading& artworkReading()
{
    static auto* reading = new ArtworkReading; // as the store: kept to the end
    return *reading;
}

void readQueuedArtwork()
{
    for (;;) {
        std::shared_ptr<SymbolsAhead::State> state;
        QString path;
        {
            std::lock_guard guard(artworkReading().lock);
            auto& queue = artworkReading().queue;
            if (queue.empty()) {
                artworkReading().reading = false;
                return;
            }
            std::tie(state, path) = std::move(queue.front());
            queue.pop_front();
        }
        {
            std::lock_guard guard(state->lock);
            if (state->stopped) {
                // Its asker has gone: a later one may ask for it again.
                std::lock_guard store(artworkStore().lock);
                artworkEntryLocked(path).asked = false;
                continue;
            }
            state->drawing = true;
        }
        parsedArtwork(path);
        std::lock_guard guard(state->lock);
        state->drawing = false;
        state->idle.notify_all();
    }
}

} // namespace

SymbolsAhead SymbolCatalog::readAhead(std::vector<std::string> names)
{
    auto state = std::make_shared<SymbolsAhead::State>();
    bool queued = false;
    bool start = false;
    {
        std::lock_guard reading(artworkReading().lock);
        for (const std::string& name : names) {
            QString path = resourcePath(name);
            {
                std::lock_guard store(artworkStore().lock);
                Artwork& artwork = artworkEntryLocked(path);
                if (artwork.asked)
                    continue;
                artwork.asked = true;
            }
            artworkReading().queue.emplace_back(state, std::move(path));
            queued = true;
        }
        if (queued && !artworkReading().reading)
            start = artworkReading().reading = true;
    }
    if (!queued)
        return {};
    if (start)
        workerPool().start(readQueuedArtwork);
    return SymbolsAhead(std::move(state));
}

bool SymbolCatalog::hasArtwork(std::string_view name)
{
    const QString path = resourcePath(name);
    std::lock_guard guard(artworkStore().lock);
    const Artwork* artwork = artworkStore().byPath.value(path);
    return artwork && artwork->ready;
}

void SymbolCatalog::paint(QPainter& painter, const QRectF& rect, std::string_view name,
                          const QColor& tint)
{
    const double side = std::min(rect.width(), rect.height());
    if (!(side > 0))
        return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QImage img = image(name, side, tint, dpr);
    const QRectF target(rect.center().x() - side / 2.0, rect.center().y() - side / 2.0, side, side);
    painter.drawImage(target, img);
}

} // namespace varnelle
