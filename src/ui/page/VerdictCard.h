#pragma once

#include "ui/surfaces/GlassCard.h"

#include <QString>

#include <functional>
#include <optional>

namespace varnelle {

class ThemedButton;
class ThemedText;

// The primary action of a verdict card. A destructive action is drawn like any other; what it
// starts still goes through the review sheet.
struct VerdictAction {
    QString title;
    bool isEnabled = true;
    bool isDestructive = false;
    std::function<void()> handler;
};

// The head of a page's simple layer: a picture, a headline, a supporting sentence, an optional
// primary action and the link to the advanced layer, on one glass card. Side by side when the
// width allows, otherwise the picture above the words.
class VerdictCard : public GlassCard {
    Q_OBJECT
public:
    // The card takes ownership of `visual`.
    VerdictCard(QString headline, QString support, std::optional<VerdictAction> primary,
                QString advancedTitle, std::function<void()> onAdvanced, QWidget* visual,
                QWidget* parent = nullptr);

    // The copy column needs at least this width beside the picture.
    static constexpr int minimumCopyWidth = 240;

    bool isStacked() const;
    QWidget* visual() const { return m_visual; }
    ThemedButton* primaryButton() const { return m_primary; }
    ThemedButton* advancedButton() const { return m_advanced; }
    ThemedText* headlineText() const { return m_headline; }
    ThemedText* supportText() const { return m_support; }

private:
    QWidget* m_visual;
    QWidget* m_bodyWidget = nullptr;
    ThemedText* m_headline;
    ThemedText* m_support;
    ThemedButton* m_primary = nullptr;
    ThemedButton* m_advanced;
};

} // namespace varnelle
