#pragma once

#include "core/base/Section.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnelle {

class NoticePosting;

// The kinds of work a person starts on a page and the window keeps track of.
enum class JobKind { sectionClean, tool, map, tuneUp };

// Which job: its kind, and for a section's clean the section.
struct JobKey {
    JobKind kind;
    Section section = Section::halvorn;

    bool operator==(const JobKey&) const = default;
    // The page that shows and stops this job.
    Section page() const;
};

// How a job ended: done, stopped (the sentence tells what was done and what is left) or failed
// (the sentence is the failure's own).
struct JobOutcome {
    enum class Ending { done, stopped, failed };
    Ending ending = Ending::done;
    std::string sentence;

    bool operator==(const JobOutcome&) const = default;
};

// What a job's work shows now, read from the model that does it.
struct JobReading {
    bool running = false;
    // Held by the window while not running too (a tune-up's review waiting for an answer).
    bool holds = false;
    // What runs, as a person would name it ("Empty Trash").
    std::string title;
    // Once it ended: how.
    std::optional<JobOutcome> outcome;
};

// One piece of work a person started: its title, whether it runs, its Stop and its one outcome.
// The model doing it belongs to its page while the page is shown and to the job while the page
// is away; the job reads it each time it changes. Main thread only.
class Job : public QObject {
    Q_OBJECT
public:
    Job(JobKey key, QObject* parent);
    ~Job() override;

    const JobKey& key() const { return m_key; }
    const std::string& title() const { return m_reading.title; }
    bool isRunning() const { return m_reading.running; }
    // The outcome of its last run, kept after the model goes.
    const std::optional<JobOutcome>& outcome() const { return m_outcome; }
    // Whether a page, the overview or the tray has shown the outcome since it came.
    bool isOutcomeSeen() const { return m_outcomeSeen; }
    void markOutcomeSeen();
    // The work's own Stop; nothing when it does not run.
    void stop();
    // The model doing the work now (its page's, or kept here while the page is away).
    QObject* model() const { return m_model; }
    bool keepsModel() const { return m_model && m_model->parent() == this; }

signals:
    void changed();
    // The work ended; outcome() tells how.
    void ended();

private:
    friend class WindowJobs;
    void follow(QObject* model, std::function<JobReading()> read, std::function<void()> stop);
    void refresh();

    JobKey m_key;
    QPointer<QObject> m_model;
    std::function<JobReading()> m_read;
    std::function<void()> m_stop;
    JobReading m_reading;
    std::optional<JobOutcome> m_outcome;
    bool m_outcomeSeen = true;
    QMetaObject::Connection m_followed;
};

// The jobs of one window, made with the window and gone with it. A page hands its model to the
// job of its kind (track), leaves it here while its work runs as the page goes (leave), and
// takes it back when shown again (take), typed. Closing the window stops every job by its Stop
// and tells what each did by a desktop notification. Main thread only.
class WindowJobs : public QObject {
    Q_OBJECT
public:
    explicit WindowJobs(QObject* parent = nullptr);
    ~WindowJobs() override;

    // Where the window's notifications go; none: nothing is posted.
    void setNotices(std::shared_ptr<NoticePosting> notices) { m_notices = std::move(notices); }

    // The model the page of `key` left with its job, when it is a `Model`, now `parent`'s; the
    // job keeps a model of another type.
    template <typename Model> Model* take(const JobKey& key, QObject* parent)
    {
        Job* job = find(key);
        if (!job || !job->keepsModel())
            return nullptr;
        auto* model = qobject_cast<Model*>(job->model());
        if (!model)
            return nullptr;
        model->setParent(parent);
        if (job->outcome())
            job->markOutcomeSeen();
        return model;
    }

    // The job of `key` follows `model` from now on: `read` tells its state each time the
    // model's `changed` fires, `stop` is its Stop.
    template <typename Model>
    Job* track(const JobKey& key, Model* model, std::function<JobReading(const Model&)> read,
               std::function<void(Model&)> stop)
    {
        Job* job = jobFor(key);
        if (job->model() != model) {
            job->follow(
                model, [model, read] { return read(*model); }, [model, stop] { stop(*model); });
            job->m_followed = connect(model, &Model::changed, job, &Job::refresh);
        }
        job->refresh();
        return job;
    }

    // The page of `model` goes: while its job holds the work (it runs) the model stays with the
    // job; otherwise it goes with the page.
    void leave(QObject* model);
    // Hands `model` to `page` as its child, and leaves it here as the page goes (before the
    // page's children go): for a model made before its page.
    void giveToPage(QObject* page, QObject* model);

    // The job of `key`, none before a page started one.
    Job* find(const JobKey& key) const;
    const std::vector<Job*>& jobs() const { return m_jobs; }
    // The jobs running now, in the order they were first made.
    std::vector<Job*> running() const;
    // The ended jobs whose outcome nobody has shown yet.
    std::vector<Job*> unseenOutcomes() const;

    // The window closes: every running job is asked to stop, and each tells how it ended by a
    // desktop notification once it has. The list then goes by itself, kept meanwhile by
    // `keeper` (which must outlive what the jobs' models reach).
    void windowCloses(QObject* keeper);
    // The application quits: the event loop ends before any stop is answered, so each running
    // job is stopped and told at once by what it reached so far.
    void applicationQuits();
    // Whether the window this list belonged to has closed.
    bool isClosing() const { return m_closing; }

    // What the overview and the tray tell of these jobs: one line for each that runs ("Empty
    // Trash is running.") and for each outcome nobody has shown yet ("Empty Trash: Stopped —
    // …").
    std::vector<std::string> lines() const;
    // The outcomes not yet seen have been told where the person looks.
    void markOutcomesSeen();

    // The notification's sentence for a job stopped because its window closed.
    static std::string closedNoticeBody(const Job& job);

signals:
    // A job was made, started, ended or its outcome was seen.
    void changed();

private:
    Job* jobFor(const JobKey& key);
    void jobEnded(Job* job);
    void post(const Job& job, const std::string& body);
    void finishIfIdle();

    std::vector<Job*> m_jobs;
    std::shared_ptr<NoticePosting> m_notices;
    bool m_closing = false;
};

// A page's model: the one its job kept while the page was away, or make()'s, parented to
// `parent`; followed by the job of `key` either way, read by its jobReading() and stopped by
// `stop`.
template <typename Model, typename Make>
Model* takeOrMake(WindowJobs& jobs, const JobKey& key, QObject* parent, Make make,
                  void (Model::*stop)())
{
    Model* model = jobs.template take<Model>(key, parent);
    if (!model)
        model = make();
    jobs.track<Model>(
        key, model, [](const Model& m) { return m.jobReading(); },
        [stop](Model& m) { (m.*stop)(); });
    return model;
}

} // namespace varnelle
