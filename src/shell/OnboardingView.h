#pragma once

#include "ui/theme/ThemedWidget.h"

#include <array>
#include <functional>
#include <string_view>

class QAbstractButton;

namespace varnelle {

class ThemedButton;
class ThemedText;

namespace OnboardingFlag {
inline constexpr std::string_view key = "varnelle.hasSeenOnboarding";
}

// The first-run introduction: seven fixed pages, "Skip" on every page but the last, and a
// primary button that walks through them and ends on "Get started". The pages speak of the
// battery only on a machine that has one. It reports the end and never closes itself or
// writes the flag.
class OnboardingView : public ThemedWidget {
    Q_OBJECT
public:
    struct Page {
        std::string_view symbol;
        std::string_view title;
        std::string_view body;
    };
    static const std::array<Page, 7> pages;

    // The colour of the dots of the pages not shown (the page shown has the accent's).
    static QColor laterDotColor(const ThemeColors& colors);

    // The words of a page's body, with or without a battery to speak of.
    static std::string_view body(std::size_t page, bool battery);

    // true after "Get started", false after "Skip". The first asks the machine whether it has
    // a battery; the second is told.
    explicit OnboardingView(std::function<void(bool)> onFinish, QWidget* parent = nullptr);
    OnboardingView(std::function<void(bool)> onFinish, QWidget* parent, bool battery);

    int page() const { return m_page; }
    QAbstractButton* primaryButton() const;
    QAbstractButton* skipButton() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showPage();

    std::function<void(bool)> m_onFinish;
    int m_page = 0;
    bool m_battery = false;
    QWidget* m_medallion;
    ThemedText* m_title;
    ThemedText* m_body;
    ThemedButton* m_primary;
    ThemedButton* m_skip;
    QWidget* m_dots;
};

} // namespace varnelle
