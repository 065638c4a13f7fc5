/*
 * Turns the kernel's exception flag on an open mount table into the changed() signal; if the file
 * cannot be opened, no notifier is made and this object stays silent.
 */
#include "platform/MountTableWatcher.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

namespace varnelle::platform {

MountTableWatcher::MountTableWatcher(const char* path, QObject* parent) : VolumeChangeSource(parent)
{
    m_fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        return;
    auto* notifier = new QSocketNotifier(m_fd, QSocketNotifier::Exception, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        // The flag stays raised until the table is read through again.
        char buffer[4096];
        ::lseek(m_fd, 0, SEEK_SET);
        // The text is dropped; only reaching the end matters.
        while (::read(m_fd, buffer, sizeof buffer) > 0) {
        }
        emit changed();
    });
}

MountTableWatcher::~MountTableWatcher()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace varnelle::platform
