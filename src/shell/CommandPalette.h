#pragma once

#include "shell/CommandCatalog.h"
#include "ui/theme/ThemedWidget.h"

#include <QObject>
#include <QPointer>

class QLineEdit;
class QVBoxLayout;

class QScrollArea;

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

// The "find anything" sheet: a search field over the matching commands.
class CommandPaletteView : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int minimumViewWidth = 460;
    // The list is as tall as its rows up to this; longer lists scroll.
    static constexpr int maximumListHeight = 420;

    explicit CommandPaletteView(CommandPaletteModel* model, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return m_field; }
    QWidget* clearButton() const { return m_clear; }
    QScrollArea* listArea() const { return m_scroll; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuildList();
    void fitList();
    void restyle();

    QPointer<CommandPaletteModel> m_model;
    QLineEdit* m_field;
    QWidget* m_clear;
    QWidget* m_list;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_listLayout;
    QWidget* m_divider = nullptr;
    QPointer<QObject> m_watchedHost;
};

} // namespace varnelle
