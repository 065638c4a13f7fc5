/*
 * Counts nested begin() and end() calls, so the state stays active until the outermost one ends;
 * Scope ties one such pair to its own lifetime.
 */
#include "core/access/SystemConfirmation.h"

#include <algorithm>

namespace varnelle {

SystemConfirmation::SystemConfirmation(QObject* parent) : QObject(parent) {}

void SystemConfirmation::setActive(bool active)
{
    m_isActive = active;
    emit isActiveChanged(active);
}

void SystemConfirmation::begin()
{
    ++m_depth;
    setActive(true);
}

void SystemConfirmation::end()
{
    m_depth = std::max(0, m_depth - 1);
    setActive(m_depth > 0);
}

// Keeps a reference, so the confirmation must outlive the scope.
SystemConfirmation::Scope::Scope(SystemConfirmation& confirmation) : m_confirmation(confirmation)
{
    m_confirmation.begin();
}

SystemConfirmation::Scope::~Scope()
{
    m_confirmation.end();
}

} // namespace varnelle
