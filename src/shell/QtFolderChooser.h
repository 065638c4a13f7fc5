#pragma once

#include "engine/services/FolderChooser.h"

namespace varnelle {

// The desktop's folder dialog in directory mode; under Flatpak Qt hands it to the portal. It is
// a child of the page that asks (the active window when none does), so a page that goes closes
// it, and the request answers nothing.
class QtFolderChooser : public FolderChooser {
public:
    std::optional<std::filesystem::path> chooseFolder(const FolderChooserRequest& request) override;
};

} // namespace varnelle
