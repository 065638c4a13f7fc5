/*
 * Asks for one folder in a modal dialog and returns its path, or nothing when the user cancels.
 */
#include "app/QtFolderChooser.h"

#include <QApplication>
#include <QFileDialog>

namespace varnelle {

std::optional<std::filesystem::path>
QtFolderChooser::chooseFolder(const FolderChooserRequest& request)
{
    QFileDialog dialog(QApplication::activeWindow(), QString::fromStdString(request.title),
                       QString::fromStdString(request.startFolder.string()));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // An empty prompt keeps the dialog's own button text.
    if (!request.prompt.empty())
        dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
    // exec() runs a nested event loop, so timers and queued calls still fire before it returns.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().constFirst().toStdString());
}

} // namespace varnelle
