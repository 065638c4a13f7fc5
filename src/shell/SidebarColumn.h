#pragma once

#include "core/base/Section.h"
#include "ui/controls/SidebarScanProgress.h"
#include "ui/surfaces/SymbolCatalog.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/ThemedWidget.h"

#include <QPointer>

#include <array>
#include <optional>

class QVBoxLayout;

namespace varnelle {

class SidebarItem;
class WholeRowsScrollArea;
class ThemeController;
class ThemePillButton;

// The left column of the main window: the brand, one row per section, the account button
// when sign-in is available, the theme picker and the whole-device run's progress. It keeps
// no state of its own: the window owns the selection, the theme controller the theme.
class SidebarColumn : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int width = 280;
    // Who makes the sidebar's brand: the name after "by ".
    static constexpr std::string_view makerName = "Brinmoor";

    explicit SidebarColumn(ThemeController* theme, QWidget* parent = nullptr);

    Section selection() const { return m_selection; }
    void setSelection(Section section);

    // The Halvorn row's activity badge, while the whole-device run is busy.
    void setRunBusy(bool busy);
    void setScanStatus(std::optional<SidebarScanProgress::Status> status);
    const std::optional<SidebarScanProgress::Status>& scanStatus() const;

    // The account button, placed above the theme picker; null removes it.
    void setAccountWidget(QWidget* widget);

    SidebarItem* item(Section section) const;
    // The rows' scroll area (the brand and one row per section).
    WholeRowsScrollArea* rowsArea() const { return m_rows; }
    QWidget* themeButton(AppTheme theme) const;

signals:
    // A row was pressed: the window decides.
    void sectionChosen(varnelle::Section section);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Tightens the rows, down to a floor, so that all twelve stand in the room the footer
    // leaves (a window at its smallest with the account's button under the rows); below the
    // floor they scroll.
    void fitRows();

    void syncThemeButtons();

    QPointer<ThemeController> m_theme;
    Section m_selection = Section::halvorn;
    std::array<SidebarItem*, kSections.size()> m_items{};
    std::array<ThemePillButton*, 3> m_themeButtons{};
    bool m_syncingTheme = false;
    WholeRowsScrollArea* m_rows;
    QVBoxLayout* m_rowsLayout = nullptr;
    int m_rowHeight = 0;
    // The footer under the rows: the account, the theme picker and the run's progress.
    QVBoxLayout* m_layout;
    QPointer<QWidget> m_account;
    SidebarScanProgress* m_progress;
    SymbolsAhead m_symbolsAhead;
    SymbolsAhead m_artworkAhead; // the brand's and the theme picker's
};

} // namespace varnelle
