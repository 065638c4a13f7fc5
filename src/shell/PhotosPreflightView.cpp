/*
 * Builds the content of the sheet that explains Photos access and offers two answers. The
 * constructor lays out one column from top to bottom (symbol, heading, reason, buttons, closing
 * note) and wires each button to the callback it was given. The view keeps no state of its own:
 * the callbacks live in the click connections, and RootView supplies ones that withdraw the
 * request, close the sheet and then run the request's own action.
 */
#include "shell/PhotosPreflightView.h"

#include "ui/controls/ThemedButton.h"
#include "ui/surfaces/SymbolView.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/AppFont.h"

#include <QVBoxLayout>

namespace varnelle {

PhotosPreflightView::PhotosPreflightView(std::function<void()> onGrant,
                                         std::function<void()> onSkip, QWidget* parent)
    : ThemedWidget(parent)
{
    // The same 420 that RootView::presentModal gives this sheet as its width, so the two change
    // together.
    setMaximumWidth(420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addWidget(new SymbolView(
        "photo.on.rectangle.angled", 30, [](const ThemeColors& c) { return c.accent; }, this));
    column->addWidget(new ThemedText(
        QStringLiteral("Let Varnelle look at Photos?"), AppFont::title(),
        [](const ThemeColors& c) { return c.fg; }, this));
    column->addWidget(new ThemedText(
        QStringLiteral("Pellwick uses this to find large videos, possible duplicates, and blurry "
                       "photos taking up space; Duskmap uses it to size your Photos library in "
                       "the storage breakdown. Nothing is uploaded, and nothing is deleted "
                       "without you choosing it first."),
        AppFont::body(), [](const ThemeColors& c) { return c.muted; }, this));

    auto* grant =
        new ThemedButton(QStringLiteral("Grant Photos Access"), ButtonStyle::primary, this);
    grant->setObjectName(QStringLiteral("varnelle.photosPreflight.grant"));
    auto* skip = new ThemedButton(QStringLiteral("Skip"), ButtonStyle::secondary, this);
    skip->setObjectName(QStringLiteral("varnelle.photosPreflight.skip"));
    // Both callbacks are copied into the connections and called untested, so each must hold a
    // target: an empty std::function throws when called.
    connect(grant, &QAbstractButton::clicked, this, [onGrant] { onGrant(); });
    connect(skip, &QAbstractButton::clicked, this, [onSkip] { onSkip(); });
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(12);
    buttons->addWidget(grant);
    buttons->addWidget(skip);
    column->addLayout(buttons);

    column->addWidget(new ThemedText(
        QStringLiteral("You can change this later in Settings › Varnelle › Photos. Skipping still "
                       "lets every other part of this scan run."),
        AppFont::caption(), [](const ThemeColors& c) { return c.faint; }, this));
}

} // namespace varnelle
