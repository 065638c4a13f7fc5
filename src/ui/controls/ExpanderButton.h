#pragma once

#include "ui/accessibility/AccessibleElement.h"
#include "ui/controls/ThemedButton.h"

namespace varnelle {

// The small ▸/▾ button that opens and closes what a row heads. Its arrow says nothing to a
// screen reader, so it is named by what it opens and its state ("Expand Firefox, collapsed"),
// and it reports that state as expanded or collapsed.
class ExpanderButton : public ThemedButton, public AccessibleSource {
    Q_OBJECT
public:
    explicit ExpanderButton(QWidget* parent = nullptr);

    // `subject` comes from outside (an application or process name): it is used as plain text.
    void present(const QString& subject, bool expanded);
    bool isExpanded() const { return m_expanded; }

    AccessibleInfo accessibleInfo() const override;

private:
    bool m_expanded = false;
};

} // namespace varnelle
