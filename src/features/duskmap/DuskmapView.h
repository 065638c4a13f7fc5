#pragma once

#include "core/scan/ScanCategory.h"
#include "features/duskmap/TreemapView.h"
#include "ui/page/SectionPageMode.h"
#include "ui/theme/ThemedWidget.h"

#include <QAbstractButton>
#include <QPointer>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QVBoxLayout;

namespace varnelle {

class AccessRequestSheetHost;
class AppEnvironment;
class DuskmapModel;
class GlassCard;
class OrbIntentPublisher;
class PageModeToggle;
class SectionHeader;
class ThemedButton;

// The disk map page: draws its model and sends it the person's intents. The header, the
// breadcrumb and the content are rebuilt from the model whenever what they show changes.
class DuskmapView : public ThemedWidget {
    Q_OBJECT
public:
    DuskmapView(AppEnvironment& env, QWidget* parent = nullptr);
    ~DuskmapView() override;

    DuskmapModel& model() const { return *m_model; }
    // The treemap of the advanced layer, when it is shown.
    TreemapView* treemap() const { return m_treemap; }
    // The breadcrumb's buttons: Home, then one per level.
    std::vector<QAbstractButton*> breadcrumbButtons() const;
    QWidget* content() const { return m_content; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void sync();
    void rebuildBreadcrumb();
    void rebuildContent();
    QWidget* buildSimple(const std::vector<ScanCategory>& categories);
    QWidget* buildAdvanced(const std::vector<ScanCategory>& categories);
    QWidget* buildCard(QWidget* body, const QString& buttonTitle, std::function<void()> action);
    void scrollToPendingRow();
    QString contentKey() const;
    // Where the keyboard goes once the level the person asked for is on screen.
    // Up a level (upToRow, upToMap): the row or the map's tile of the folder just left.
    enum class FocusAfter { none, firstRow, map, crumb, upToRow, upToMap };
    void expectLevel(FocusAfter where);
    void settleFocus();
    QWidget* cameFromTarget();
    // The control that stands for the item a tile asked to show, when it takes focus.
    QWidget* pendingTarget();
    // Backspace and Alt+Left: one level up.
    void goUp();
    // What the breadcrumb shows: one line per level.
    QString breadcrumbKey() const;

    AppEnvironment& m_env;
    DuskmapModel* m_model;
    QVBoxLayout* m_layout;
    SectionHeader* m_header;
    ThemedButton* m_rescan;
    PageModeToggle* m_modeToggle;
    GlassCard* m_breadcrumb;
    QWidget* m_content = nullptr;
    QPointer<TreemapView> m_treemap;
    std::map<std::string, QPointer<QWidget>> m_rows;
    std::map<std::string, QPointer<QWidget>> m_rowsByPath;
    std::string m_cameFrom; // the path of the level left by going up
    std::vector<QAbstractButton*> m_crumbs;
    OrbIntentPublisher* m_orb;
    AccessRequestSheetHost* m_accessSheet;
    QString m_shownContent;
    QString m_shownBreadcrumb;
    FocusAfter m_focusAfter = FocusAfter::none;
    PageMode m_shownMode = kDefaultPageMode;
    bool m_keyboardFocus = false;
    QPointer<QWidget> m_firstRow;
};

} // namespace varnelle
