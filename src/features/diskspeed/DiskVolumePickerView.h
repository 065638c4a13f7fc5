#pragma once

#include "core/disk/DiskSpeedTypes.h"
#include "core/disk/DiskVolumeInfo.h"
#include "ui/theme/ThemedWidget.h"

#include <QAbstractButton>

#include <functional>
#include <optional>
#include <string>

class QVBoxLayout;

namespace varnelle {

class DiskVolumeListModel;

// One row of the picker: name, optional detail, and a checkmark on the current target. The
// whole width takes the click; a disabled row draws at half opacity.
class DiskVolumeRow : public QAbstractButton {
    Q_OBJECT
public:
    DiskVolumeRow(const QString& name, const std::optional<QString>& detail, bool isCurrent,
                  QWidget* parent = nullptr);
    bool isCurrent() const { return m_current; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    std::optional<QString> m_detail;
    bool m_current;
};

// The sheet in which the person chooses the disk to test: the startup disk, then the other
// eligible volumes of a list model it owns and keeps current while it is shown. Volumes
// without room for the chosen size are listed but cannot be chosen. It never closes itself
// after a choice: the callbacks decide.
class DiskVolumePickerView : public ThemedWidget {
    Q_OBJECT
public:
    struct Setup {
        std::string current; // a volume id, or "startup-disk"
        DiskSpeedTestSize testSize = DiskSpeedTestSize::oneGigabyte;
        QString startupName = QStringLiteral("Startup disk");
        std::optional<std::string> startupDetail;
        // The listed volume that holds the startup disk's test folder: it is the startup disk,
        // offered once under that name, not again under its own.
        std::optional<std::string> startupVolumeID;
        std::function<void(const DiskVolumeInfo&)> onPick;
        std::function<void()> onPickStartupDisk;
        std::function<void()> onClose;
    };

    // Takes ownership of `list`.
    DiskVolumePickerView(Setup setup, DiskVolumeListModel* list, QWidget* parent = nullptr);
    ~DiskVolumePickerView() override;

    DiskVolumeListModel& list() const { return *m_list; }
    // The rows in order, the startup disk first.
    QList<DiskVolumeRow*> rows() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();

    Setup m_setup;
    DiskVolumeListModel* m_list;
    QVBoxLayout* m_others;
    bool m_started = false;
};

} // namespace varnelle
