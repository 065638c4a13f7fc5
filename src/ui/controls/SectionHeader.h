#pragma once

#include "ui/accessibility/AccessibleElement.h"
#include "ui/text/KeptTextLine.h"
#include "ui/theme/ThemedWidget.h"

#include "core/base/Section.h"

#include <QFont>
#include <QPointer>

#include <optional>
#include <vector>

namespace varnelle {

// The header line at the top of a page: on the leading side an optional upper-case eyebrow,
// the title (one line, shrinking to 70 % and then truncated) and an optional subtitle that
// wraps; on the trailing side an optional page-mode control and the page's own trailing
// widgets, all sitting on the baseline of the first text line.
class SectionHeader : public ThemedWidget, public BaselineProvider, public AccessibleSource {
    Q_OBJECT
public:
    SectionHeader(std::optional<QString> eyebrow, const QString& title,
                  std::optional<QString> subtitle, QWidget* parent = nullptr);
    // Eyebrow "Varnelle", the section's title and subtitle (read once, now).
    explicit SectionHeader(Section section, QWidget* parent = nullptr);

    // The Simple/Advanced control; it stands between the spacer and the trailing widgets.
    void setModeControl(QWidget* control);
    void addTrailing(QWidget* widget);

    const std::optional<QString>& eyebrow() const { return m_eyebrow; }
    const QString& title() const { return m_title; }
    const std::optional<QString>& subtitle() const { return m_subtitle; }

    // Geometry, for the layout and for tests.
    int firstBaseline() const override;
    QRectF titleRect() const;
    // The title as drawn: its font after shrinking and its text after eliding.
    QFont titleFont() const;
    QString displayedTitle() const;

    // A group named by the eyebrow, the title and the subtitle, in that order. Its words are
    // nodes of their own before its controls: the title a heading, the eyebrow and the
    // subtitle texts (a text node would hide the page's controls that sit in the header).
    AccessibleInfo accessibleInfo() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Metrics {
        double textWidth = 0;
        double textTop = 0; // where the text stack starts (trailing items may push it)
        double eyebrowBaseline = 0;
        double titleTop = 0;
        double titleBaseline = 0;
        double subtitleTop = 0;
        double subtitleHeight = 0;
        double height = 0;
    };
    Metrics metrics(double width) const;
    double subtitleHeight(double width) const;
    std::vector<QWidget*> trailingItems() const;
    double trailingWidth() const;
    void layoutTrailing();
    void placeWords();

    std::optional<QString> m_eyebrow;
    QString m_title;
    std::optional<QString> m_subtitle;
    SpokenWords* m_spokenEyebrow = nullptr;
    SpokenWords* m_spokenTitle;
    SpokenWords* m_spokenSubtitle = nullptr;
    QPointer<QWidget> m_mode;
    std::vector<QPointer<QWidget>> m_trailing;
    struct SubtitleMeasure {
        double width = -1;
        QFont font;
        double height = 0;
    };
    mutable SubtitleMeasure m_subtitleMeasure;
    // The title's and the subtitle's lines as drawn, kept from one paint to the next.
    KeptTextLine m_titleLine;
    PaintKit::KeptWrappedText m_subtitleLines;
};

} // namespace varnelle
