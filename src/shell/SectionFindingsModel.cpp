#include "shell/SectionFindingsModel.h"

#include "core/access/SystemConfirmation.h"
#include "core/base/Errors.h"
#include "core/base/Saturating.h"
#include "core/base/WorkerPool.h"
#include "core/capabilities/MaintenanceEngine.h"
#include "core/settings/AppConfig.h"
#include "core/text/PlainError.h"
#include "platform/FreedMemory.h"
#include "shell/AppEnvironment.h"
#include "shell/CleanNotices.h"
#include "shell/OwnedFuture.h"
#include "shell/TrashCategory.h"
#include "shell/WorkOutcome.h"

#include <QtConcurrent>

#include <algorithm>
#include <unordered_set>

namespace varnelle {

SectionFindingsModel::SectionFindingsModel(Section section, AppEnvironment& env, QObject* parent)
    : QObject(parent), m_section(section), m_env(env),
      m_phase(env.engine().isSectionAvailable(section) ? Phase(Idle{}) : Phase(Unavailable{})),
      m_flow(new CleanFlow(section, env, this))
{
    connect(&m_env.systemConfirmation(), &SystemConfirmation::isActiveChanged, this,
            [this] { emit changed(); });
    connect(&m_env.cleanNotices(), &CleanNotices::cleaned, this,
            &SectionFindingsModel::followClean);
    // A new clean's sentence replaces the last one's.
    connect(m_flow, &CleanFlow::runStarted, this, [this] { m_actionError.reset(); });
    connect(m_flow, &CleanFlow::changed, this, &SectionFindingsModel::changed);
    connect(m_flow, &CleanFlow::finished, this, &SectionFindingsModel::applyClean);
}

SectionFindingsModel::~SectionFindingsModel()
{
    // A scan still running for a closed screen is of no use to anyone.
    if (m_scanStop)
        m_scanStop->request_stop();
    // A page's findings (a map level of hundreds of thousands of items, a section's lists) are
    // freed once this model has gone: the pages they took go back to the system then, rather
    // than staying with the window for the rest of its life.
    platform::returnFreedMemorySoon();
}

bool SectionFindingsModel::isAvailable() const
{
    return m_env.engine().isSectionAvailable(m_section);
}

void SectionFindingsModel::setPhase(Phase phase)
{
    m_phase = std::move(phase);
    emit changed();
}

std::vector<ScanItem> SectionFindingsModel::removableItems() const
{
    std::vector<ScanItem> out;
    if (const auto* results = std::get_if<Results>(&m_phase))
        for (const auto& category : results->categories)
            for (const auto& item : category.items)
                if (item.isRemovable)
                    out.push_back(item);
    return out;
}

std::vector<ScanItem> SectionFindingsModel::selectedItems() const
{
    std::vector<ScanItem> out;
    for (auto& item : removableItems())
        if (m_selection.contains(item.id))
            out.push_back(std::move(item));
    return out;
}

std::int64_t SectionFindingsModel::selectedBytes() const
{
    std::int64_t total = 0;
    for (const auto& item : selectedItems())
        total = saturatingAdd(total, item.bytes);
    return total;
}

std::int64_t SectionFindingsModel::totalReclaimableBytes() const
{
    std::int64_t total = 0;
    for (const auto& item : removableItems())
        total = saturatingAdd(total, item.bytes);
    return total;
}

int SectionFindingsModel::selectedCount() const
{
    return static_cast<int>(selectedItems().size());
}

int SectionFindingsModel::removableCount() const
{
    return static_cast<int>(removableItems().size());
}

QCoro::Task<> SectionFindingsModel::scan()
{
    if (!isAvailable()) {
        setPhase(Unavailable{});
        co_return;
    }
    const std::uint64_t generation = ++m_generation;
    m_actionError.reset();
    // A clean's outcome belongs to the findings it cleaned: a new scan's findings have had none.
    m_lastResult.reset();
    setPhase(Scanning{0});

    QPointer<SectionFindingsModel> self(this);
    if (m_section == Section::clutter || m_section == Section::duskmap) {
        auto preflight = m_env.ensurePhotosPreflight();
        co_await preflight;
        if (!self || generation != m_generation)
            co_return;
    }

    auto stop = std::make_shared<std::stop_source>();
    m_scanStop = stop;
    auto engine = m_env.sharedEngine();
    const Section section = m_section;
    auto future = QtConcurrent::run(
        &workerPool(), [engine, section, token = stop->get_token(),
                        listeners = MaintenanceEngine::ScanListeners{m_scanEvents, {}}] {
            return captureWork<std::vector<ScanCategory>>(
                [&] { return engine->scan(section, token, listeners); });
        });
    const auto outcome = co_await OwnedFuture(this, future);
    // A closed screen, or a scan started after this one: that one decides.
    if (!outcome || generation != m_generation)
        co_return;
    m_scanStop.reset();

    if (outcome->cancelled || stop->stop_requested()) {
        setPhase(Error{std::string(stoppedScanText)});
    } else if (!outcome->value) {
        setPhase(Error{outcome->error});
    } else if (outcome->value->empty()) {
        setPhase(Empty{});
    } else {
        seedSelection(*outcome->value);
        m_trashAtScan = TrashCategory::listed(*outcome->value);
        setPhase(Results{*outcome->value});
    }
    emit scanFinished();
}

void SectionFindingsModel::stopScan()
{
    // The page's own token is the whole Stop: an engine-wide stop would reach whatever holds
    // the engine now, which may be another page's scan while this one waits its turn.
    if (m_scanStop)
        m_scanStop->request_stop();
}

void SectionFindingsModel::seedSelection(const std::vector<ScanCategory>& categories)
{
    m_selection.clear();
    for (const auto& category : categories)
        for (const auto& item : category.items)
            if (item.isSelectedByDefault && item.isRemovable)
                m_selection.insert(item.id);
}

void SectionFindingsModel::selectAll(const std::optional<std::vector<ScanItem>>& visibleItems)
{
    std::unordered_set<std::string> visible;
    if (visibleItems)
        for (const auto& item : *visibleItems)
            visible.insert(item.id);
    m_selection.clear();
    for (const auto& item : removableItems())
        if (!visibleItems || visible.contains(item.id))
            m_selection.insert(item.id);
    emit changed();
}

void SectionFindingsModel::retainVisibleSelection(const std::vector<ScanItem>& visible)
{
    std::set<std::string> kept;
    for (const auto& item : visible)
        if (item.isRemovable && m_selection.contains(item.id))
            kept.insert(item.id);
    m_selection = std::move(kept);
    emit changed();
}

void SectionFindingsModel::selectNone()
{
    m_selection.clear();
    emit changed();
}

void SectionFindingsModel::setSelection(bool selected, const ScanCategory& category)
{
    for (const auto& item : category.items) {
        if (!item.isRemovable)
            continue;
        if (selected)
            m_selection.insert(item.id);
        else
            m_selection.erase(item.id);
    }
    emit changed();
}

bool SectionFindingsModel::isFullySelected(const ScanCategory& category) const
{
    bool any = false;
    for (const auto& item : category.items) {
        if (!item.isRemovable)
            continue;
        any = true;
        if (!m_selection.contains(item.id))
            return false;
    }
    return any;
}

void SectionFindingsModel::toggle(const ScanItem& item)
{
    toggle(item, false, {});
}

void SectionFindingsModel::toggle(const ScanItem& item, bool extendingRange,
                                  const std::vector<ScanItem>& orderedVisible)
{
    if (!item.isRemovable)
        return;
    const bool wasSelected = m_selection.contains(item.id);
    const std::vector<std::string> affected =
        extendingRange ? ScanSelection::rangeIDs(m_selectionAnchor, item.id, orderedVisible)
                       : std::vector<std::string>{item.id};
    for (const auto& id : affected) {
        if (wasSelected)
            m_selection.erase(id);
        else
            m_selection.insert(id);
    }
    m_selectionAnchor = item.id;
    emit changed();
}

bool SectionFindingsModel::isSelected(const ScanItem& item) const
{
    return m_selection.contains(item.id);
}

void SectionFindingsModel::startClean(std::optional<std::vector<ScanItem>> items)
{
    m_flow->start(items ? std::move(*items) : selectedItems());
}

QCoro::Task<> SectionFindingsModel::cleanSelected(std::optional<std::vector<ScanItem>> items)
{
    auto cleaning = m_flow->run(items ? std::move(*items) : selectedItems());
    co_await cleaning;
}

void SectionFindingsModel::applyClean(const CleanFlow::Outcome& outcome)
{
    if (!outcome.result) {
        m_actionError = outcome.stopped
                            ? std::string(stoppedCleanText)
                            : PlainError::removalFailure({outcome.error}, AppConfig::deviceNoun);
        emit cleanFinished();
        emit changed();
        return;
    }
    const CleanupResult& result = *outcome.result;
    m_lastResult = result;
    if (result.removedItemCount == 0 || !result.errors.empty())
        m_actionError = PlainError::removalFailure(result.errors, AppConfig::deviceNoun);
    if (result.wasCancelled())
        m_actionError = result.summary();
    // What went leaves the list by id, and by path where another id lists the same file or
    // one inside a cleaned folder, as it leaves every other page's results.
    takeOut(CleanedItems::from(outcome.asked, result));
    // Told as one change: those who follow the clean's end (its sentence, its celebration)
    // first, then those who redraw the results, so nothing is drawn half applied.
    emit cleanFinished();
    emit changed();
}

void SectionFindingsModel::followClean(const CleanedItems& what, const QObject* origin)
{
    // This model's own clean: applied by applyClean() from the flow's outcome.
    if (origin && origin == m_flow)
        return;
    if (takeOut(what))
        emit changed();
}

bool SectionFindingsModel::takeOut(const CleanedItems& what)
{
    auto* results = std::get_if<Results>(&m_phase);
    if (!results)
        return false;
    const bool touched = what.touches(results->categories);
    if (touched) {
        results->categories = what.applied(results->categories);
        std::erase_if(m_selection, [&](const std::string& id) { return what.ids.contains(id); });
    }
    if (what.trashChanged && m_section == Section::cleanup)
        remeasureTrash(this);
    return touched;
}

QCoro::Task<> SectionFindingsModel::remeasureTrash(QPointer<SectionFindingsModel> model)
{
    const std::uint64_t measure = ++model->m_trashMeasure;
    const std::uint64_t generation = model->m_generation;
    auto fresh = co_await TrashCategory::measure(model->m_env.sharedEngine());
    if (!model || !fresh || measure != model->m_trashMeasure || generation != model->m_generation)
        co_return;
    auto* results = std::get_if<Results>(&model->m_phase);
    if (!results)
        co_return;
    std::set<std::string> before;
    for (const auto& category : results->categories)
        if (category.id == TrashCategory::id)
            for (const auto& item : category.items)
                before.insert(item.id);
    // The Trash as it is now, less what went there after the scan: the page speaks of what
    // is left to remove, and what its clean moved is its outcome, not a new finding.
    *fresh = TrashCategory::sinceScan(std::move(*fresh), model->m_trashAtScan);
    results->categories = TrashCategory::replaced(std::move(results->categories), *fresh);
    // What the person had ticked in the Trash stays ticked while it is still there.
    for (const auto& item : fresh->items)
        before.erase(item.id);
    for (const auto& id : before)
        model->m_selection.erase(id);
    emit model->changed();
}

std::vector<ScanItem> listedApps(const SectionFindingsModel::Phase& phase, Section section)
{
    std::vector<ScanItem> apps;
    const auto* results = std::get_if<SectionFindingsModel::Results>(&phase);
    if (section != Section::applications || !results)
        return apps;
    for (const auto& category : results->categories)
        for (const auto& item : category.items)
            if (item.kind == ItemKind::application)
                apps.push_back(item);
    return apps;
}

namespace ScanSelection {

std::vector<std::string> rangeIDs(const std::optional<std::string>& anchor,
                                  const std::string& clicked,
                                  const std::vector<ScanItem>& orderedVisible)
{
    if (!anchor || *anchor == clicked)
        return {clicked};
    const auto at = [&](const std::string& id) {
        return std::find_if(orderedVisible.begin(), orderedVisible.end(),
                            [&](const ScanItem& item) { return item.id == id; });
    };
    auto a = at(*anchor);
    auto c = at(clicked);
    if (a == orderedVisible.end() || c == orderedVisible.end())
        return {clicked};
    if (a > c)
        std::swap(a, c);
    std::vector<std::string> out;
    for (auto it = a; it <= c; ++it)
        if (it->isRemovable)
            out.push_back(it->id);
    return out;
}

int hiddenCount(const std::vector<ScanItem>& selected, const std::vector<ScanItem>& visible)
{
    std::unordered_set<std::string> shown;
    for (const auto& item : visible)
        shown.insert(item.id);
    return static_cast<int>(
        std::count_if(selected.begin(), selected.end(),
                      [&](const ScanItem& item) { return !shown.contains(item.id); }));
}

std::optional<std::string> hiddenNote(int count)
{
    if (count < 1)
        return std::nullopt;
    if (count == 1)
        return "1 selected item is hidden by this filter — they will still be included.";
    return std::to_string(count) +
           " selected items are hidden by this filter — they will still be included.";
}

} // namespace ScanSelection
} // namespace varnelle
