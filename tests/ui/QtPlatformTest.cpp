// The Qt main loop, the background threads and the termination signals the application
// runs on, and the order in which its platform parts end.
#include "main/browser/BrowserSupport.h"
#include "platform/linux/QtMainLoop.h"
#include "platform/linux/QuitOnSignals.h"
#include "platform/linux/ThreadBackground.h"
#include "ui/PlatformServices.h"
#include "ui/RenderQueue.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>
#include <unistd.h>
#include <vector>

namespace brelo {
namespace {

constexpr int limit = 10'000;

// Runs a nested event loop until `done` is called or the limit passes; true when done.
class NestedLoop {
public:
    NestedLoop()
    {
        QTimer::singleShot(limit, &m_loop, [this] { m_loop.exit(1); });
    }
    void done() { m_loop.exit(0); }
    bool run() { return m_loop.exec() == 0; }

private:
    QEventLoop m_loop;
};

TEST(QtMainLoop, RunsWorkPostedFromOtherThreadsOnTheMainThreadInOrder)
{
    QtMainLoop loop;
    NestedLoop nested;
    const auto main = std::this_thread::get_id();
    std::vector<int> order;
    bool onMain = true;
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) {
            loop.post([&, i] {
                onMain = onMain && std::this_thread::get_id() == main;
                order.push_back(i);
                if (i == 99) {
                    nested.done();
                }
            });
        }
    });
    ASSERT_TRUE(nested.run());
    worker.join();
    EXPECT_TRUE(onMain);
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    }
}

TEST(QtMainLoop, RepeatsEveryTimerAndRunsALaterWorkOnce)
{
    QtMainLoop loop;
    NestedLoop nested;
    int ticks = 0;
    int later = 0;
    loop.after(0.01, [&] { ++later; });
    // Inside a nested loop, as while a menu or a modal dialog is open.
    loop.every(0.01, [&] {
        if (++ticks == 5) {
            nested.done();
        }
    });
    ASSERT_TRUE(nested.run());
    EXPECT_EQ(ticks, 5);
    EXPECT_EQ(later, 1);
}

TEST(QtMainLoop, DropsWorkThatWaitsWhenItEnds)
{
    bool ran = false;
    {
        QtMainLoop loop;
        loop.post([&] { ran = true; });
        loop.after(0, [&] { ran = true; });
    }
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

TEST(ThreadBackground, RunsWorkAwayFromTheCallerAndWaitsForItAtTheEnd)
{
    std::atomic<int> done{0};
    std::atomic<bool> elsewhere{true};
    const auto caller = std::this_thread::get_id();
    {
        ThreadBackground background;
        for (int i = 0; i < 50; ++i) {
            background.run([&] {
                elsewhere = elsewhere && std::this_thread::get_id() != caller;
                ++done;
            });
        }
    }
    EXPECT_EQ(done.load(), 50);
    EXPECT_TRUE(elsewhere.load());
}

TEST(QuitOnSignals, TurnsSigtermIntoAnOrderlyQuit)
{
    QuitOnSignals quitting;
    int aboutToQuit = 0;
    QObject context;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &context, [&] { ++aboutToQuit; });
    QTimer::singleShot(0, [] { ::raise(SIGTERM); });
    QTimer::singleShot(limit, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_EQ(aboutToQuit, 1) << "the state is saved on about-to-quit";
    EXPECT_THROW(QuitOnSignals second, std::logic_error) << "handlers are process-wide";
}

// Quitting while a browser's permission check runs: the check, which waits for the
// browser to answer on the accessibility bus, still has the scripting it asks through.
TEST(PlatformServices, EndTheBackgroundWorkBeforeWhatItUses)
{
    std::atomic<bool> checked{false};
    {
        PlatformServices platform;
        Scripting& scripting = platform.scripting;
        platform.background.run([&scripting, &checked] {
            // This process never answers as a browser, so the check waits to its end.
            EXPECT_NE(BrowserSupport::requestPermission(scripting, static_cast<std::int32_t>(::getpid())), 0);
            checked = true;
        });
    }
    EXPECT_TRUE(checked.load());
}

TEST(RenderQueue, RendersOnceForABurstOfRequests)
{
    int renders = 0;
    ui::RenderQueue queue(nullptr, [&] { ++renders; });
    for (int i = 0; i < 10; ++i) {
        queue.request();
    }
    EXPECT_EQ(renders, 0);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(renders, 1);
    queue.request();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(renders, 2);
}

} // namespace
} // namespace brelo
