#pragma once

#include "core/access/FolderChooser.h"

namespace varnelle {

// A folder dialog in directory mode, with the request's message over it: Qt's own dialog, as
// the desktop's cannot show why access is asked. It is window-modal over the page that asks
// (the active window when none does) and a child of that page, so the window keeps drawing
// while it is open and a page that goes closes it; the answer is then nothing.
class QtFolderChooser : public FolderChooser {
public:
    void chooseFolder(const FolderChooserRequest& request, Answer answer) override;
};

} // namespace varnelle
