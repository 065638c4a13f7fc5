#pragma once

#include "shell/CommandPaletteModel.h"
#include "ui/theme/ThemedWidget.h"

#include <QObject>
#include <QPointer>

class QLineEdit;
class QVBoxLayout;

class QScrollArea;

namespace varnelle {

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
    // The tallest list of whole rows, margins included, within maximumListHeight.
    int wholeRowsHeight() const;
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
