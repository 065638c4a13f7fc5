#include "ui/sheets/AccessRequestFlow.h"

#include "core/access/SectionAccess.h"
#include "core/access/SystemAccessProvider.h"

#include <QPointer>

namespace varnelle {

AccessRequestFlow::AccessRequestFlow(QObject* parent) : QObject(parent) {}

AccessRequestFlow::~AccessRequestFlow() = default;

std::vector<AccessGrant> AccessRequestFlow::missingFor(SystemAccessProvider* provider,
                                                       std::optional<Section> section)
{
    if (section)
        return SectionAccess::missing(*section, provider);
    if (!provider)
        return {};
    return provider->missingAccessGrants();
}

void AccessRequestFlow::refresh(SystemAccessProvider* provider, std::optional<Section> section)
{
    m_missing = missingFor(provider, section);
    emit changed();
}

void AccessRequestFlow::present(Action onGranted, Action onSkipped)
{
    m_onGranted = std::move(onGranted);
    m_onSkipped = std::move(onSkipped);
    m_note.reset();
    m_presented = true;
    emit changed();
}

void AccessRequestFlow::allow(SystemAccessProvider* provider, std::optional<Section> section,
                              QObject* asker)
{
    // The sheet's buttons are disabled while working; this also keeps a click that slips
    // through a chooser's nested event loop from starting a second round.
    if (!provider || m_working)
        return;
    m_working = true;
    emit changed();

    const QPointer<AccessRequestFlow> self(this);
    const QPointer<QObject> page(asker);
    const std::vector<AccessGrant> snapshot = m_missing;
    for (const AccessGrant& grant : snapshot) {
        // The answer is judged by looking again below, not by what the request says.
        provider->requestAccess(grant.scope, page);
        if (!self)
            return; // the screen closed while the chooser was open
    }

    m_working = false;
    m_missing = missingFor(provider, section);
    if (!m_missing.empty()) {
        m_note = stillMissingNote;
        emit changed();
        return;
    }
    m_note.reset();
    m_presented = false;
    Action granted = std::move(m_onGranted);
    m_onGranted = nullptr;
    m_onSkipped = nullptr;
    emit changed();
    if (self && granted)
        granted();
}

void AccessRequestFlow::skip()
{
    m_note.reset();
    m_presented = false;
    Action skipped = std::move(m_onSkipped);
    m_onGranted = nullptr;
    m_onSkipped = nullptr;
    const QPointer<AccessRequestFlow> self(this);
    emit changed();
    if (self && skipped)
        skipped();
}

void AccessRequestFlow::systemDismiss()
{
    if (!m_presented)
        return;
    m_presented = false;
    m_note.reset(); // a hidden flow carries no note
    emit changed();
}

} // namespace varnelle
