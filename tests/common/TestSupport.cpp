#include "common/TestSupport.h"

#include <QDir>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace varnelle::test {

TempHome::TempHome()
{
    if (!m_dir.isValid())
        throw std::runtime_error("could not create a temporary home");
    std::filesystem::create_directories(configHome());
    std::filesystem::create_directories(dataHome());
    std::filesystem::create_directories(cacheHome());
    setEnv("HOME", home().string());
    setEnv("XDG_CONFIG_HOME", configHome().string());
    setEnv("XDG_DATA_HOME", dataHome().string());
    setEnv("XDG_CACHE_HOME", cacheHome().string());
    setEnv("XDG_STATE_HOME", (home() / ".local/state").string());
}

TempHome::~TempHome()
{
    for (const auto& [name, value] : m_saved) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

std::filesystem::path TempHome::root() const
{
    return std::filesystem::path(m_dir.path().toStdString());
}

std::filesystem::path TempHome::write(const std::filesystem::path& relative,
                                      const std::string& contents) const
{
    const auto path = root() / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    return path;
}

void TempHome::setEnv(const char* name, const std::string& value)
{
    if (!m_saved.count(name)) {
        const char* old = std::getenv(name);
        m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    ::setenv(name, value.c_str(), 1);
}

bool spinEventLoop(int forMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < forMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

} // namespace varnelle::test
