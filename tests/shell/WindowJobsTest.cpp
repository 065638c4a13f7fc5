#include "shell/WindowJobs.h"

#include "common/TestSupport.h"
#include "core/capabilities/NoticePosting.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>

#include <memory>

namespace varnelle {
namespace {

// A page's model whose work the test moves by hand.
class HandWork : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    JobReading jobReading() const
    {
        JobReading reading;
        reading.running = running;
        reading.title = "Empty Trash";
        if (!running && ending)
            reading.outcome = JobOutcome{*ending, sentence};
        return reading;
    }
    void stop() { ++stops; }
    void set(bool runs, std::optional<JobOutcome::Ending> end = std::nullopt,
             std::string words = {})
    {
        running = runs;
        ending = end;
        sentence = std::move(words);
        emit changed();
    }

    bool running = false;
    std::optional<JobOutcome::Ending> ending;
    std::string sentence;
    int stops = 0;

signals:
    void changed();
};

// Another page's model, of another type.
class OtherWork : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    JobReading jobReading() const { return {}; }
    void stop() {}

signals:
    void changed();
};

class PostedNotices : public NoticePosting {
public:
    bool isAvailable() const override { return true; }
    std::uint32_t post(const DesktopNotice& notice) override
    {
        posted.push_back(notice);
        return 1;
    }
    std::vector<DesktopNotice> posted;
};

const JobKey toolKey{JobKind::tool};

HandWork* startedPage(WindowJobs& jobs, QObject* page)
{
    auto* work = takeOrMake<HandWork>(
        jobs, toolKey, page, [page] { return new HandWork(page); }, &HandWork::stop);
    return work;
}

// The page goes while its work runs, the work ends meanwhile: the job keeps the model and the
// outcome, which the overview and the tray tell until someone shows it; the page shown again
// takes the same model back, typed, and the outcome counts as seen.
TEST(WindowJobs, WorkLeftRunningIsKeptAndItsOutcomeToldUntilSeen)
{
    WindowJobs jobs;
    auto page = std::make_unique<QObject>();
    HandWork* work = startedPage(jobs, page.get());
    work->set(true);
    Job* job = jobs.find(toolKey);
    ASSERT_NE(job, nullptr);
    EXPECT_TRUE(job->isRunning());
    EXPECT_EQ(jobs.lines(), std::vector<std::string>{"Empty Trash is running."});

    jobs.leave(work);
    page.reset();
    QPointer<HandWork> kept(work);
    ASSERT_FALSE(kept.isNull()) << "the job keeps the work its page left running";
    EXPECT_TRUE(job->keepsModel());

    work->set(false, JobOutcome::Ending::stopped, "Stopped \u2014 1 item before the stop.");
    EXPECT_FALSE(job->isRunning());
    ASSERT_TRUE(job->outcome());
    EXPECT_EQ(job->outcome()->ending, JobOutcome::Ending::stopped);
    EXPECT_FALSE(job->isOutcomeSeen());
    EXPECT_EQ(jobs.lines(),
              std::vector<std::string>{"Empty Trash: Stopped \u2014 1 item before the stop."});

    // A model of another type is never handed out, and stays with its job.
    QObject other;
    EXPECT_EQ(jobs.take<OtherWork>(toolKey, &other), nullptr);
    EXPECT_TRUE(job->keepsModel());

    page = std::make_unique<QObject>();
    EXPECT_EQ(startedPage(jobs, page.get()), kept.data()) << "the same work, taken back";
    EXPECT_TRUE(job->isOutcomeSeen());
    EXPECT_TRUE(jobs.lines().empty()) << "an outcome shown is told once";
    jobs.leave(kept);
    page.reset();
    EXPECT_TRUE(kept.isNull()) << "ended work goes with its page";
}

// Work whose page shows it ends: the page told it, nobody else needs to.
TEST(WindowJobs, AnOutcomeItsPageShowedIsSeen)
{
    WindowJobs jobs;
    QObject page;
    HandWork* work = startedPage(jobs, &page);
    work->set(true);
    work->set(false, JobOutcome::Ending::done, "Done \u2014 3 items");
    EXPECT_TRUE(jobs.find(toolKey)->isOutcomeSeen());
    EXPECT_TRUE(jobs.lines().empty());
}

// Closing the window stops each running job by its own Stop; each tells how it ended once it
// has, and the list goes after the last.
TEST(WindowJobs, ClosingStopsEachJobAndTellsItsEndOnce)
{
    auto notices = std::make_shared<PostedNotices>();
    QObject keeper;
    QPointer<WindowJobs> jobs = new WindowJobs;
    jobs->setNotices(notices);
    auto page = std::make_unique<QObject>();
    HandWork* work = startedPage(*jobs, page.get());
    work->set(true);
    jobs->windowCloses(&keeper);
    EXPECT_EQ(work->stops, 1);
    jobs->leave(work);
    page.reset();
    EXPECT_TRUE(notices->posted.empty()) << "told once it has ended, not before";
    work->set(false, JobOutcome::Ending::stopped, "Stopped. Moved to Trash: 3 items, 1.2 MB.");
    ASSERT_EQ(notices->posted.size(), 1u);
    EXPECT_EQ(notices->posted[0].title, "Empty Trash");
    EXPECT_EQ(notices->posted[0].body,
              "Stopped as its window closed. Moved to Trash: 3 items, 1.2 MB.");
    EXPECT_TRUE(test::spinUntil([&] {
        // (A test's loop delivers a later deletion only when asked.)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return jobs.isNull();
    }));
    EXPECT_EQ(notices->posted.size(), 1u);
}

TEST(WindowJobs, TheClosedWindowsNoticeSaysStoppedOnceAndWhatWasDone)
{
    struct Row {
        std::optional<JobOutcome> outcome;
        std::string body;
    };
    using Ending = JobOutcome::Ending;
    const Row rows[] = {
        {std::nullopt, "Stopped as its window closed."},
        {JobOutcome{Ending::stopped, "Stopped."}, "Stopped as its window closed."},
        {JobOutcome{Ending::stopped, "Stopped. Nothing else was removed."},
         "Stopped as its window closed. Nothing else was removed."},
        {JobOutcome{Ending::stopped,
                    "Stopped \u2014 2 items, 20.6 MB reclaimed before the stop; the rest was "
                    "left as it was."},
         "Stopped as its window closed. 2 items, 20.6 MB reclaimed before the stop; the rest "
         "was left as it was."},
        // It ended before the stop reached it.
        {JobOutcome{Ending::done, "Moved to Trash: 3 items, 1.2 MB."},
         "Moved to Trash: 3 items, 1.2 MB."},
        {JobOutcome{Ending::failed, "The Trash could not be emptied."},
         "The Trash could not be emptied."},
    };
    for (const Row& row : rows) {
        WindowJobs jobs;
        QObject page;
        HandWork* work = startedPage(jobs, &page);
        work->set(true);
        if (row.outcome)
            work->set(false, row.outcome->ending, row.outcome->sentence);
        else
            work->set(false);
        EXPECT_EQ(WindowJobs::closedNoticeBody(*jobs.find(toolKey)), row.body);
    }
}

} // namespace
} // namespace varnelle

#include "WindowJobsTest.moc"
