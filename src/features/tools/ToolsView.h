#pragma once

#include "core/health/ToolAction.h"
#include "ui/controls/ThemedButton.h"
#include "ui/sheets/SheetDialog.h"
#include "ui/theme/ThemedWidget.h"

#include <QAbstractButton>
#include <QPointer>
#include <QStringList>

#include <map>
#include <string>

class QVBoxLayout;

namespace varnelle {

class AppEnvironment;
class CleanupCelebration;
class OrbIntentPublisher;
class ToolsModel;

// The tools page: draws its model (banners, settings cards, the tools) and sends it intents.
class ToolsView : public ThemedWidget {
    Q_OBJECT
public:
    ToolsView(AppEnvironment& env, QWidget* parent = nullptr);
    ~ToolsView() override;

    ToolsModel& model() const { return *m_model; }
    // The run button of each tool card, by tool id, when the advanced layer is shown.
    const std::map<std::string, QPointer<ThemedButton>>& runButtons() const { return m_runButtons; }
    SheetDialog* confirmation() const { return m_confirmation; }
    QAbstractButton* confirmButton() const { return m_confirmButton; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void sync();
    void rebuild();
    QAbstractButton* heldButton() const;
    void syncConfirmation();
    QWidget* settingsCard(const std::string& symbol, const QString& title, QWidget* explanation,
                          QWidget* trailing);
    QWidget* switchCard(const std::string& symbol, const QString& title, QWidget* explanation,
                        bool on, std::function<void(bool)> set);
    QWidget* buildBanners();
    QWidget* buildSimple();
    QWidget* buildAdvanced();
    QWidget* toolCard(const ToolAction& tool);
    QString stateKey() const;

    AppEnvironment& m_env;
    ToolsModel* m_model;
    QVBoxLayout* m_layout;
    QWidget* m_body = nullptr;
    OrbIntentPublisher* m_orb;
    CleanupCelebration* m_celebration;
    QPointer<SheetDialog> m_confirmation;
    QPointer<QAbstractButton> m_confirmButton;
    std::map<std::string, QPointer<ThemedButton>> m_runButtons;
    std::map<std::string, QPointer<QWidget>> m_cards;
    QString m_shown;
    // The banners a reader has heard since the last run began: a rebuild (the tools read again
    // after a run) shows them again without telling them twice.
    QStringList m_toldBanners;
    bool m_rebuildWaits = false;
};

} // namespace varnelle
