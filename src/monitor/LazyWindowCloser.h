#pragma once

#include "monitor/WindowCloser.h"

#include <functional>
#include <memory>
#include <mutex>

namespace varnelle {

// A window closer made the first time it is asked something. Opening one means a connection
// of its own to the display server and several round trips to it, which the window's first
// frame should not wait for when a person may never quit an application. Where `open` gives
// none (no display server answers), every question is answered as without a closer: no
// windows, none closed. Any thread.
class LazyWindowCloser final : public WindowCloser {
public:
    explicit LazyWindowCloser(std::function<std::shared_ptr<WindowCloser>()> open);

    bool closeWindows(const std::vector<std::int32_t>& pids) override;
    bool hasWindows(const std::vector<std::int32_t>& pids) override;
    std::vector<std::int32_t> windowOwners() override;

private:
    WindowCloser* closer();

    std::function<std::shared_ptr<WindowCloser>()> m_open;
    std::once_flag m_opened;
    std::shared_ptr<WindowCloser> m_closer;
};

} // namespace varnelle
