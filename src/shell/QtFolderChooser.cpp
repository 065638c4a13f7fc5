#include "shell/QtFolderChooser.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QWidget>

#include <memory>
#include <vector>

namespace varnelle {

namespace {

// The dialog's own grid moved down a row, with the message across its top.
void showMessage(QFileDialog* dialog, const QString& message)
{
    auto* grid = qobject_cast<QGridLayout*>(dialog->layout());
    if (!grid)
        return;
    struct Placed {
        QLayoutItem* item;
        int row, column, rowSpan, columnSpan;
    };
    std::vector<Placed> placed;
    for (int i = 0; i < grid->count(); ++i) {
        Placed p{grid->itemAt(i), 0, 0, 1, 1};
        grid->getItemPosition(i, &p.row, &p.column, &p.rowSpan, &p.columnSpan);
        placed.push_back(p);
    }
    while (grid->count() > 0)
        grid->takeAt(0);
    for (const Placed& p : placed)
        grid->addItem(p.item, p.row + 1, p.column, p.rowSpan, p.columnSpan);
    auto* label = new QLabel(message, dialog);
    label->setObjectName(QStringLiteral("FolderChooserMessage"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    grid->addWidget(label, 0, 0, 1, std::max(grid->columnCount(), 1));
    dialog->setAccessibleDescription(message);
}

} // namespace

void QtFolderChooser::chooseFolder(const FolderChooserRequest& request, Answer answer)
{
    // A child of the page that asks, so the page's going closes it (and takes it along).
    QWidget* owner = qobject_cast<QWidget*>(request.asker.data());
    if (!owner)
        owner = QApplication::activeWindow();
    auto* dialog = new QFileDialog(owner, QString::fromStdString(request.title),
                                   QString::fromStdString(request.startFolder.string()));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    if (!request.prompt.empty())
        dialog->setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
    if (!request.message.empty())
        showMessage(dialog, QString::fromStdString(request.message));

    // The answer runs once, from the event loop rather than inside the dialog's signal: what it
    // starts may close the page, and the dialog with it.
    auto pending = std::make_shared<Answer>(std::move(answer));
    const auto deliver = [pending](std::optional<std::filesystem::path> chosen) {
        if (!*pending)
            return;
        QMetaObject::invokeMethod(
            qApp, [answer = std::move(*pending), chosen] { answer(chosen); }, Qt::QueuedConnection);
        *pending = nullptr;
    };
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, deliver](int result) {
        const QStringList chosen = dialog->selectedFiles();
        dialog->deleteLater();
        if (result != QDialog::Accepted || chosen.isEmpty())
            deliver(std::nullopt);
        else
            deliver(std::filesystem::path(chosen.constFirst().toStdString()));
    });
    // Deleted with its page before the person answered.
    QObject::connect(dialog, &QObject::destroyed, qApp, [deliver] { deliver(std::nullopt); });
    dialog->open();
}

} // namespace varnelle
