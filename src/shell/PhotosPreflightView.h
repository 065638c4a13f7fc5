#pragma once

#include "ui/theme/ThemedWidget.h"

#include <functional>

namespace varnelle {

// Why the application wants the photo library, asked before the system's own request. Each
// button runs its action and nothing else; the owner closes the sheet.
class PhotosPreflightView : public ThemedWidget {
    Q_OBJECT
public:
    PhotosPreflightView(std::function<void()> onGrant, std::function<void()> onSkip,
                        QWidget* parent = nullptr);
};

} // namespace varnelle
