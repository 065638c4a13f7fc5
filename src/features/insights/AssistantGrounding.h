#pragma once

#include <string>
#include <vector>

namespace varnelle {

class DeviceHealthSnapshotCache;

// What the assistant is told of this computer: the overview's latest snapshot and its
// recommendations, read afresh at each use, so an answer rests on the same facts the page shows.
struct AssistantGrounding {
    // One recommendation fact as the model is given it.
    struct Fact {
        std::string title;
        std::string detail;
        std::string impactLabel;
        std::string severity;
        bool operator==(const Fact&) const = default;
    };
    // One recommendation of the overview, for the page's Quick Answers.
    struct Suggestion {
        std::string systemImage;
        std::string title;
        std::string detail;
        bool operator==(const Suggestion&) const = default;
    };

    bool hasScanned = false;
    std::string groundingText;   // the facts as the model reads them
    std::string templateSummary; // the deterministic summary of the same facts
    std::string snapshotJSON;    // the raw fields
    std::vector<Fact> facts;
    std::vector<Suggestion> suggestions;

    // The overview's latest results (an empty snapshot before any).
    static AssistantGrounding read(const DeviceHealthSnapshotCache& cache);
};

} // namespace varnelle
