/*
 * Passes each question to a closer that is opened once, on the first question from any thread.
 */
#include "monitor/LazyWindowCloser.h"

#include <utility>

namespace varnelle {

LazyWindowCloser::LazyWindowCloser(std::function<std::shared_ptr<WindowCloser>()> open)
    : m_open(std::move(open))
{
}

WindowCloser* LazyWindowCloser::closer()
{
    // A null result is final too, but if m_open throws, the flag stays unset and the next question
    // tries again.
    std::call_once(m_opened, [this] {
        if (m_open)
            m_closer = m_open();
        // Frees whatever the opener captured.
        m_open = nullptr;
    });
    return m_closer.get();
}

bool LazyWindowCloser::closeWindows(const std::vector<std::int32_t>& pids)
{
    WindowCloser* c = closer();
    return c && c->closeWindows(pids);
}

bool LazyWindowCloser::hasWindows(const std::vector<std::int32_t>& pids)
{
    WindowCloser* c = closer();
    return c && c->hasWindows(pids);
}

std::vector<std::int32_t> LazyWindowCloser::windowOwners()
{
    WindowCloser* c = closer();
    return c ? c->windowOwners() : std::vector<std::int32_t>();
}

} // namespace varnelle
