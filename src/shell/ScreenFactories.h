#pragma once

#include "core/base/Section.h"

#include <array>
#include <functional>

class QWidget;

namespace varnelle {

class AppEnvironment;

// The table of section screens. Each feature folder registers the factory of its screen; the
// window shell builds a section's screen anew from it each time the section is selected, and
// the screen lives until the selection moves on.
class ScreenFactories {
public:
    // Builds the screen of one section for a window's environment, parented to `parent`.
    using Factory = std::function<QWidget*(AppEnvironment& env, QWidget* parent)>;

    // Replaces what the section had.
    void add(Section section, Factory factory);
    bool has(Section section) const;

    // The section's screen; without a factory, the design system's empty state titled with
    // the section's name.
    QWidget* build(Section section, AppEnvironment& env, QWidget* parent) const;

    // The sheets other screen families own (sign-in, the disk speed test), built anew for
    // each presentation; `close` dismisses the sheet. Absent: that sheet is not offered yet.
    enum class Sheet { signIn, diskSpeed };
    using SheetFactory =
        std::function<QWidget*(AppEnvironment& env, std::function<void()> close, QWidget* parent)>;
    void addSheet(Sheet sheet, SheetFactory factory);
    const SheetFactory& sheet(Sheet sheet) const;

    // The sidebar's account control, built once per window while the window has an account
    // service. Absent: the sidebar has none.
    using AccountWidgetFactory = std::function<QWidget*(AppEnvironment& env, QWidget* parent)>;
    void setAccountWidget(AccountWidgetFactory factory) { m_account = std::move(factory); }
    const AccountWidgetFactory& accountWidget() const { return m_account; }

    // Whether the window scrolls the section's page as a whole. The Halvorn page arranges
    // its own space; the assistant's page keeps its input bar below its own scrolling column.
    static bool pageScrolls(Section section)
    {
        return section != Section::halvorn && section != Section::aiChat;
    }

private:
    std::array<Factory, kSections.size()> m_factories;
    std::array<SheetFactory, 2> m_sheets;
    AccountWidgetFactory m_account;
};

} // namespace varnelle
