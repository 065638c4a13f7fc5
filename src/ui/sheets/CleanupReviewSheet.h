#pragma once

#include "core/scan/CleanupReview.h"
#include "ui/sheets/ConfirmationSheet.h"
#include "ui/sheets/SheetDialog.h"

#include "core/scan/ScanItem.h"

#include <QAbstractButton>
#include <QPointer>

#include <functional>
#include <vector>

namespace varnelle {

class ThemedButton;
class ThemedText;

// One row of the review list: a checkbox, the item's name, its kind and size, the folder it
// lies in, and its detail.
class CleanupReviewRow : public QAbstractButton {
    Q_OBJECT
public:
    CleanupReviewRow(const ScanItem& item, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // The detail is a sentence: it wraps at whole words over the lines the width needs.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // The clean will keep this checked item: the last copy of its file.
    void setKept(bool kept);
    bool isKept() const { return m_kept; }
    static QString keptLine();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void describe();
    // The detail's height at a row width, wrapped at whole words.
    double detailHeight(int rowWidth) const;
    QString m_name;
    QString m_line;
    QString m_location;
    QString m_detail;
    bool m_kept = false;
};

// The review-before-clean sheet: the items about to be acted on, each checked to start with;
// the count and size of what is checked and where it goes; "Cancel" (or Escape) closes it
// without calling anything, "Continue…" asks for confirmation, and confirming closes the sheet
// and then calls onConfirm once with the checked items.
class CleanupReviewSheet : public SheetDialog {
    Q_OBJECT
public:
    using OnConfirm = std::function<void(const std::vector<ScanItem>&)>;

    CleanupReviewSheet(QWidget* parent, const std::vector<ScanItem>& items, const QString& title,
                       OnConfirm onConfirm, AnimationDriver* driver = nullptr);

    CleanupReviewModel* model() const { return m_model; }
    ThemedButton* continueButton() const { return m_continue; }
    CleanupReviewRow* row(const std::string& id) const;
    QString totalText() const;
    QString destinationText() const;
    // The sentences about copies the clean will keep; empty when it keeps none.
    QString heldBackText() const;
    // Lets the sheet tell, before the person confirms, which checked items the clean keeps.
    void setHoldBackRule(CleanupReviewModel::HoldBackRule rule);
    // The confirmation alert while it is shown.
    ConfirmationSheet* alert() const { return m_alert; }
    void askToConfirm();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void sync();

    CleanupReviewModel* m_model;
    OnConfirm m_onConfirm;
    std::vector<CleanupReviewRow*> m_rows;
    ThemedText* m_total;
    ThemedText* m_destination;
    ThemedText* m_heldBack;
    ThemedButton* m_continue;
    QPointer<ConfirmationSheet> m_alert;
};

} // namespace varnelle
