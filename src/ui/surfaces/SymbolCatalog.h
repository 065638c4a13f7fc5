#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QPainter;

namespace varnelle {

// The drawing SymbolCatalog::prepareAhead started on a worker, owned by whoever asked for it.
// Letting it go stops the work before its next symbol and waits for the one being drawn: a
// drawing never outlives its owner, nor the application whose painting it uses.
class SymbolsAhead {
public:
    SymbolsAhead() = default;
    ~SymbolsAhead();
    SymbolsAhead(SymbolsAhead&& other) noexcept = default;
    SymbolsAhead& operator=(SymbolsAhead&& other) noexcept;

    struct State;

private:
    friend class SymbolCatalog;
    explicit SymbolsAhead(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    void stop();
    std::shared_ptr<State> m_state;
};

// Maps the interface's symbol names ("wand.and.sparkles", "lock.slash", …) to the SVG artwork
// shipped in the application's resources, and draws them tinted in one colour. A name the
// catalog does not know draws a neutral dotted-circle glyph instead of nothing.
class SymbolCatalog {
public:
    // Every name the catalog knows.
    static std::span<const std::string_view> names();
    static bool contains(std::string_view name);
    // The resource path drawn for a name (the neutral glyph's for an unknown name).
    static QString resourcePath(std::string_view name);

    // The symbol fitted (aspect kept) and centred in `rect`, filled with `tint`.
    static void paint(QPainter& painter, const QRectF& rect, std::string_view name,
                      const QColor& tint);
    // The tinted image at a logical size and device pixel ratio; cached. Any thread.
    static QImage image(std::string_view name, double logicalSize, const QColor& tint,
                        double devicePixelRatio);
    // Has image() make the images of `names` on a worker: a window that will show them asks
    // while it is still being built, and its first paint finds them made instead of reading
    // and drawing each symbol's artwork on the interface thread. A paint that comes first
    // makes its own, the same image; the worker's then only replaces it. The work goes on
    // while the returned handle is kept.
    [[nodiscard]] static SymbolsAhead prepareAhead(std::vector<std::string> names,
                                                   double logicalSize, const QColor& tint,
                                                   double devicePixelRatio);
    // Has the artwork of `names` read and parsed on a worker, whatever size and tint it will
    // be drawn at: a widget asks as it is made, and its first paint then only draws. Names
    // read already, or asked for already, are not read again; one worker reads every name
    // asked for, in turn. A name whose handle has gone is left unread, and letting the handle
    // go waits for a reading of its own under way.
    [[nodiscard]] static SymbolsAhead readAhead(std::vector<std::string> names);
    // Whether the artwork of `name` has been read and parsed.
    static bool hasArtwork(std::string_view name);
    // Whether image() has that image made and kept, so would not draw it.
    static bool hasImage(std::string_view name, double logicalSize, const QColor& tint,
                         double devicePixelRatio);
};

} // namespace varnelle
