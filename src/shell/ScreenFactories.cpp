/*
 * Keeps screen and sheet factories in arrays indexed by enum value, and builds a section's screen
 * on request, with a titled empty page when no factory yields one.
 */
#include "shell/ScreenFactories.h"

#include "ui/controls/EmptyState.h"

#include <QVBoxLayout>
#include <QWidget>

namespace varnelle {

void ScreenFactories::add(Section section, Factory factory)
{
    m_factories[static_cast<std::size_t>(section)] = std::move(factory);
}

bool ScreenFactories::has(Section section) const
{
    return static_cast<bool>(m_factories[static_cast<std::size_t>(section)]);
}

void ScreenFactories::addSheet(Sheet sheet, SheetFactory factory)
{
    m_sheets[static_cast<std::size_t>(sheet)] = std::move(factory);
}

const ScreenFactories::SheetFactory& ScreenFactories::sheet(Sheet sheet) const
{
    // A sheet nobody registered gives an empty function, which throws std::bad_function_call when
    // called, so callers test it first.
    return m_sheets[static_cast<std::size_t>(sheet)];
}

QWidget* ScreenFactories::build(Section section, AppEnvironment& env, QWidget* parent) const
{
    // A factory that returns null also falls through to the empty page, so has() can be true for a
    // section that shows it.
    if (const auto& factory = m_factories[static_cast<std::size_t>(section)])
        if (QWidget* screen = factory(env, parent))
            return screen;

    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(32, 32, 32, 32);
    EmptyStateContent content;
    content.kind = EmptyStateContent::Kind::info;
    content.title = QString::fromUtf8(title(section).data(), qsizetype(title(section).size()));
    content.systemImage = std::string(symbolName(section));
    auto* empty = new EmptyState(content, page);
    // The stretches split the spare height 1 to 2: of 300 spare pixels, 100 go above and 200
    // below.
    layout->addStretch(1);
    layout->addWidget(empty, 0, Qt::AlignHCenter);
    layout->addStretch(2);
    page->setAccessibleName(content.title);
    return page;
}

} // namespace varnelle
