/*
 * Serves three D-Bus methods through sd-bus: a version query answered at once, and two operations
 * that need polkit's consent first. The vtable callbacks pass each message to the HelperService
 * given as userdata. handleOperation sends polkit an asynchronous question and returns;
 * onAuthorityReply later hands the verdict to finishAuthorised, which does the work and replies.
 * In between, a heap-allocated PendingAuthorization keeps the call alive, and a counter of such
 * records stops serve from exiting on idleness.
 */
#include "helper/daemon/HelperService.h"

#include "helper/HelperConstants.h"
#include "helper/daemon/ClientCheck.h"
#include "helper/daemon/MemoryPurger.h"
#include "helper/daemon/SystemJunkRemover.h"

#include <systemd/sd-bus.h>

#include <syslog.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

namespace varnelle {
namespace {

// Long enough for a person to answer the administrator prompt.
constexpr std::uint64_t kAuthorizationTimeoutUsec = 5ull * 60 * 1000 * 1000;

// polkit's flag that lets the authority ask the person to authenticate.
constexpr std::uint32_t kAllowUserInteraction = 1;

struct Caller {
    pid_t pid = 0;
    uid_t uid = 0;
};

// Asks the bus for the sender's identity instead of taking it from the message body. Without both
// a pid and a uid the result is nullopt, which the handlers treat as a refusal.
std::optional<Caller> callerOf(sd_bus_message* call)
{
    sd_bus_creds* creds = nullptr;
    if (sd_bus_query_sender_creds(call, SD_BUS_CREDS_PID | SD_BUS_CREDS_EUID | SD_BUS_CREDS_UID,
                                  &creds) < 0)
        return std::nullopt;
    Caller caller;
    const bool havePid = sd_bus_creds_get_pid(creds, &caller.pid) >= 0;
    const bool haveUid = sd_bus_creds_get_euid(creds, &caller.uid) >= 0 ||
                         sd_bus_creds_get_uid(creds, &caller.uid) >= 0;
    sd_bus_creds_unref(creds);
    if (!havePid || !haveUid)
        return std::nullopt;
    return caller;
}

// State carried from handleOperation to the authority's reply. It owns one reference to `call`,
// and `service` must outlive it because freePending calls back into it.
struct PendingAuthorization {
    HelperService* service = nullptr;
    sd_bus_message* call = nullptr; // referenced until the authority answers
    bool purge = false;
    std::string category;
    uid_t uid = 0;
};

// Runs once per record: as the slot's destroy callback, or directly when the question could not be
// sent. It also undoes the increment made in handleOperation.
void freePending(void* userdata)
{
    auto* pending = static_cast<PendingAuthorization*>(userdata);
    pending->service->authorizationEnded();
    sd_bus_message_unref(pending->call);
    delete pending;
}

// A timeout arrives here too, as an error reply, so it ends in a refusal just like a malformed
// answer. The record is not freed here; the slot's destroy callback does that.
int onAuthorityReply(sd_bus_message* reply, void* userdata, sd_bus_error*)
{
    auto* pending = static_cast<PendingAuthorization*>(userdata);
    // sd-bus stores a D-Bus boolean in an int, so these must not be bool. Only the first decides:
    // authorised 0 with challenge 1 is still refused.
    int authorised = 0;
    int challenge = 0;
    const bool answered = !sd_bus_message_is_method_error(reply, nullptr) &&
                          sd_bus_message_enter_container(reply, 'r', "bba{ss}") >= 0 &&
                          sd_bus_message_read(reply, "bb", &authorised, &challenge) >= 0;
    pending->service->finishAuthorised(pending->call, pending->purge, pending->category,
                                       pending->uid, answered && authorised != 0);
    return 1;
}

int onVersion(sd_bus_message* call, void* userdata, sd_bus_error*)
{
    return static_cast<HelperService*>(userdata)->handleVersion(call);
}

int onPurge(sd_bus_message* call, void* userdata, sd_bus_error*)
{
    return static_cast<HelperService*>(userdata)->handleOperation(call, true);
}

int onRemoveSystemJunk(sd_bus_message* call, void* userdata, sd_bus_error*)
{
    return static_cast<HelperService*>(userdata)->handleOperation(call, false);
}

// UNPRIVILEGED turns off sd-bus's own capability check on the caller, so ordinary users reach the
// handlers, which do the checking themselves.
const sd_bus_vtable kVtable[] = {SD_BUS_VTABLE_START(0),
                                 SD_BUS_METHOD(HelperConstants::helperVersionMethod.data(), "",
                                               HelperConstants::helperVersionReply.data(),
                                               onVersion, SD_BUS_VTABLE_UNPRIVILEGED),
                                 SD_BUS_METHOD(HelperConstants::purgeInactiveMemoryMethod.data(),
                                               "", HelperConstants::purgeInactiveMemoryReply.data(),
                                               onPurge, SD_BUS_VTABLE_UNPRIVILEGED),
                                 SD_BUS_METHOD(HelperConstants::removeSystemJunkMethod.data(),
                                               HelperConstants::removeSystemJunkArguments.data(),
                                               HelperConstants::removeSystemJunkReply.data(),
                                               onRemoveSystemJunk, SD_BUS_VTABLE_UNPRIVILEGED),
                                 SD_BUS_VTABLE_END};

} // namespace

HelperService::HelperService(HelperDaemonConfig config, LogSink log)
    : m_config(std::move(config)), m_log(std::move(log))
{
}

int HelperService::refuse(sd_bus_message* call)
{
    m_log(LOG_WARNING, std::string(HelperConstants::refusedClientLogLine));
    return sd_bus_reply_method_errorf(call, SD_BUS_ERROR_ACCESS_DENIED,
                                      "The caller is not allowed to use the Varnelle helper.");
}

int HelperService::handleVersion(sd_bus_message* call)
{
    const auto caller = callerOf(call);
    if (!caller ||
        !isTrustedClientExecutable(caller->pid, m_config.clientExecutable, m_config.clientOwner))
        return refuse(call);
    return sd_bus_reply_method_return(call, "s", HelperConstants::version.data());
}

int HelperService::handleOperation(sd_bus_message* call, bool purge)
{
    std::string category;
    if (!purge) {
        const char* raw = nullptr;
        const int r = sd_bus_message_read(call, "s", &raw);
        if (r < 0)
            return r;
        category = raw;
    }
    const auto caller = callerOf(call);
    const char* sender = sd_bus_message_get_sender(call);
    if (!caller || sender == nullptr ||
        !isTrustedClientExecutable(caller->pid, m_config.clientExecutable, m_config.clientOwner))
        return refuse(call);

    sd_bus* bus = sd_bus_message_get_bus(call);
    sd_bus_message* request = nullptr;
    int r = sd_bus_message_new_method_call(
        bus, &request, "org.freedesktop.PolicyKit1", "/org/freedesktop/PolicyKit1/Authority",
        "org.freedesktop.PolicyKit1.Authority", "CheckAuthorization");
    // Each step runs only if the earlier ones succeeded, so the test of `r` after the send covers
    // them all. The subject is the sender's bus name, packed as a dictionary with one entry.
    if (r >= 0)
        r = sd_bus_message_append(request, "(sa{sv})", "system-bus-name", 1, "name", "s", sender);
    if (r >= 0)
        r = sd_bus_message_append(request, "sa{ss}us",
                                  purge ? HelperConstants::purgeAction.data()
                                        : HelperConstants::removeSystemJunkAction.data(),
                                  0, kAllowUserInteraction, "");
    // Created before `r` is tested, so success and failure both end in freePending and the counter
    // stays balanced.
    auto* pending =
        new PendingAuthorization{this, sd_bus_message_ref(call), purge, category, caller->uid};
    ++m_pendingAuthorizations;
    sd_bus_slot* slot = nullptr;
    if (r >= 0)
        r = sd_bus_call_async(bus, &slot, request, onAuthorityReply, pending,
                              kAuthorizationTimeoutUsec);
    sd_bus_message_unref(request);
    if (r < 0) {
        freePending(pending);
        return refuse(call); // no authority to ask: nobody is authorised
    }
    // The bus must hold the slot before our reference goes: without the floating flag, the unref
    // would cancel the question and the caller would get no answer. The destroy callback takes
    // over ownership of `pending`.
    sd_bus_slot_set_destroy_callback(slot, freePending);
    sd_bus_slot_set_floating(slot, 1);
    sd_bus_slot_unref(slot);
    return 1;
}

// Runs the operation synchronously inside the reply callback, so the loop in serve handles no
// other message until it is done. `uid` is used only for the log.
void HelperService::finishAuthorised(sd_bus_message* call, bool purge, const std::string& category,
                                     uid_t uid, bool authorised)
{
    if (!authorised) {
        refuse(call);
        return;
    }
    const std::string who = "Varnelle helper: uid " + std::to_string(uid) + " ";
    if (purge) {
        const PurgeReply reply = purgeInactiveMemory(m_config.dropCachesPath);
        m_log(LOG_INFO, who + (reply.success ? "purged inactive memory"
                                             : "asked for a purge that failed: " + *reply.message));
        sd_bus_reply_method_return(call, "bs", reply.success ? 1 : 0,
                                   messageToWire(reply.message).c_str());
        return;
    }
    const SystemJunkReply reply = removeSystemJunk(category, m_config);
    // Only a known raw value reaches the log: the caller's own text could forge log lines.
    const auto known = privilegedCleanupCategoryFromRaw(category);
    const std::string what = known ? std::string(rawValue(*known)) : "an unknown category";
    m_log(LOG_INFO, who + "cleared " + what + ": " + std::to_string(reply.bytesRemoved) + " bytes" +
                        (reply.message ? " (" + *reply.message + ")" : ""));
    // The cast matters: "x" makes sd-bus read a 64-bit integer from the variadic arguments, where
    // nothing converts it.
    sd_bus_reply_method_return(call, "xs", static_cast<std::int64_t>(reply.bytesRemoved),
                               messageToWire(reply.message).c_str());
}

int HelperService::serve(sd_bus* bus, std::chrono::milliseconds idleExit)
{
    // The object is registered before the name is claimed, so a call sent to the name finds its
    // methods in place.
    int r = sd_bus_add_object_vtable(bus, nullptr, HelperConstants::objectPath.data(),
                                     HelperConstants::interfaceName.data(), kVtable, this);
    if (r >= 0)
        r = sd_bus_request_name(bus, HelperConstants::busName.data(), 0);
    if (r < 0) {
        m_log(LOG_ERR,
              "Varnelle helper: could not publish on the bus (" + std::to_string(-r) + ")");
        return 1;
    }
    using Clock = std::chrono::steady_clock;
    auto lastActivity = Clock::now();
    bool leaving = false;
    for (;;) {
        // A positive result means more work may be queued, so the loop tries again before it
        // sleeps.
        r = sd_bus_process(bus, nullptr);
        if (r < 0)
            return r == -ECONNRESET || r == -ENOTCONN ? 0 : 1;
        if (r > 0) {
            lastActivity = Clock::now();
            continue;
        }
        // No timeout by default: with a polkit question open or idle exit turned off, only bus
        // traffic can change anything.
        std::uint64_t waitUsec = UINT64_MAX;
        if (leaving) {
            // Calls that reached us before the name went are answered; later ones start a
            // new helper.
            if (m_pendingAuthorizations == 0)
                return 0;
        } else if (idleExit.count() > 0 && m_pendingAuthorizations == 0) {
            const auto quiet = Clock::now() - lastActivity;
            if (quiet >= idleExit) {
                sd_bus_release_name(bus, HelperConstants::busName.data());
                leaving = true;
                continue;
            }
            // With a 60 s limit and 45 s of quiet, this waits 15,000,000 microseconds. Rounding up
            // keeps a remainder of 0.4 microseconds from becoming a zero wait that spins the loop.
            waitUsec = static_cast<std::uint64_t>(
                std::chrono::ceil<std::chrono::microseconds>(idleExit - quiet).count());
        }
        r = sd_bus_wait(bus, waitUsec);
        if (r < 0 && r != -EINTR)
            return 1;
    }
}

} // namespace varnelle
