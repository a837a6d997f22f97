// The exit watch, in a test program of its own: a process that ends through exit() here
// runs nothing else of the application at its end.
#include "platform/linux/ExitWatch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

namespace brelo {
namespace {

TEST(ExitWatch, RunsItsHandlerWhenTheProcessEndsThroughExit)
{
    const auto watchedExit = [](bool watching, bool fromMainThread) {
        std::optional<ExitWatch> watch;
        watch.emplace([] { std::fputs("saved", stderr); });
        if (!watching) {
            watch.reset();
        }
        if (fromMainThread) {
            std::exit(1);
        }
        std::thread([] { std::exit(1); }).join();
    };
    EXPECT_EXIT(watchedExit(true, true), testing::ExitedWithCode(1), "^saved$");
    EXPECT_EXIT(watchedExit(false, true), testing::ExitedWithCode(1), "^$") << "a watch that ended watches nothing";
    EXPECT_EXIT(watchedExit(true, false), testing::ExitedWithCode(1), "^$")
        << "an exit on another thread cannot touch the main thread's objects";
}

} // namespace
} // namespace brelo
