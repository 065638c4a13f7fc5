/*
 * Holds the palette's commands and the current query, and carries out the command chosen. load()
 * fills the list and setQuery() narrows it; each signals a change, after which filtered() gives
 * the new matches. run() hands the choice to the navigator or the scan model, then asks for the
 * palette to be dismissed.
 */
#include "shell/CommandPaletteModel.h"

#include "core/capabilities/MaintenanceEngine.h"
#include "core/text/Plurals.h"
#include "core/text/QtStrings.h"
#include "shell/AppEnvironment.h"
#include "shell/ScanRunModel.h"

namespace varnelle {

CommandPaletteModel::CommandPaletteModel(AppEnvironment& env, QObject* parent)
    : QObject(parent), m_env(env)
{
}

void CommandPaletteModel::load()
{
    m_commands = CommandCatalog::commands(m_env.engine().availableTools());
    emit commandsChanged();
}

void CommandPaletteModel::setQuery(const QString& query)
{
    // An unchanged query emits nothing, which spares the view a rebuild of its rows.
    if (query == m_query)
        return;
    m_query = query;
    emit queryChanged();
}

std::vector<PaletteCommand> CommandPaletteModel::filtered() const
{
    // Worked out afresh on each call, so it cannot lag behind the list or the query.
    return CommandCatalog::matching(m_commands, m_query.toStdString());
}

void CommandPaletteModel::run(const PaletteCommand& command)
{
    Navigator& navigator = m_env.navigator();
    if (const auto* section = std::get_if<PaletteCommand::SectionKind>(&command.kind)) {
        navigator.setPendingSection(section->section);
    } else if (const auto* tool = std::get_if<PaletteCommand::ToolKind>(&command.kind)) {
        navigator.setPendingSection(Section::tools);
        navigator.setPendingToolID(tool->id);
    } else if (std::holds_alternative<PaletteCommand::DiskSpeedKind>(command.kind)) {
        navigator.presentDiskSpeed();
    } else {
        // The guided scan starts through the run model's request, which the Halvorn page takes
        // up when it appears; a notification would reach no page that is not there yet.
        navigator.setPendingSection(Section::halvorn);
        m_env.scanRun().requestFullScan();
    }
    emit dismissRequested();
}

void CommandPaletteModel::runFirst()
{
    // The matches are this call's own copies, so the command passed to run() stays valid even if
    // the list is reloaded meanwhile.
    const auto matches = filtered();
    if (!matches.empty())
        run(matches.front());
}

QString CommandPaletteModel::matchSummary() const
{
    // Before load() there is nothing to search, so the summary stays empty instead of claiming no
    // matches.
    if (m_commands.empty())
        return {};
    const auto matches = filtered();
    if (matches.empty())
        return QStringLiteral("No matches.");
    // Names the front match, the same one runFirst() takes.
    return QString::fromStdString(
               Plurals::count(std::int64_t(matches.size()), "match", "matches")) +
           QStringLiteral(". Return runs ") + qs(matches.front().title) + QLatin1Char('.');
}

} // namespace varnelle
