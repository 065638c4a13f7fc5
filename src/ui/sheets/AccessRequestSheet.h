#pragma once

#include "ui/theme/ThemedWidget.h"

#include "core/access/AccessGrant.h"
#include "core/base/Section.h"

#include <QPointer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace varnelle {

class AccessRequestFlow;
class AnimationDriver;
class BusyIndicator;
class GlassCard;
class SheetDialog;
class SystemAccessProvider;
class ThemedButton;
class ThemedText;

// The permission sheet's content: what the missing grants are for, one instruction, a note
// when the last requests did not cover everything, "Allow" (or "Open System Settings") and
// "Not now". It holds no logic; its owner rebuilds it from the flow's state.
class AccessRequestSheet : public ThemedWidget {
    Q_OBJECT
public:
    AccessRequestSheet(std::vector<AccessGrant> grants, bool isWorking,
                       std::optional<std::string> note, std::function<void()> onAllow,
                       std::function<void()> onSkip, QWidget* parent = nullptr,
                       AnimationDriver* driver = nullptr);

    void setState(std::vector<AccessGrant> grants, bool isWorking, std::optional<std::string> note);

    static QString instructions(const std::vector<AccessGrant>& grants);
    static QString primaryTitle(const std::vector<AccessGrant>& grants);

    ThemedButton* primaryButton() const { return m_primary; }
    ThemedButton* skipButton() const { return m_skip; }
    bool showsNote() const { return m_noteRow != nullptr; }
    bool showsProgress() const;
    int grantRowCount() const { return static_cast<int>(m_grants.size()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void centreBusy();

    std::vector<AccessGrant> m_grants;
    bool m_working = false;
    std::optional<std::string> m_note;
    QVBoxLayout* m_layout;
    GlassCard* m_card = nullptr;
    ThemedText* m_instruction;
    QWidget* m_noteRow = nullptr;
    ThemedButton* m_primary;
    ThemedButton* m_skip;
    BusyIndicator* m_busy;
};

// The inline card a screen shows in its content while access is missing; its button starts
// the request.
class AccessNeededCard : public ThemedWidget {
    Q_OBJECT
public:
    AccessNeededCard(Section section, const std::vector<AccessGrant>& missing,
                     std::function<void()> onAllow, QWidget* parent = nullptr,
                     AnimationDriver* driver = nullptr);

    ThemedButton* button() const { return m_button; }

private:
    ThemedButton* m_button;
};

// Attaches the permission sheet to a screen: opens it window-modal over the screen while the
// flow is presented, keeps it in step with the flow, and closes it when the flow hides it.
// "Allow" asks the provider of the moment; "Not now", Escape and the close button skip.
// The host belongs to the screen, so the sheet and every queued click die with it.
class AccessRequestSheetHost : public QObject {
    Q_OBJECT
public:
    using ProviderSource = std::function<SystemAccessProvider*()>;

    AccessRequestSheetHost(QWidget* screen, AccessRequestFlow* flow, std::optional<Section> section,
                           ProviderSource provider, AnimationDriver* driver = nullptr);
    ~AccessRequestSheetHost() override;

    SheetDialog* dialog() const { return m_dialog; }
    AccessRequestSheet* sheet() const { return m_sheet; }

private:
    void sync();

    QWidget* m_screen;
    AccessRequestFlow* m_flow;
    std::optional<Section> m_section;
    ProviderSource m_provider;
    AnimationDriver* m_driver;
    QPointer<SheetDialog> m_dialog;
    QPointer<AccessRequestSheet> m_sheet;
};

} // namespace varnelle
