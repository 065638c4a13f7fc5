#pragma once

#include "engine/services/FolderChooser.h"

namespace varnelle {

// The desktop's folder dialog in directory mode; under Flatpak Qt hands it to the portal.
class QtFolderChooser : public FolderChooser {
public:
    std::optional<std::filesystem::path> chooseFolder(const FolderChooserRequest& request) override;
};

} // namespace varnelle
