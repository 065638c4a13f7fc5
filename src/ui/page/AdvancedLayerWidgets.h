#pragma once

#include "ui/page/AdvancedFilter.h"
#include "ui/theme/ThemedWidget.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace varnelle {

class GlassChip;
class ThemedText;

// The page owns the chosen value; the row reads it and writes it through this pair.
struct ChoiceBinding {
    std::function<QString()> get;
    std::function<void(const QString&)> set;
};

// A horizontally scrolling row of filter chips, then, when there are sort choices, a divider,
// the word "Sort" and the sort chips (which never show a count).
class AdvancedFilterRow : public QScrollArea {
    Q_OBJECT
public:
    AdvancedFilterRow(std::vector<AdvancedFilter> filters, ChoiceBinding selection,
                      std::vector<AdvancedFilter> sorts, ChoiceBinding sort,
                      QWidget* parent = nullptr);

    const std::vector<GlassChip*>& filterChips() const { return m_filterChips; }
    const std::vector<GlassChip*>& sortChips() const { return m_sortChips; }
    bool hasSortGroup() const { return !m_sortChips.empty(); }
    // Re-reads both bindings.
    void refresh();
    // New titles or counts for the same choices, in place: the chips keep their place and the
    // keyboard. Changes nothing and returns false when the choices themselves differ.
    bool updateChoices(std::vector<AdvancedFilter> filters, std::vector<AdvancedFilter> sorts);

    QSize sizeHint() const override;

private:
    std::vector<AdvancedFilter> m_filters;
    std::vector<AdvancedFilter> m_sorts;
    ChoiceBinding m_selection;
    ChoiceBinding m_sort;
    std::vector<GlassChip*> m_filterChips;
    std::vector<GlassChip*> m_sortChips;
};

// One column of an advanced table: a fixed width, or none to share what the fixed ones leave.
struct MonoColumn {
    QString id;
    QString title;
    std::optional<double> width;
    Qt::Alignment alignment = Qt::AlignLeft;

    MonoColumn(QString title, std::optional<double> width = std::nullopt,
               Qt::Alignment alignment = Qt::AlignLeft);
};

// The header line of an advanced table: small monospaced upper-case titles, 12 apart.
class MonoColumnHeader : public ThemedWidget {
    Q_OBJECT
public:
    explicit MonoColumnHeader(std::vector<MonoColumn> columns, QWidget* parent = nullptr);
    // Flexible, leading-aligned columns, one per title.
    explicit MonoColumnHeader(const QStringList& titles, QWidget* parent = nullptr);

    const std::vector<MonoColumn>& columns() const { return m_columns; }
    // Where each column lies at a given width.
    std::vector<std::pair<double, double>> columnSpans(double width) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<MonoColumn> m_columns;
};

// A collapsible card that explains how a page's figures are counted. It starts collapsed.
class PlatformNoteCard : public ThemedWidget {
    Q_OBJECT
public:
    static const QString countingTitle; // "How these numbers are counted"

    PlatformNoteCard(QString title, QStringList notes, QWidget* parent = nullptr);
    PlatformNoteCard(QString title, const QString& note, QWidget* parent = nullptr);

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    QAbstractButton* headerButton() const { return m_header; }
    // "chevron.up" while expanded, "chevron.down" otherwise.
    std::string_view chevron() const;
    const std::vector<ThemedText*>& noteTexts() const { return m_notes; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QAbstractButton* m_header;
    QWidget* m_noteBox;
    std::vector<ThemedText*> m_notes;
    bool m_expanded = false;
};

// Scrolls `area` so that its descendant named `chapterId` (object name) sits at the top,
// after the current event has been handled: at once under Reduce Motion, else animated.
// Does nothing when no such chapter exists or it is hidden.
void scrollToChapter(const QString& chapterId, QScrollArea* area, bool reduceMotion);

// The same, for a layer that was just built: the page grows over the next few turns of the
// event loop, so until the scroll range reaches the chapter the scroll waits (a few frames at
// most), then goes with the desktop's Reduce Motion setting.
void scrollToChapterWhenLaidOut(const QString& chapterId, QScrollArea* area);

} // namespace varnelle
