#include "ui/accessibility/ReaderAnnouncement.h"

#include <QAccessible>
#include <QWidget>

namespace varnelle {

void announceToReader(QWidget* source, const QString& text)
{
    if (!source || text.isEmpty())
        return;
    const QString before = source->accessibleDescription();
    source->setAccessibleDescription(
        before.isEmpty() || before.startsWith(text) ? text : text + QStringLiteral(". ") + before);
    QAccessibleEvent described(source, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&described);
    QAccessibleEvent alert(source, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

} // namespace varnelle
