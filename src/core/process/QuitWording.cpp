/*
 * Builds the texts shown when applications are asked to quit, each as a new string put together
 * from its arguments, with no state kept between calls. The functions that take one name word the
 * question and the outcomes for a single application. Those that take a list get their names
 * through joinedNames and word a batch. batchLine then turns such finished sentences into one
 * line, so each has to bring its own full stop.
 */
#include "core/process/QuitWording.h"

namespace varnelle::QuitWording {

std::string cannotVerifyMessage(std::string_view name)
{
    return "Varnelle asked " + std::string(name) +
           " to close but can't confirm that it did. Check whether it is still open.";
}

std::string quitQuestion(std::string_view name)
{
    return "Quit " + std::string(name) + "?";
}

std::string quitExplanation(std::string_view name, int processCount, std::string_view consequence)
{
    // One process reads as "it"; another count is spelled out, so 3 gives "This closes all 3 of
    // its processes".
    const std::string what = processCount == 1
                                 ? std::string("it")
                                 : "all " + std::to_string(processCount) + " of its processes";
    // `consequence` goes in directly before the full stop, so it has to bring its own leading
    // space and no closing punctuation.
    return "Varnelle asks " + std::string(name) +
           " to quit, exactly like quitting it yourself — it can still offer to save your "
           "work. This closes " +
           what + std::string(consequence) + ".";
}

std::string closedMessage(std::string_view name)
{
    return std::string(name) + " closed.";
}

std::string quitFailurePrefix(std::string_view name)
{
    return "Couldn't quit " + std::string(name) + ": ";
}

std::string forceRefusedMessage(std::string_view name, std::string_view device)
{
    return std::string(name) + " is still running — your " + std::string(device) +
           " wouldn't let Varnelle force it closed.";
}

std::string recoveryDialogMessage(std::string_view name, bool offersForce, std::string_view device)
{
    // Only the wording that offers Force Quit warns about losing unsaved work; `device` is used
    // only in the other one.
    if (offersForce)
        return "Varnelle asked " + std::string(name) +
               " to quit, but it hasn't closed — it may be waiting on you to save something. "
               "Force Quit closes it immediately; anything unsaved will be lost.";
    return std::string(name) + " is still running. Your " + std::string(device) +
           " wouldn't let Varnelle force it closed — this can happen with a system-protected "
           "process.";
}

std::string batchForceRefusedMessage(const std::vector<std::string>& names, std::string_view device)
{
    return joinedNames(names) + " still wouldn't close — your " + std::string(device) +
           " refused to force " + (names.size() == 1 ? "it" : "them") + " closed.";
}

std::string alreadyClosedMessage(std::string_view name)
{
    return std::string(name) + " has already closed.";
}

std::string notYetClosedMessage(std::string_view name)
{
    return std::string(name) + " hasn't closed yet — it may be waiting on you to save something.";
}

std::string stillRunningSentence(int running, int total)
{
    // With a single process or none left running there is no split to report. Past this point
    // total is at least 2 and running at least 1.
    if (total <= 1 || running <= 0)
        return {};
    // A count above the total is worded as all of them, which keeps `ended` below from dropping
    // under 1.
    if (running >= total)
        return total == 2 ? "Both of its processes are still running."
                          : "All " + std::to_string(total) + " of its processes are still running.";
    const int ended = total - running;
    // Verb and remainder are chosen separately: 1 of 3 gives "is still running; the other 2 have
    // ended", 2 of 3 gives "are still running; the other has ended".
    return std::to_string(running) + " of its " + std::to_string(total) + " processes " +
           (running == 1 ? "is" : "are") + " still running; " +
           (ended == 1 ? std::string("the other has")
                       : "the other " + std::to_string(ended) + " have") +
           " ended.";
}

std::string joinedNames(const std::vector<std::string>& names)
{
    std::string joined;
    for (const auto& name : names) {
        // The separator depends on the text so far, so the first name gets no comma before it.
        if (!joined.empty())
            joined += ", ";
        joined += name;
    }
    return joined;
}

std::string alreadyClosedSentence(const std::vector<std::string>& names)
{
    return joinedNames(names) + " had already closed.";
}

std::string unverifiedSentence(const std::vector<std::string>& names)
{
    return "Asked " + joinedNames(names) +
           " to close but can't confirm that it did — check whether " +
           (names.size() == 1 ? "it is" : "they are") + " still open.";
}

std::string failuresSentence(const std::vector<std::string>& failures, std::string_view verb)
{
    // The count covers the whole list though only its first entry is quoted. The empty check is
    // needed because front() on an empty vector is undefined.
    std::string sentence = std::to_string(failures.size()) + " wouldn't " + std::string(verb) +
                           ": " + (failures.empty() ? std::string() : failures.front());
    // A failure text may already end in a full stop; adding one only when it is absent avoids
    // "..".
    if (!sentence.ends_with('.'))
        sentence += '.';
    return sentence;
}

std::string batchLine(const std::vector<std::string>& sentences)
{
    if (sentences.empty())
        return "Nothing was selected.";
    std::string line;
    for (const auto& sentence : sentences) {
        if (!line.empty())
            line += ' ';
        line += sentence;
    }
    return line;
}

} // namespace varnelle::QuitWording
