#pragma once

#include <QObject>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace varnelle {

// What a folder chooser shows: where it starts and its texts.
struct FolderChooserRequest {
    std::filesystem::path startFolder;
    std::string title;
    // Why access is asked, shown to the person with the chooser.
    std::string message;
    std::string prompt; // the confirm button
    // The page that asks. The chooser belongs to it, so a page that goes closes its chooser;
    // none: the active window.
    QPointer<QObject> asker;
};

// Asks the person for one folder, on the main thread, without waiting for the answer: the
// window goes on drawing and the chooser answers later. The application shows a folder dialog
// over the asking page; tests answer the request themselves.
class FolderChooser {
public:
    // The chosen folder, or nothing when the person cancelled or the asking page went.
    using Answer = std::function<void(std::optional<std::filesystem::path>)>;

    virtual ~FolderChooser() = default;
    // `answer` runs once, on the main thread; the asker may be gone by then.
    virtual void chooseFolder(const FolderChooserRequest& request, Answer answer) = 0;
};

} // namespace varnelle
