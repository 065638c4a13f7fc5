#include "shell/QtFolderChooser.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QWidget>

namespace varnelle {

std::optional<std::filesystem::path>
QtFolderChooser::chooseFolder(const FolderChooserRequest& request)
{
    // A child of the page that asks, so the page's going closes it (and takes it along).
    QWidget* owner = qobject_cast<QWidget*>(request.asker.data());
    if (!owner)
        owner = QApplication::activeWindow();
    // On the heap: the page may be deleted while the dialog waits, and its children with it.
    const QPointer<QFileDialog> dialog =
        new QFileDialog(owner, QString::fromStdString(request.title),
                        QString::fromStdString(request.startFolder.string()));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    if (!request.prompt.empty())
        dialog->setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
    const int answer = dialog->exec();
    if (!dialog)
        return std::nullopt;
    const QStringList chosen = dialog->selectedFiles();
    delete dialog.data();
    if (answer != QDialog::Accepted || chosen.isEmpty())
        return std::nullopt;
    return std::filesystem::path(chosen.constFirst().toStdString());
}

} // namespace varnelle
