#pragma once

#include "monitor/ProcSample.h"
#include "platform/ProcFs.h"

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace varnelle {

// Which processes are the person's own: what the performance page and the memory watch count
// as the person's applications, while the whole computer's figures stay whole. Another
// account's copy of a program is never the person's application.
//
// A process is the person's when it runs under their account (its real uid) and, where that
// can be told, in their login. Two processes that both carry a login session belong together
// only in the same one: the person's second login (a remote shell) is another session. A
// process outside every login (the person's service manager and what it starts) serves all
// their logins and counts as theirs, except for root: root's processes outside a login are the
// machine's own services, so a person working as root owns only what runs in their login, or,
// where no login can be told, what runs on their display. Where neither can be told, the
// account alone decides.
class OwnProcesses {
public:
    struct Facts {
        std::optional<uid_t> uid;
        std::optional<std::uint32_t> loginSession;
        std::optional<std::string> display;

        bool operator==(const Facts&) const = default;
    };

    // Whether a process with `process`'s facts is the person's, who has `person`'s.
    static bool belongs(const Facts& person, const Facts& process);
    // Whether `belongs` needs the process's display to decide, given the rest of its facts:
    // the display is read only then.
    static bool needsDisplay(const Facts& person, const Facts& process);

    // The person is the account `uid`, and this application, process `self`, runs in their
    // login: its own session and display are theirs.
    OwnProcesses(platform::ProcFs proc, uid_t uid, pid_t self);

    // Whether the sampled process is the person's. What was read of a process is kept while
    // it runs (the same pid and start time); a kernel thread is nobody's application.
    bool owns(const ProcSample& sample) const;
    // The same for the process at `pid` of account `uid` that started at `startTicks`; without
    // a start time, the process at the pid now (none there: not the person's).
    bool owns(pid_t pid, uid_t uid, std::optional<std::uint64_t> startTicks) const;
    // Whether the sampled process can never be the person's while it runs: a kernel thread,
    // or a process of their account judged to be another login's or the machine's. Whatever
    // ids it takes later, that judgement stands for it. A process of another account is not
    // settled: it may yet take the person's.
    bool neverOwns(const ProcSample& sample) const;

    const Facts& person() const;

private:
    Facts factsOf(pid_t pid, std::optional<uid_t> uid) const;

    platform::ProcFs m_proc;
    uid_t m_uid;
    pid_t m_self;
    mutable std::once_flag m_personOnce;
    mutable Facts m_person;
    mutable std::mutex m_lock;
    mutable std::unordered_map<std::int32_t, std::pair<std::uint64_t, bool>> m_known;
};

} // namespace varnelle
