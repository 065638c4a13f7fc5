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
    // The sheet's buttons are disabled while working; this also keeps a click that comes while
    // a chooser is open from starting a second round.
    if (!provider || m_working)
        return;
    m_working = true;
    emit changed();
    askFrom(provider, section, asker, asker != nullptr, m_missing, 0);
}

void AccessRequestFlow::askFrom(SystemAccessProvider* provider, std::optional<Section> section,
                                QPointer<QObject> page, bool hadPage,
                                std::vector<AccessGrant> grants, std::size_t next)
{
    // A page that went while its chooser was open takes the rest of the round with it: the
    // next chooser would open over whatever window is active.
    if (next == grants.size() || (hadPage && !page)) {
        lookAgain(provider, section);
        return;
    }
    const AccessGrant::Scope scope = grants[next].scope;
    const QPointer<AccessRequestFlow> self(this);
    // The answer is judged by looking again once every grant was asked, not by what each
    // request says.
    provider->requestAccess(scope, page, [=](bool) {
        if (self) // else the screen closed while the chooser was open
            self->askFrom(provider, section, page, hadPage, grants, next + 1);
    });
}

void AccessRequestFlow::lookAgain(SystemAccessProvider* provider, std::optional<Section> section)
{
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
    const QPointer<AccessRequestFlow> self(this);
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
