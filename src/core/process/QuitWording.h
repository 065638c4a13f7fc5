#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varnelle {

// What the person is told about asking something to quit and checking that it went: the
// sentences every screen that ends processes shares. `device` is the computer's own noun.
namespace QuitWording {

// The texts an unverified outcome carries; the screens say cannotVerifyMessage instead.
inline constexpr std::string_view notCheckedText =
    "Quit requested. Whether the app closed could not be checked.";
inline constexpr std::string_view stoppedWaitingText =
    "Stopped waiting for the app to close. Its exit has not been verified.";

// Why a run as root ends nothing: as root every process would pass the owner test. The
// Applications page's sentence goes on to uninstalling; the process lists' says what to do there.
inline constexpr std::string_view runsAsRootQuitRefusal =
    "Varnelle is running as root, so it doesn't quit other apps. Quit the app yourself, then "
    "uninstall it.";
inline constexpr std::string_view runsAsRootEndRefusal =
    "Varnelle is running as the administrator, so it doesn't stop or slow other programs. Open "
    "it as yourself to do that.";

std::string cannotVerifyMessage(std::string_view name);

// The one question before an application is asked to quit, wherever it is asked: "Quit <name>?"
// and what quitting it does, "Varnelle asks <name> to quit, exactly like quitting it yourself —
// it can still offer to save your work. This closes it" (or "all <n> of its processes"), ended
// by `consequence` (" and frees up to 1 GB", or nothing) and a full stop.
std::string quitQuestion(std::string_view name);
std::string quitExplanation(std::string_view name, int processCount,
                            std::string_view consequence = {});
// The outcome lines of one application's quit: "<name> closed." and the start of a failure,
// "Couldn't quit <name>: ".
std::string closedMessage(std::string_view name);
std::string quitFailurePrefix(std::string_view name);
std::string forceRefusedMessage(std::string_view name, std::string_view device);
std::string recoveryDialogMessage(std::string_view name, bool offersForce, std::string_view device);
std::string batchForceRefusedMessage(const std::vector<std::string>& names,
                                     std::string_view device);

// "<name> has already closed.": the target was gone before anything was sent.
std::string alreadyClosedMessage(std::string_view name);
// "<name> hasn't closed yet — …": asked, and still running at the end of the window.
std::string notYetClosedMessage(std::string_view name);
// What is left of an application of `total` processes of which `running` still run once the
// window has passed: "2 of its 4 processes are still running; the other 2 have ended." Empty
// for an application of one process, which the line before says all about.
std::string stillRunningSentence(int running, int total);

// The sentences a batch's one line is built from.
std::string joinedNames(const std::vector<std::string>& names);
// "<a>, <b> had already closed."
std::string alreadyClosedSentence(const std::vector<std::string>& names);
// "Asked <a>, <b> to close but can't confirm that it did — check whether … still open."
std::string unverifiedSentence(const std::vector<std::string>& names);
// "<n> wouldn't <verb>: <first failure>." Only the first failure is spelled out.
std::string failuresSentence(const std::vector<std::string>& failures, std::string_view verb);
// The sentences joined by single spaces; "Nothing was selected." when there are none.
std::string batchLine(const std::vector<std::string>& sentences);

} // namespace QuitWording

} // namespace varnelle
