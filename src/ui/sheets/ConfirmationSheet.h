#pragma once

#include "ui/sheets/SheetDialog.h"

#include <QString>

#include <functional>
#include <vector>

class QAbstractButton;

namespace varnelle {

// The one question the application asks before it acts: a title, a plain sentence or two, the
// things it acts on (a few names, then "and N more") and a row of buttons, drawn by the design
// system with room around it. Every text is shown as plain text. A button closes the sheet and
// then runs its action, once; Escape and the window's close button count as the cancel button.
class ConfirmationSheet : public SheetDialog {
    Q_OBJECT
public:
    enum class Role {
        cancel,      // leaves everything as it was; Escape does the same
        alternative, // a second way to act, drawn quietly
        action,      // the act the sheet asks about, drawn as the main button
    };

    struct Button {
        QString title;
        Role role = Role::action;
        std::function<void()> action;
        QString objectName;
    };

    struct Content {
        QString title;
        QString text;
        // What the sheet acts on, by name; only the first few are listed.
        std::vector<QString> items;
        std::vector<Button> buttons;
    };

    static constexpr int width = 460;
    static constexpr int margin = 24;
    static constexpr std::size_t namesShown = 3;

    ConfirmationSheet(QWidget* parent, Content content);

    // A notice in the same form: a title, the plain sentence and one "OK" that closes it
    // (Escape too). Deletes itself once closed; not yet shown.
    static ConfirmationSheet* notice(QWidget* parent, const QString& title, const QString& text);

    // The list as it reads: up to `shown` names, one a line, then "and N more" for the rest.
    static QStringList listedNames(const std::vector<QString>& items,
                                   std::size_t shown = namesShown);

    const Content& content() const { return m_content; }
    // The button of that title, or null.
    QAbstractButton* button(const QString& title) const;
    // The first button of that role, or null.
    QAbstractButton* button(Role role) const;

    void reject() override;

private:
    void run(std::size_t index);

    Content m_content;
    std::vector<QAbstractButton*> m_buttons;
    bool m_answered = false;
};

} // namespace varnelle
