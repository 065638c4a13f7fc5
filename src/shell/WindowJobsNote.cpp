#include "shell/WindowJobsNote.h"

#include "shell/WindowJobs.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/ThemeColors.h"

#include <QEvent>
#include <QLayout>

namespace varnelle {

WindowJobsNote::WindowJobsNote(WindowJobs& jobs, QWidget* parent)
    : GlassCard(12, 16, parent), m_jobs(&jobs)
{
    setObjectName(QStringLiteral("windowJobs"));
    connect(&jobs, &WindowJobs::changed, this, [this] {
        if (!m_marking)
            fill();
    });
    fill();
}

// A widget given a new parent is hidden by it and shown again with the parent: the card keeps
// to what it has to tell.
bool WindowJobsNote::event(QEvent* event)
{
    const bool handled = GlassCard::event(event);
    if (event->type() == QEvent::ParentChange)
        setVisible(!m_lines.empty());
    return handled;
}

void WindowJobsNote::fill()
{
    std::vector<std::string> lines = m_jobs ? m_jobs->lines() : std::vector<std::string>{};
    if (lines == m_lines)
        return;
    m_lines = std::move(lines);
    QLayout* layout = contentLayout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const std::string& line : m_lines) {
        // Names from outside (a folder being opened) are plain text, as everywhere.
        auto* text = new ThemedText(
            QString::fromStdString(line), AppFont::body(),
            [](const ThemeColors& c) { return c.fg; }, this);
        text->setRole(ThemedText::Role::status);
        layout->addWidget(text);
    }
    setVisible(!m_lines.empty());
    // Told here, the outcomes are seen; the card keeps them while the overview shows.
    if (m_jobs) {
        m_marking = true;
        m_jobs->markOutcomesSeen();
        m_marking = false;
    }
}

} // namespace varnelle
