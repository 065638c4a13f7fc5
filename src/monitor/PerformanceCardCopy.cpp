/*
 * Builds the wording for one card from its fields alone and keeps no state: the reason line, and
 * the titles and messages for quitting and forced closing. The four question texts each test
 * canQuit, so a card's title and message are either both present or both absent.
 */
#include "monitor/PerformanceCardCopy.h"

#include "core/process/QuitWording.h"
#include "core/text/ByteCountFormatting.h"
#include "monitor/PerformanceCards.h"

namespace varnelle::PerformanceCardCopy {

std::string reasonLine(const PerformanceCard& card)
{
    if (card.reason.kind != CardReason::Kind::cpuSustained)
        return card.reason.text();
    // The percentage is still on the scale of one core here: 250 adds "keeping about 3 processor
    // cores busy".
    return card.reason.text() + ", " + PerformanceCards::coreUseSentence(card.cpuPercent);
}

std::optional<std::string> quitTitle(const PerformanceCard& card)
{
    if (!card.canQuit)
        return std::nullopt;
    return QuitWording::quitQuestion(card.appName);
}

std::optional<std::string> quitMessage(const PerformanceCard& card)
{
    if (!card.canQuit)
        return std::nullopt;
    return QuitWording::quitExplanation(card.appName, card.processCount,
                                        " and frees up to " + formattedBytes(card.memoryBytes));
}

std::optional<std::string> forceQuitTitle(const PerformanceCard& card)
{
    if (!card.canQuit)
        return std::nullopt;
    return "Force " + card.appName + " to close?";
}

std::optional<std::string> forceQuitMessage(const PerformanceCard& card)
{
    if (!card.canQuit)
        return std::nullopt;
    return card.appName +
           " ends immediately and gets no chance to save. Any unsaved work in it will be lost."
           "\n\nTry Quit first — this is for an app that has stopped responding.";
}

} // namespace varnelle::PerformanceCardCopy
