#pragma once

#include <QPointer>

#include "ui/CleanupReviewSheet.h"
#include <QWidget>

class QGridLayout;
class QHBoxLayout;
class QVBoxLayout;

namespace varnelle {

class GlassCard;
class HalvornModel;
class ScoreRing;
class ThemedButton;
class ThemedText;

// The overview page: draws HalvornModel's stage (pre-scan, scanning, results), its tiles, the
// score, summary and recent activity, and sends the person's intents back to it.
class HalvornView : public QWidget {
    Q_OBJECT
public:
    HalvornView(HalvornModel* model, QWidget* parent = nullptr);

    HalvornModel* model() const { return m_model; }
    CleanupReviewSheet* reviewSheet() const { return m_sheet; }

private:
    void sync();
    void rebuildTiles();

    HalvornModel* m_model;
    ThemedText* m_stageTitle;
    ThemedText* m_stageDetail;
    ThemedButton* m_primary;
    ThemedButton* m_startOver;
    ThemedButton* m_depth;
    GlassCard* m_errorCard;
    ThemedText* m_error;
    ThemedText* m_action;
    QWidget* m_tilesHost;
    QGridLayout* m_tiles;
    ScoreRing* m_ring;
    ThemedText* m_scoreNote;
    ThemedText* m_summary;
    ThemedText* m_activity;
    QPointer<CleanupReviewSheet> m_sheet;
    QString m_tilesKey;
};

} // namespace varnelle
