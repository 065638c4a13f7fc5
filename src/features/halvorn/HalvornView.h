#pragma once

#include "core/base/Section.h"
#include "ui/sheets/CleanupReviewSheet.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <optional>

class QBoxLayout;
class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace varnelle {

class AccentProgressBar;
class GlassCard;
class GlassChip;
class HalvornModel;
class OrbIntentPublisher;
class PearlMark;
class ReaderProgress;
class ThemedButton;
class ThemedText;

// The overview page: draws HalvornModel's stage (pre-scan, scanning, results) in one frame
// with its title bar, messages and feeds (summary, score, recommendations, last activity), and
// sends the person's intents back to it. The guided scan itself starts from the scan orb.
class HalvornView : public QWidget {
    Q_OBJECT
public:
    HalvornView(HalvornModel* model, QWidget* parent = nullptr);
    // A quick action started here is the page's: it stops as the page goes. The guided scan
    // and its clean are the window's and go on.
    ~HalvornView() override;

    HalvornModel* model() const { return m_model; }
    // A card under the page's title: what the window's other pages are doing.
    void addNote(QWidget* note);
    CleanupReviewSheet* reviewSheet() const { return m_sheet; }
    CleanupReviewSheet* securitySheet() const { return m_securitySheet; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void sync();
    void fitContent();
    void placeColumns();
    void syncMessages();
    void syncPreScan();
    void syncScanning();
    void buildScanningHeader();
    void buildScanning(Section active);
    void updateScanningFigures(Section active);
    // How far the scan has come, as a reader hears it: "2 of 6 checks done, 1.2 GB found so far".
    QString scanSoFar() const;
    void syncResults();
    void syncFeeds();
    void syncSheets();
    // Publishes the orb's Stop while quick-action work runs, and withdraws it once it ended.
    void syncQuickActionStop();
    void tick();

    HalvornModel* m_model;
    QPointer<HalvornModel> m_owner; // the same model, watched: the page may outlive it in tests
    OrbIntentPublisher* m_quickActionStop = nullptr;
    QScrollArea* m_scroll;
    // The stage last shown: a new one starts at the page's top.
    std::optional<int> m_shownStage;
    QWidget* m_content;
    QVBoxLayout* m_outer;
    ThemedButton* m_startOver;
    GlassCard* m_errorCard;
    ThemedText* m_error;
    GlassCard* m_infoCard;
    ThemedText* m_info;
    QWidget* m_body;
    QBoxLayout* m_columns;
    QWidget* m_main;
    QVBoxLayout* m_mainLayout;
    QWidget* m_stages;
    QWidget* m_preScan;
    PearlMark* m_mark;
    // Before any scan, the score last measured, in the menu bar's words.
    ThemedText* m_scoreLine = nullptr;
    QWidget* m_depthPicker;
    std::vector<GlassChip*> m_depthChips;
    std::vector<GlassChip*> m_actionChips;
    QWidget* m_actionSpinner;
    QHBoxLayout* m_actionRow;
    QWidget* m_scanning;
    QVBoxLayout* m_scanningLayout;
    QWidget* m_results;
    QVBoxLayout* m_resultsLayout;
    QWidget* m_side;
    QVBoxLayout* m_sideLayout;
    QWidget* m_band;
    QBoxLayout* m_bandLayout;
    QWidget* m_progressHeader = nullptr;
    ThemedText* m_progressCount = nullptr;
    QWidget* m_progressBusy = nullptr;
    AccentProgressBar* m_progressBar = nullptr;
    QWidget* m_scanStage = nullptr;
    QHBoxLayout* m_scanStageLayout = nullptr;
    ThemedText* m_clock = nullptr;
    ThemedText* m_stall = nullptr;
    QPointer<ThemedText> m_liveValue;
    QPointer<ThemedText> m_liveCaption;
    QPointer<ThemedText> m_foundTotal;
    QTimer m_tick;
    // Tells a reader how far the scan has come, from its start to its end.
    ReaderProgress* m_scanTold = nullptr;
    QPointer<CleanupReviewSheet> m_sheet;
    QPointer<CleanupReviewSheet> m_securitySheet;
    QString m_scanningKey;
    QString m_resultsKey;
    QString m_feedsKey;
};

} // namespace varnelle
