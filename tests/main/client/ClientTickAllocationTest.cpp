// A tick that finds what the last one found allocates nothing: the controller runs all
// day, once a second. Its own executable, as it replaces the global operator new to
// count the allocations while a test asks it to.
#include "tests/main/client/ClientHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>

namespace {

std::atomic<bool> counting{false};
std::atomic<std::size_t> allocations{0};

void* allocate(std::size_t size)
{
    if (counting.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}

void* operator new[](std::size_t size)
{
    return allocate(size);
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace brelo::test {
namespace {

// Longer than a string's own buffer, so that a copy of either allocates.
const std::string editorId = "org.example.TextEditorWithALongIdentifier";
const std::string editorName = "A text editor with a long name";

struct SteadyCase {
    std::string name;
    std::function<void(ClientHarness&)> scene;
    std::string state; // of the last stored span
};

class ClientTickAllocation : public testing::TestWithParam<SteadyCase> {};

TEST_P(ClientTickAllocation, AllocatesNothingWhileNothingChanges)
{
    const SteadyCase& c = GetParam();
    ClientHarness h;
    LocalData local;
    local.web = true;
    h.startPaired(local);
    c.scene(h);
    // Past the first sync and the span that starts after it: the ticks counted fall
    // between two syncs, each extending the last stored span.
    h.ticksUntilSync();
    h.answerSync();
    h.ticks(2);
    ASSERT_FALSE(h.client().local().pending.empty());
    const std::int64_t stopBefore = h.client().local().pending.back().stop;

    const std::size_t before = allocations.load();
    counting = true;
    h.ticks(5);
    counting = false;
    EXPECT_EQ(allocations.load() - before, 0u);

    const Span& last = h.client().local().pending.back();
    EXPECT_EQ(last.stop, stopBefore + 5) << "the ticks counted did not record";
    EXPECT_EQ(last.state, c.state);
}

INSTANTIATE_TEST_SUITE_P(
    Steady, ClientTickAllocation,
    testing::Values(
        SteadyCase{"anApplicationInUse", [](ClientHarness& h) { h.showFront(editorId, editorName); }, "active"},
        SteadyCase{"anApplicationLeftIdle",
                   [](ClientHarness& h) {
                       h.showFront(editorId, editorName);
                       h.desktop.setIdle(600);
                   },
                   "idle"},
        SteadyCase{"anApplicationWhoseWindowIsNotActive",
                   [](ClientHarness& h) { h.showFront(editorId, editorName)->setActive(false); }, "switch"},
        SteadyCase{"aLockedSession",
                   [](ClientHarness& h) {
                       h.showFront(editorId, editorName);
                       h.desktop.setSession(SessionDictionary{{std::string(sessionScreenIsLocked), true}});
                   },
                   "away"},
        SteadyCase{"aBrowserWhoseTabCannotBeRead",
                   [](ClientHarness& h) { h.showFront("app.zen-browser.zen", "Zen Browser with a long name"); },
                   "active"}),
    CaseName{});

} // namespace
} // namespace brelo::test
