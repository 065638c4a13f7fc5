#pragma once

#include "ui/sheets/ConfirmationSheet.h"
#include "ui/sheets/SheetDialog.h"
#include "ui/theme/ThemedWidget.h"

#include <QPointer>

class QScrollArea;
class QVBoxLayout;

namespace varnelle {

class DiskSpeedModel;

// The disk speed sheet: draws the model and sends it the person's intents. Escape, Ctrl+W and
// the close button all ask the model to close, which confirms first during a run.
class DiskSpeedView : public ThemedWidget {
    Q_OBJECT
public:
    explicit DiskSpeedView(DiskSpeedModel* model, QWidget* parent = nullptr);
    ~DiskSpeedView() override;

    DiskSpeedModel& model() const { return *m_model; }
    // The picker sheet and the close question while they are shown.
    SheetDialog* pickerSheet() const { return m_picker; }
    ConfirmationSheet* closeQuestion() const { return m_question; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void scheduleRebuild();
    void rebuild();
    void syncPopups();
    void fitContentHeight();

    DiskSpeedModel* m_model;
    QScrollArea* m_scroll;
    QVBoxLayout* m_column = nullptr;
    QPointer<QWidget> m_filteredWindow;
    QPointer<SheetDialog> m_picker;
    QPointer<ConfirmationSheet> m_question;
    bool m_rebuildPending = false;
};

} // namespace varnelle
