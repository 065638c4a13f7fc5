#pragma once

#include <QObject>
#include <QPointer>

#include <filesystem>
#include <optional>
#include <string>

namespace varnelle {

// What a folder chooser shows: where it starts and its texts.
struct FolderChooserRequest {
    std::filesystem::path startFolder;
    std::string title;
    std::string message;
    std::string prompt; // the confirm button
    // The page that asks. The chooser belongs to it, so a page that goes closes its chooser;
    // none: the active window.
    QPointer<QObject> asker;
};

// Asks the person for one folder, modally, on the main thread. The application hands a
// QFileDialog in directory mode (the desktop portal serves it under Flatpak); tests answer
// the request themselves. The asker may be gone once the answer comes.
class FolderChooser {
public:
    virtual ~FolderChooser() = default;
    // The chosen folder, or nothing when the person cancelled.
    virtual std::optional<std::filesystem::path>
    chooseFolder(const FolderChooserRequest& request) = 0;
};

} // namespace varnelle
