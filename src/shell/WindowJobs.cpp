#include "shell/WindowJobs.h"

#include "core/capabilities/NoticePosting.h"

#include <QCoreApplication>

#include <algorithm>

namespace varnelle {

Section JobKey::page() const
{
    switch (kind) {
    case JobKind::sectionClean:
        return section;
    case JobKind::tool:
        return Section::tools;
    case JobKind::map:
        return Section::duskmap;
    case JobKind::tuneUp:
        return Section::performance;
    }
    return section;
}

Job::Job(JobKey key, QObject* parent) : QObject(parent), m_key(key) {}

// A model still kept here goes with the job: its own going asks its work to stop.
Job::~Job()
{
    disconnect(m_followed);
    if (keepsModel())
        delete m_model.data();
}

void Job::markOutcomeSeen()
{
    if (m_outcomeSeen)
        return;
    m_outcomeSeen = true;
    emit changed();
}

void Job::stop()
{
    if (m_reading.running && m_model && m_stop)
        m_stop();
}

void Job::follow(QObject* model, std::function<JobReading()> read, std::function<void()> stop)
{
    disconnect(m_followed);
    if (keepsModel() && m_model != model)
        delete m_model.data(); // a page that made a new model dropped the one kept here
    m_model = model;
    m_read = std::move(read);
    m_stop = std::move(stop);
    m_reading = {};
}

void Job::refresh()
{
    if (!m_model || !m_read)
        return;
    const bool wasRunning = m_reading.running;
    JobReading now = m_read();
    // What ran keeps its name after its end ("Empty Trash" stopped), when the model forgets it.
    if (now.title.empty())
        now.title = m_reading.title;
    const bool changedShown = now.running != m_reading.running || now.holds != m_reading.holds ||
                              now.title != m_reading.title;
    m_reading = std::move(now);
    if (wasRunning && !m_reading.running) {
        m_outcome = m_reading.outcome;
        // Seen at once by a page that shows it; the overview and the tray tell it otherwise.
        m_outcomeSeen = !m_outcome || !keepsModel();
        emit changed();
        emit ended();
        return;
    }
    if (!wasRunning && m_reading.running)
        m_outcome.reset();
    if (changedShown)
        emit changed();
}

WindowJobs::WindowJobs(QObject* parent) : QObject(parent)
{
    // Quitting ends the event loop before any stop is answered: what runs is told as stopped
    // now, by what it reached so far.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &WindowJobs::applicationQuits);
}

WindowJobs::~WindowJobs()
{
    // Each job goes with the model it keeps, while the list is whole.
    const std::vector<Job*> jobs = std::exchange(m_jobs, {});
    for (Job* job : jobs) {
        job->disconnect(this);
        delete job;
    }
}

Job* WindowJobs::find(const JobKey& key) const
{
    auto it = std::find_if(m_jobs.begin(), m_jobs.end(),
                           [&key](const Job* job) { return job->key() == key; });
    return it == m_jobs.end() ? nullptr : *it;
}

Job* WindowJobs::jobFor(const JobKey& key)
{
    if (Job* job = find(key))
        return job;
    auto* job = new Job(key, this);
    m_jobs.push_back(job);
    connect(job, &Job::changed, this, &WindowJobs::changed);
    connect(job, &Job::ended, this, [this, job] { jobEnded(job); });
    emit changed();
    return job;
}

void WindowJobs::leave(QObject* model)
{
    if (!model)
        return;
    for (Job* job : m_jobs) {
        if (job->model() != model)
            continue;
        if (job->m_reading.running || job->m_reading.holds)
            model->setParent(job);
        return;
    }
}

namespace {

// The first of a page's children to go: it leaves the model with its job before the page's
// other children, the model among them, are deleted.
class PageLeaving : public QObject {
public:
    PageLeaving(WindowJobs* jobs, QObject* model, QObject* page)
        : QObject(page), m_jobs(jobs), m_model(model)
    {
    }
    ~PageLeaving() override
    {
        if (m_jobs && m_model)
            m_jobs->leave(m_model);
    }

private:
    QPointer<WindowJobs> m_jobs;
    QPointer<QObject> m_model;
};

} // namespace

void WindowJobs::giveToPage(QObject* page, QObject* model)
{
    new PageLeaving(this, model, page);
    model->setParent(page);
}

std::vector<Job*> WindowJobs::running() const
{
    std::vector<Job*> found;
    std::copy_if(m_jobs.begin(), m_jobs.end(), std::back_inserter(found),
                 [](const Job* job) { return job->isRunning(); });
    return found;
}

std::vector<Job*> WindowJobs::unseenOutcomes() const
{
    std::vector<Job*> found;
    std::copy_if(m_jobs.begin(), m_jobs.end(), std::back_inserter(found), [](const Job* job) {
        return !job->isRunning() && job->outcome() && !job->isOutcomeSeen();
    });
    return found;
}

std::vector<std::string> WindowJobs::lines() const
{
    std::vector<std::string> told;
    for (const Job* job : running())
        told.push_back(job->title() + " is running.");
    for (const Job* job : unseenOutcomes())
        told.push_back(job->title() + ": " + job->outcome()->sentence);
    return told;
}

void WindowJobs::markOutcomesSeen()
{
    for (Job* job : unseenOutcomes())
        job->markOutcomeSeen();
}

void WindowJobs::windowCloses(QObject* keeper)
{
    if (m_closing)
        return;
    m_closing = true;
    setParent(keeper);
    for (Job* job : running())
        job->stop();
    finishIfIdle();
}

std::string WindowJobs::closedNoticeBody(const Job& job)
{
    static constexpr std::string_view closed = "Stopped as its window closed.";
    if (!job.outcome() || job.outcome()->sentence.empty())
        return std::string(closed);
    const JobOutcome& outcome = *job.outcome();
    // It ended before the stop reached it: what it did is all there is to tell.
    if (outcome.ending != JobOutcome::Ending::stopped)
        return outcome.sentence;
    // "Stopped. Moved to Trash: 3 items, 1.2 MB." says "Stopped" once, with why.
    std::string_view rest = outcome.sentence;
    if (rest.starts_with("Stopped")) {
        rest.remove_prefix(std::string_view("Stopped").size());
        for (std::string_view lead : {". ", " \u2014 ", ".", ": "})
            if (rest.starts_with(lead)) {
                rest.remove_prefix(lead.size());
                break;
            }
    }
    return rest.empty() ? std::string(closed) : std::string(closed) + " " + std::string(rest);
}

void WindowJobs::jobEnded(Job* job)
{
    if (!m_closing)
        return;
    post(*job, closedNoticeBody(*job));
    finishIfIdle();
}

void WindowJobs::post(const Job& job, const std::string& body)
{
    if (!m_notices || !m_notices->isAvailable())
        return;
    DesktopNotice notice;
    notice.identifier = "varnelle.job." + std::to_string(static_cast<int>(job.key().kind)) + "." +
                        std::string(rawValue(job.key().section));
    notice.title = job.title().empty() ? std::string("Varnelle") : job.title();
    notice.body = body;
    m_notices->post(notice);
}

void WindowJobs::finishIfIdle()
{
    if (m_closing && running().empty())
        deleteLater();
}

void WindowJobs::applicationQuits()
{
    for (Job* job : running()) {
        job->stop();
        post(*job, "Stopped as Varnelle quit. What it finished before is done; the rest was "
                   "left as it was.");
    }
}

} // namespace varnelle
