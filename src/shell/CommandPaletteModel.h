#pragma once

#include "shell/CommandCatalog.h"

#include <QObject>
#include <QString>

#include <vector>

namespace varnelle {

class AppEnvironment;

// The state of one presentation of the palette: the catalog, built once when it is shown, and
// the query. Running a command only leaves requests for the window and asks to be closed.
class CommandPaletteModel : public QObject {
    Q_OBJECT
public:
    explicit CommandPaletteModel(AppEnvironment& env, QObject* parent = nullptr);

    // Asks the engine for its tools and builds the catalog.
    void load();
    const std::vector<PaletteCommand>& commands() const { return m_commands; }
    const QString& query() const { return m_query; }
    void setQuery(const QString& query);
    std::vector<PaletteCommand> filtered() const;

    void run(const PaletteCommand& command);
    // Return: the first match, if any.
    void runFirst();
    // What the matches come to, for a reader in the search field: "3 matches. Return runs
    // Cleanup.", "No matches."; empty while the catalog is still loading.
    QString matchSummary() const;

signals:
    void commandsChanged();
    void queryChanged();
    void dismissRequested();

private:
    AppEnvironment& m_env;
    std::vector<PaletteCommand> m_commands;
    QString m_query;
};

} // namespace varnelle
