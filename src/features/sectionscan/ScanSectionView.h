#pragma once

#include "features/sectionscan/ScanItemListView.h"
#include "features/sectionscan/ScanSectionPageModel.h"
#include "ui/sheets/CleanupReviewSheet.h"
#include "ui/theme/ThemedWidget.h"

#include <QPointer>

#include <memory>
#include <tuple>

class QLineEdit;
class QListView;
class QVBoxLayout;

namespace varnelle {

class AccentProgressBar;
class AccessRequestSheetHost;
class ConfirmationSheet;
struct QuitRecovery;
class CleanupCelebration;
class GlassCard;
class OrbIntentPublisher;
class PageModeToggle;
class ReaderProgress;
class ScanItemListModel;
class ThemedButton;
class ThemedText;

// The page of one scanning section: its header, the content of the scan's phase (the live
// scanning card, the simple or the advanced layer of the results, the error, empty, access or
// start cards), the review sheet and the celebration. It draws its model and sends it
// intents; all state is in the model.
class ScanSectionView : public ThemedWidget {
    Q_OBJECT
public:
    ScanSectionView(Section section, AppEnvironment& env, QString cleanVerb,
                    QWidget* parent = nullptr);
    ~ScanSectionView() override;

    ScanSectionPageModel& model() const { return *m_model; }
    QWidget* content() const { return m_content; }
    QListView* itemList() const { return m_list; }
    ScanItemListModel* listModel() const { return m_rows; }
    CleanupReviewSheet* reviewSheet() const { return m_review; }
    ThemedButton* cleanButton() const { return m_cleanButton; }
    ThemedButton* rescanButton() const { return m_rescan; }
    // The biggest-apps card's search field and its button; null off the simple layer.
    QLineEdit* appSearchField() const { return m_appSearch; }
    ThemedButton* viewAllAppsButton() const { return m_appsAll; }

    // The clean verb of each of the five sections ("Clean", "Resolve", …).
    static QString cleanVerbFor(Section section);

    // The question shown when an application asked to quit before its uninstall is still
    // open: try again, force it (when allowed) or leave it. Deletes itself once closed.
    static ConfirmationSheet* stillOpenSheet(QWidget* parent, const QuitRecovery& recovery);
    // The live scanning card's application cards, one per app found so far; null off the
    // applications section's scanning card.
    QWidget* liveAppGrid() const { return m_liveApps; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void sync();
    void refreshLight();
    void rebuild();
    void fillScanning();
    // Opens the review sheet once the clean flow is in its review.
    void openReview();
    void syncCelebration();
    void showRecovery();
    void openQuitQuestion();

    QWidget* buildScanning();
    QWidget* buildSimple(const std::vector<ScanCategory>& categories);
    QWidget* buildAdvanced(const std::vector<ScanCategory>& categories);
    QWidget* buildMessage(ScanSectionPageModel::Content content);
    // The simple layer's biggest-apps card, or null without applications.
    QWidget* buildAppsCard(const std::vector<ScanCategory>& categories);
    // Re-lays the card's rows when the search, the running apps or the clean changed.
    void fillApps();
    QWidget* simpleAppRow(const ScanItem& app, QWidget* parent);
    // Where the keyboard goes in the app rows when the control it was on (named `control`, in
    // the row of `appID`) is gone or can no longer be pressed: that control again, else the
    // row's next control that can be pressed, else the nearest row's (after it, then before it),
    // else the way to the full list.
    QWidget* appRowsPlace(const QString& appID, const QString& control) const;
    // The failure of the last clean, or else its outcome.
    std::optional<std::string> bannerText() const;
    QWidget* buildBanner();

    ScanSectionPageModel* m_model;
    QVBoxLayout* m_column;
    QWidget* m_banner = nullptr;
    QWidget* m_content = nullptr;
    ThemedButton* m_rescan;
    PageModeToggle* m_modeToggle;
    OrbIntentPublisher* m_orb;
    AccessRequestSheetHost* m_accessHost;
    CleanupCelebration* m_celebration;
    QPointer<CleanupReviewSheet> m_review;
    // Tells a reader what the scan has found so far, from its start to its end.
    ReaderProgress* m_scanTold;

    // Pieces of the advanced layer refreshed in place as the selection changes.
    QListView* m_list = nullptr;
    ScanItemListModel* m_rows = nullptr;
    ThemedText* m_selectedText = nullptr;
    ThemedText* m_ofText = nullptr;
    ThemedText* m_hiddenNote = nullptr;
    ThemedText* m_quitNote = nullptr;
    ThemedButton* m_cleanButton = nullptr;
    ThemedButton* m_selectVisible = nullptr;
    ThemedButton* m_selectNone = nullptr;

    // The biggest-apps card.
    GlassCard* m_appsCard = nullptr;
    QWidget* m_appRows = nullptr;
    QLineEdit* m_appSearch = nullptr;
    ThemedButton* m_appsAll = nullptr;
    std::vector<ScanItem> m_apps;
    std::optional<std::string> m_appsShown;

    using Signature = std::tuple<int, std::string, std::string, std::size_t, std::size_t,
                                 std::int64_t, std::optional<std::string>, int>;
    std::optional<Signature> m_shown;
    std::optional<std::string> m_shownError;
    QString m_recoveryShown;
    QPointer<QWidget> m_liveApps;
    // The scanning card and what in it changes as findings stream in.
    QPointer<GlassCard> m_scanCard;
    QPointer<AccentProgressBar> m_scanProgress;
    std::optional<std::string> m_feedKey;
    std::vector<QPointer<QWidget>> m_feedParts;
    std::vector<QPointer<ThemedText>> m_feedDetails;
};

} // namespace varnelle
