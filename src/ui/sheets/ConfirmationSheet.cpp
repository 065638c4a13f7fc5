#include "ui/sheets/ConfirmationSheet.h"

#include "ui/controls/ThemedButton.h"
#include "ui/text/OutsideText.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/ThemeColors.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace varnelle {

namespace {

// The names a question lists, as a reader hears them after its sentence: "A, B, C and 6 more."
QString confirmationSpokenNames(const std::vector<QString>& items, std::size_t shown)
{
    const std::size_t listed = std::min(shown, items.size());
    QStringList names;
    for (std::size_t i = 0; i < listed; ++i)
        names << items[i];
    QString out = names.join(QStringLiteral(", "));
    if (items.size() > listed)
        out += QStringLiteral(" and %1 more").arg(items.size() - listed);
    return out.isEmpty() ? out : out + QLatin1Char('.');
}

// One name of a question's list, drawn on its line; with the sentence above it saying every
// listed name, it is not read again on its own.
class ListedNameLine : public ThemedText {
public:
    ListedNameLine(bool spokenAbove, const QString& text, const QFont& font, ColorRole color,
                   QWidget* parent, Wrap wrap)
        : ThemedText(text, font, std::move(color), parent, wrap), m_spokenAbove(spokenAbove)
    {
    }

    AccessibleInfo accessibleInfo() const override
    {
        AccessibleInfo info = ThemedText::accessibleInfo();
        info.hidden = info.hidden || m_spokenAbove;
        return info;
    }

private:
    bool m_spokenAbove;
};

} // namespace

ConfirmationSheet::ConfirmationSheet(QWidget* parent, Content content)
    : SheetDialog(parent, width), m_content(std::move(content))
{
    setObjectName(QStringLiteral("varnelle.confirmation"));
    setWindowTitle(m_content.title);
    setAccessibleName(m_content.title);

    auto* column = contentLayout();
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(12);
    auto* title = new ThemedText(
        m_content.title, AppFont::heading(), [](const ThemeColors& c) { return c.fg; }, this);
    title->setObjectName(QStringLiteral("confirmation.title"));
    column->addWidget(title);
    // A reader hears a question's sentence with the names it lists after it, as one text: a
    // reader reading the sheet as it opens leaves out words that stand alone in twos and
    // ones, as names on their own lines do, and would hear only "and 6 more".
    const bool namesInText = !m_content.text.isEmpty() && !m_content.items.empty();
    if (!m_content.text.isEmpty()) {
        auto* text = new ThemedText(
            m_content.text, AppFont::body(), [](const ThemeColors& c) { return c.muted; }, this);
        text->setObjectName(QStringLiteral("confirmation.text"));
        if (namesInText)
            text->setAccessibleName(m_content.text + QLatin1Char(' ') +
                                    confirmationSpokenNames(m_content.items, namesShown));
        column->addWidget(text);
    }
    const QStringList names = listedNames(m_content.items);
    if (!names.isEmpty()) {
        auto* list = new QVBoxLayout;
        list->setContentsMargins(12, 0, 0, 0);
        list->setSpacing(4);
        for (int i = 0; i < names.size(); ++i) {
            const bool more = i >= int(std::min(namesShown, m_content.items.size()));
            auto* line = new ListedNameLine(
                namesInText, more ? names[i] : QStringLiteral("\u2022 ") + names[i],
                AppFont::body(), [more](const ThemeColors& c) { return more ? c.muted : c.fg; },
                this, ThemedText::Wrap::wrap);
            line->setObjectName(QStringLiteral("confirmation.item"));
            list->addWidget(line);
        }
        column->addLayout(list);
    }

    column->addSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addStretch(1);
    for (std::size_t i = 0; i < m_content.buttons.size(); ++i) {
        const Button& b = m_content.buttons[i];
        // A title may carry an outside name (a tool's, an app's): it makes no shortcut.
        auto* button = new ThemedButton(
            actionText(b.title),
            b.role == Role::action ? ButtonStyle::primary : ButtonStyle::secondary, this);
        button->setProminent(b.role == Role::action);
        button->setAccessibleName(b.title);
        button->setObjectName(b.objectName.isEmpty() ? QStringLiteral("confirmation.button")
                                                     : b.objectName);
        // Wide enough for its title: the row never squeezes a button below its label.
        button->setMinimumWidth(std::max(96, button->sizeHint().width()));
        row->addWidget(button);
        m_buttons.push_back(button);
        connect(button, &QAbstractButton::clicked, this, [this, i] { run(i); });
    }
    column->addLayout(row);
    fitHeight();
}

ConfirmationSheet* ConfirmationSheet::notice(QWidget* parent, const QString& title,
                                             const QString& text)
{
    Content content;
    content.title = title;
    content.text = text;
    content.buttons = {{QStringLiteral("OK"), Role::action, nullptr, {}}};
    auto* sheet = new ConfirmationSheet(parent, std::move(content));
    sheet->setObjectName(QStringLiteral("varnelle.notice"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    return sheet;
}

QStringList ConfirmationSheet::listedNames(const std::vector<QString>& items, std::size_t shown)
{
    QStringList lines;
    const std::size_t listed = std::min(shown, items.size());
    for (std::size_t i = 0; i < listed; ++i)
        lines << items[i];
    if (items.size() > listed)
        lines << QStringLiteral("and %1 more").arg(items.size() - listed);
    return lines;
}

QAbstractButton* ConfirmationSheet::button(const QString& title) const
{
    for (std::size_t i = 0; i < m_buttons.size(); ++i)
        if (m_content.buttons[i].title == title)
            return m_buttons[i];
    return nullptr;
}

QAbstractButton* ConfirmationSheet::button(Role role) const
{
    for (std::size_t i = 0; i < m_buttons.size(); ++i)
        if (m_content.buttons[i].role == role)
            return m_buttons[i];
    return nullptr;
}

void ConfirmationSheet::run(std::size_t index)
{
    if (m_answered)
        return;
    m_answered = true;
    const Button& b = m_content.buttons[index];
    const auto action = b.action;
    // The sheet goes first; what the button does may open the next sheet.
    if (b.role == Role::cancel)
        SheetDialog::reject();
    else
        done(QDialog::Accepted);
    if (action)
        action();
}

void ConfirmationSheet::reject()
{
    if (m_answered)
        return SheetDialog::reject();
    // Escape or the close button: the cancel button's own answer.
    for (std::size_t i = 0; i < m_content.buttons.size(); ++i)
        if (m_content.buttons[i].role == Role::cancel)
            return run(i);
    m_answered = true;
    SheetDialog::reject();
}

} // namespace varnelle
