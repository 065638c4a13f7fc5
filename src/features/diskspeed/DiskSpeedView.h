#pragma once

#include "ui/sheets/ConfirmationSheet.h"
#include "ui/sheets/SheetDialog.h"
#include "ui/theme/ThemedWidget.h"

#include <QPointer>

#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace varnelle {

class AccentProgressBar;
class ReaderProgress;
class DiskSpeedModel;
class ThemedText;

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
    // Everything drawn but the progress of the pass under way: a change of it rebuilds.
    QString shapeKey() const;
    void showProgress();
    // After a rebuild: the keyboard on the control that stands where the focused one stood.
    void keepKeyboardPlace(const QString& focusedName, Qt::FocusReason reason);

    DiskSpeedModel* m_model;
    QScrollArea* m_scroll;
    QVBoxLayout* m_column = nullptr;
    QPointer<QWidget> m_filteredWindow;
    QPointer<SheetDialog> m_picker;
    QPointer<ConfirmationSheet> m_question;
    bool m_rebuildPending = false;
    QString m_builtShape;
    bool m_progressRow = false;
    ThemedText* m_progressPass = nullptr;
    ThemedText* m_progressPercent = nullptr;
    AccentProgressBar* m_progressBar = nullptr;
    // Tells a reader how far the test has come, at the window's pace, while it runs.
    ReaderProgress* m_testTold = nullptr;
    // The keyboard left a Stop that said "Stopping…", with this reason, for the start to come.
    std::optional<Qt::FocusReason> m_keyboardWaits;
};

} // namespace varnelle
