/*
 * Turns a modal into the text key that RootView::setModal compares, so that asking for the modal
 * already shown changes nothing.
 */
#include "shell/RootModal.h"

namespace varnelle {

QString RootModal::id() const
{
    switch (kind) {
    case Kind::photosPreflight:
        // The uuid lets a second Photos request replace the first.
        return QStringLiteral("photosPreflight:") +
               (request ? request->id.toString(QUuid::WithoutBraces) : QString());
    case Kind::onboarding:
        return QStringLiteral("onboarding");
    case Kind::commandPalette:
        return QStringLiteral("commandPalette");
    case Kind::signIn:
        return QStringLiteral("signIn");
    case Kind::diskSpeed:
        return QStringLiteral("diskSpeed");
    }
    return {};
}

} // namespace varnelle
