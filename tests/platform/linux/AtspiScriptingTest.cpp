// The front-tab query answered from a fake accessibility bus: which events are
// understood, what each state of the browser answers, what a read costs once cached and
// while the browser's events are followed, the wake-up of a cold Chromium, the permission request, and switching
// accessibility on and back.
#include "platform/linux/AtspiScripting.h"

#include "main/browser/BrowserSupport.h"
#include "tests/platform/linux/FakeAccessibilityBus.h"
#include "tests/platform/linux/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace brelo {
namespace {

using test::FakeAccessibilityBus;
using test::stateBit;
using namespace std::chrono_literals;

constexpr std::int32_t chromePid = 4100;
constexpr const char* chromeBus = ":1.7";
constexpr const char* frontWindow = "/org/a11y/atspi/accessible/1";
constexpr const char* frontDocument = "/org/a11y/atspi/accessible/20";
constexpr const char* shopAddress = "https://Shop.Example:8443/cart?item=1#top";

constexpr StateSet windowStates = stateBit(ATSPI_STATE_SHOWING) | stateBit(ATSPI_STATE_VISIBLE);
constexpr StateSet activeWindowStates = windowStates | stateBit(ATSPI_STATE_ACTIVE);

// A browser the way Chromium publishes it: application, windows, a panel in each, and
// below it the document of the tab that shows, which the window says it embeds.
struct BrowserTree {
    FakeAccessibilityBus& bus;
    std::string busName;
    // A browser whose events are lost: it changes without a word.
    bool silent = false;

    BrowserTree(FakeAccessibilityBus& fake, std::string name, std::int32_t pid) : bus(fake), busName(std::move(name))
    {
        bus.apps[busName].pid = pid;
        bus.node(busName, FakeAccessibilityBus::rootPath).role = ATSPI_ROLE_APPLICATION;
    }
    void window(const std::string& path, bool active)
    {
        FakeAccessibilityBus::Node& node = bus.node(busName, path);
        node.role = ATSPI_ROLE_FRAME;
        node.states = active ? activeWindowStates : windowStates;
        announce();
        bus.node(busName, FakeAccessibilityBus::rootPath).children.push_back(path);
        node.children.push_back(path + "/panel");
        bus.node(busName, path + "/panel").role = ATSPI_ROLE_PANEL;
    }
    void setActive(const std::string& path, bool active)
    {
        bus.node(busName, path).states = active ? activeWindowStates : windowStates;
        announce();
    }
    // Shows a tab's document in the window, in place of the one that showed before.
    void show(const std::string& window, const std::string& path, const std::string& address,
              const char* key = FrontTabReader::chromiumAddress)
    {
        for (const std::string& before : bus.node(busName, window + "/panel").children) {
            bus.node(busName, before).relations.clear();
        }
        document(path, address, key);
        bus.node(busName, window + "/panel").children = {path};
        bus.node(busName, window).relations[ATSPI_RELATION_EMBEDS] = {path};
        bus.node(busName, path).relations[ATSPI_RELATION_EMBEDDED_BY] = {window};
        // The window takes the tab's title as its name.
        announce(window);
    }
    // Another showing document in the window that is not its tab's (developer tools, a
    // side panel), before the tab's in tree order.
    void showBeside(const std::string& window, const std::string& path, const std::string& address)
    {
        document(path, address, FrontTabReader::chromiumAddress);
        auto& documents = bus.node(busName, window + "/panel").children;
        documents.insert(documents.begin(), path);
    }
    void announce(const std::string& window = {})
    {
        if (!silent) {
            bus.announce(busName, window);
        }
    }
    void document(const std::string& path, const std::string& address, const char* key)
    {
        FakeAccessibilityBus::Node& node = bus.node(busName, path);
        node.role = ATSPI_ROLE_DOCUMENT_WEB;
        node.documentAttributes = {{"DocType", "html"}, {key, address}};
    }
};

// A fake bus with Chromium on it, and the scripting that reads it.
struct World {
    World() : bus(std::make_shared<FakeAccessibilityBus>()), chrome(*bus, chromeBus, chromePid) {}

    AtspiScripting& scripting()
    {
        if (!m_scripting) {
            m_scripting =
                std::make_unique<AtspiScripting>(bus, bus->clock(), std::filesystem::path(), PeerMatch(), leaveAfter);
        }
        return *m_scripting;
    }
    Expected<std::optional<std::string>, BrowserSupport::ReadError> readChrome(std::int32_t pid = chromePid)
    {
        return BrowserSupport::foregroundDomain(scripting(), "com.google.Chrome", pid);
    }
    Descriptor query(std::string_view bundleId, std::int32_t pid = chromePid)
    {
        return *BrowserSupport::currentURLQuery(scripting(), bundleId, pid);
    }
    std::chrono::milliseconds elapsedSince(BusDeadline start) const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(bus->now - start);
    }
    // An ordinary Chromium in front: one active window showing the shop.
    void frontShop()
    {
        chrome.window(frontWindow, true);
        chrome.show(frontWindow, frontDocument, shopAddress);
    }

    std::shared_ptr<FakeAccessibilityBus> bus;
    BrowserTree chrome;
    std::chrono::milliseconds leaveAfter = AtspiScripting::defaultLeaveAfter;
    std::unique_ptr<AtspiScripting> m_scripting;
};

class AtspiScriptingTest : public ::testing::Test, public World {};

const Descriptor* directObject(const SendResult& reply)
{
    const auto* event = std::get_if<Descriptor>(&reply);
    return event ? event->param(fourCC("----")) : nullptr;
}

std::optional<std::int32_t> errorNumber(const SendResult& reply)
{
    const auto* event = std::get_if<Descriptor>(&reply);
    const Descriptor* errn = event ? event->param(fourCC("errn")) : nullptr;
    return errn ? errn->int32Value() : std::nullopt;
}

TEST_F(AtspiScriptingTest, AnswersTheQueryOfEitherVocabularyWithTheAddressOfTheFrontDocument)
{
    frontShop();
    for (const char* bundleId : {"com.google.Chrome", "com.apple.Safari"}) {
        SCOPED_TRACE(bundleId);
        const SendResult reply = scripting().send(query(bundleId), BrowserSupport::readOptions, 0.8);
        const auto* answer = std::get_if<Descriptor>(&reply);
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer->eventClass(), answerEvent::eventClass);
        EXPECT_EQ(answer->eventId(), answerEvent::eventId);
        ASSERT_NE(directObject(reply), nullptr);
        EXPECT_EQ(directObject(reply)->stringValue(), shopAddress);
        EXPECT_EQ(errorNumber(reply), std::nullopt);
    }
    EXPECT_EQ(readChrome().value(), "shop.example");
}

TEST_F(AtspiScriptingTest, LeavesEveryOtherEventUnhandledWithoutAskingTheBus)
{
    frontShop();
    const auto window = [](std::int32_t index, const Descriptor& container) {
        return *BrowserSupport::object(fourCC("cwin"), fourCC("indx"), Descriptor::int32(index), container);
    };
    const auto property = [](FourCC name, const Descriptor& container) {
        return *BrowserSupport::object(fourCC("prop"), fourCC("prop"), Descriptor::typeCode(name), container);
    };
    const auto event = [](FourCC eventId, const Descriptor& target, std::optional<Descriptor> direct) {
        Descriptor result = Descriptor::event(fourCC("core"), eventId, target, -1, 0);
        if (direct) {
            result.setParam(fourCC("----"), std::move(*direct));
        }
        return result;
    };
    const Descriptor pid = Descriptor::processTarget(chromePid);
    const Descriptor firstWindow = window(1, Descriptor::null());
    const Descriptor chromiumUrl = property(fourCC("URL "), property(fourCC("acTa"), firstWindow));
    struct Case {
        const char* name;
        Descriptor event;
    };
    const Case cases[] = {
        {"an event other than get data", event(fourCC("setd"), pid, chromiumUrl)},
        {"get data without a direct object", event(fourCC("getd"), pid, std::nullopt)},
        {"the tab of window 2",
         event(fourCC("getd"), pid, property(fourCC("URL "), property(fourCC("acTa"), window(2, Descriptor::null()))))},
        {"one browser's tab with the other's URL property",
         event(fourCC("getd"), pid, property(fourCC("URL "), property(fourCC("cTab"), firstWindow)))},
        {"the tab's title instead of its URL",
         event(fourCC("getd"), pid, property(fourCC("pnam"), property(fourCC("acTa"), firstWindow)))},
        {"the window inside another object",
         event(fourCC("getd"), pid, property(fourCC("URL "), property(fourCC("acTa"), window(1, firstWindow))))},
        {"a target that is not a process", event(fourCC("getd"), Descriptor::null(), chromiumUrl)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SendResult reply = scripting().send(c.event, BrowserSupport::readOptions, 0.8);
        EXPECT_EQ(errorNumber(reply), AtspiScripting::eventNotHandled);
        EXPECT_EQ(directObject(reply), nullptr);
    }
    EXPECT_EQ(bus->calls, 0);
}

TEST_F(AtspiScriptingTest, ReadsTheActiveWindowWhereverItStandsAndFirefoxsAddressToo)
{
    chrome.window("/org/a11y/atspi/accessible/1", false);
    chrome.show("/org/a11y/atspi/accessible/1", "/org/a11y/atspi/accessible/8", "https://behind.example/");
    chrome.window("/org/a11y/atspi/accessible/2", true);
    chrome.show("/org/a11y/atspi/accessible/2", "/org/a11y/atspi/accessible/9", "https://front.example/",
                FrontTabReader::firefoxAddress);
    EXPECT_EQ(readChrome().value(), "front.example");
}

constexpr const char* toolsAddress = "devtools://devtools/bundled/devtools_app.html?targetType=tab";
constexpr const char* panelAddress = "https://panel.example/reading-list";

TEST_F(AtspiScriptingTest, ReadsTheActiveTabsOwnDocumentWhateverElseTheWindowShows)
{
    struct Case {
        const char* name;
        std::function<void(World&)> arrange;
    };
    const Case cases[] = {
        {"docked developer tools come before the page",
         [](World& t) { t.chrome.showBeside(frontWindow, "/org/a11y/atspi/accessible/40", toolsAddress); }},
        {"a side panel shows a web page of its own",
         [](World& t) { t.chrome.showBeside(frontWindow, "/org/a11y/atspi/accessible/40", panelAddress); }},
        {"a split-view neighbour that is not the active tab",
         [](World& t) {
             t.chrome.showBeside(frontWindow, "/org/a11y/atspi/accessible/40", "https://neighbour.example/");
         }},
        {"the window names no document, the tab's says which window embeds it",
         [](World& t) {
             t.chrome.showBeside(frontWindow, "/org/a11y/atspi/accessible/40", panelAddress);
             t.bus->node(chromeBus, frontWindow).relations.clear();
         }},
        {"nothing tells but the browser's own address of the tools",
         [](World& t) {
             t.chrome.showBeside(frontWindow, "/org/a11y/atspi/accessible/40", toolsAddress);
             t.bus->apps[chromeBus].relations = false;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World fresh;
        fresh.frontShop();
        c.arrange(fresh);
        EXPECT_EQ(fresh.readChrome().value(), "shop.example");
    }
}

TEST_F(AtspiScriptingTest, UndockedDeveloperToolsInFrontStandForThePageTheyWereOpenedFrom)
{
    constexpr const char* toolsWindow = "/org/a11y/atspi/accessible/2";
    constexpr const char* toolsDocument = "/org/a11y/atspi/accessible/50";
    // Another browser window, behind both, with a page of its own.
    chrome.window("/org/a11y/atspi/accessible/3", false);
    chrome.show("/org/a11y/atspi/accessible/3", "/org/a11y/atspi/accessible/60", "https://other.example/");
    frontShop();
    ASSERT_EQ(readChrome().value(), "shop.example");
    chrome.window(toolsWindow, true);
    chrome.show(toolsWindow, toolsDocument, toolsAddress);
    chrome.setActive(frontWindow, false);
    EXPECT_EQ(readChrome().value(), "shop.example");
    bus->calls = 0;
    EXPECT_EQ(readChrome().value(), "shop.example");
    EXPECT_LE(bus->calls, 3);

    // The inspected page goes elsewhere (from the tools' console, say): a new document.
    chrome.show(frontWindow, "/org/a11y/atspi/accessible/70", "https://news.example/");
    EXPECT_EQ(readChrome().value(), "news.example");

    // A reader that never saw the page window finds it among the others.
    World fresh;
    fresh.chrome.window(frontWindow, false);
    fresh.chrome.show(frontWindow, frontDocument, shopAddress);
    fresh.chrome.window(toolsWindow, true);
    fresh.chrome.show(toolsWindow, toolsDocument, toolsAddress);
    fresh.bus->node(chromeBus, frontWindow).relations.clear(); // an inactive Chromium window names none
    EXPECT_EQ(fresh.readChrome().value(), "shop.example");
}

TEST_F(AtspiScriptingTest, AnswersEachStateOfTheBrowserWithItsNumber)
{
    struct Case {
        const char* name;
        std::function<void(World&)> arrange;
        std::intptr_t code; // 0: no error and no domain
        std::int32_t pid = chromePid;
    };
    const Case cases[] = {
        {"no window is active", [](World& t) { t.chrome.window(frontWindow, false); }, AtspiScripting::noSuchObject},
        {"the active window shows no document", [](World& t) { t.chrome.window(frontWindow, true); }, 0},
        {"a new tab's document has no address yet",
         [](World& t) {
             t.frontShop();
             t.chrome.show(frontWindow, "/org/a11y/atspi/accessible/41", "");
         },
         0},
        {"another process is in front", [](World& t) { t.frontShop(); }, AtspiScripting::notPermitted, chromePid + 1},
        {"accessibility is off",
         [](World& t) {
             t.frontShop();
             t.bus->available = false;
         },
         AtspiScripting::notPermitted},
        {"the application neither names its tab's document nor can search its tree",
         [](World& t) {
             t.frontShop();
             t.bus->apps[chromeBus].relations = false;
             t.bus->apps[chromeBus].collection = false;
         },
         AtspiScripting::eventNotHandled},
        {"the browser hangs",
         [](World& t) {
             t.frontShop();
             t.bus->apps[chromeBus].hangs = true;
         },
         AtspiScripting::timedOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World fresh;
        c.arrange(fresh);
        const BusDeadline start = fresh.bus->now;
        const auto read = fresh.readChrome(c.pid);
        if (c.code == 0) {
            ASSERT_TRUE(read.hasValue());
            EXPECT_EQ(read.value(), std::nullopt);
        } else {
            ASSERT_FALSE(read.hasValue());
            EXPECT_EQ(read.error().code, c.code);
        }
        EXPECT_LE(fresh.elapsedSince(start), 800ms);
    }
}

TEST_F(AtspiScriptingTest, AnUnchangedTabCostsNoCallOnceFollowedAndWhatTheBrowserAnnouncesIsReadAtOnce)
{
    frontShop();
    ASSERT_EQ(readChrome().value(), "shop.example");
    EXPECT_EQ(bus->followedWindow, (AccessibleRef{chromeBus, frontWindow}));
    // Only a read that began with the window followed is kept.
    ASSERT_EQ(readChrome().value(), "shop.example");
    bus->calls = 0;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(readChrome().value(), "shop.example");
    }
    EXPECT_EQ(bus->calls, 0);

    // Another tab: its document takes the place of the first, which lives on unseen.
    chrome.show(frontWindow, "/org/a11y/atspi/accessible/30", "https://news.example/");
    EXPECT_EQ(readChrome().value(), "news.example");

    // Another window of the same browser comes forward, and is followed in its place.
    chrome.window("/org/a11y/atspi/accessible/2", true);
    chrome.show("/org/a11y/atspi/accessible/2", "/org/a11y/atspi/accessible/31", "https://mail.example/");
    chrome.setActive(frontWindow, false);
    EXPECT_EQ(readChrome().value(), "mail.example");
    EXPECT_EQ(bus->followedWindow, (AccessibleRef{chromeBus, "/org/a11y/atspi/accessible/2"}));
    ASSERT_EQ(readChrome().value(), "mail.example");

    // A flood of events costs what any announced change does: two reads, then none again.
    for (int i = 0; i < 100; ++i) {
        bus->announce(chromeBus);
    }
    for (const int most : {2, 2, 0}) {
        bus->calls = 0;
        EXPECT_EQ(readChrome().value(), "mail.example");
        EXPECT_LE(bus->calls, most);
    }

    // Another browser's process is read for itself.
    BrowserTree other(*bus, ":1.9", 4200);
    other.window(frontWindow, true);
    other.show(frontWindow, frontDocument, "https://other.example/");
    EXPECT_EQ(readChrome(4200).value(), "other.example");
    EXPECT_EQ(bus->followedWindow, (AccessibleRef{":1.9", frontWindow}));
}

// An event that never came (a tab switch between two pages of the same title) is made
// up for by reading again now and then.
TEST_F(AtspiScriptingTest, AChangeNothingAnnouncedIsReadOnceTheAnswerIsDueForAnotherLook)
{
    frontShop();
    ASSERT_EQ(readChrome().value(), "shop.example");
    ASSERT_EQ(readChrome().value(), "shop.example");
    chrome.silent = true;
    chrome.show(frontWindow, "/org/a11y/atspi/accessible/30", "https://news.example/");
    EXPECT_EQ(readChrome().value(), "shop.example");
    bus->now += FrontTabReader::revalidateEvery;
    EXPECT_EQ(readChrome().value(), "news.example");
}

// A browser names its window after the new page a moment before the page's document
// takes the old one's place, and says nothing more.
TEST_F(AtspiScriptingTest, APageThatShowsAMomentAfterTheAnnouncementIsReadAtTheNextRead)
{
    frontShop();
    ASSERT_EQ(readChrome().value(), "shop.example");
    ASSERT_EQ(readChrome().value(), "shop.example");
    bus->announce(chromeBus, frontWindow);
    EXPECT_EQ(readChrome().value(), "shop.example");
    chrome.silent = true;
    chrome.show(frontWindow, "/org/a11y/atspi/accessible/30", "https://news.example/");
    EXPECT_EQ(readChrome().value(), "news.example");
}

// Where events cannot be followed, every read asks the browser, at two calls.
TEST_F(AtspiScriptingTest, WithoutEventsAnUnchangedTabCostsTwoCallsAndAChangeIsSeenAtOnce)
{
    bus->canFollow = false;
    chrome.silent = true;
    frontShop();
    ASSERT_EQ(readChrome().value(), "shop.example");
    for (int i = 0; i < 3; ++i) {
        bus->calls = 0;
        EXPECT_EQ(readChrome().value(), "shop.example");
        EXPECT_LE(bus->calls, 2);
    }
    chrome.show(frontWindow, "/org/a11y/atspi/accessible/30", "https://news.example/");
    EXPECT_EQ(readChrome().value(), "news.example");
    chrome.window("/org/a11y/atspi/accessible/2", true);
    chrome.show("/org/a11y/atspi/accessible/2", "/org/a11y/atspi/accessible/31", "https://mail.example/");
    chrome.setActive(frontWindow, false);
    EXPECT_EQ(readChrome().value(), "mail.example");
}

// The browser has left the front once reads stop: its events are no longer followed,
// and the next read, with it back in front, asks it afresh.
TEST_F(AtspiScriptingTest, FollowingEndsOnceReadsStopAndTheNextReadAsksAgain)
{
    leaveAfter = 20ms;
    frontShop();
    ASSERT_EQ(readChrome().value(), "shop.example");
    ASSERT_EQ(readChrome().value(), "shop.example");
    ASSERT_TRUE(bus->follows({chromeBus, frontWindow}));
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (bus->follows({chromeBus, frontWindow}) && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_FALSE(bus->follows({chromeBus, frontWindow})) << "following did not end";

    // While nobody followed, the user went to another tab.
    chrome.show(frontWindow, "/org/a11y/atspi/accessible/30", "https://news.example/");
    EXPECT_EQ(readChrome().value(), "news.example");
    EXPECT_EQ(bus->followedWindow, (AccessibleRef{chromeBus, frontWindow}));
}

TEST_F(AtspiScriptingTest, FindsTheBrowserAgainAfterItRejoinedTheBus)
{
    frontShop();
    ASSERT_EQ(readChrome().value(), "shop.example");
    ASSERT_EQ(readChrome().value(), "shop.example");
    bus->apps.erase(chromeBus);
    bus->announce(chromeBus); // its name leaves the bus
    BrowserTree again(*bus, ":1.42", chromePid);
    again.window(frontWindow, true);
    again.show(frontWindow, frontDocument, "https://again.example/");
    EXPECT_EQ(readChrome().value(), "again.example");
}

// A cold Chromium: no window reports itself active until the application has been
// introduced, and the window's tree comes a while after it was asked for its attributes,
// first as an empty document.
TEST_F(AtspiScriptingTest, WakesAColdChromiumAndReadsItWithinTheTimeout)
{
    chrome.window(frontWindow, false);
    std::optional<BusDeadline> askedAt;
    bus->onCall = [&](FakeAccessibilityBus& fake, const std::string& method, const AccessibleRef* object) {
        if (method == "introduce") {
            fake.node(chromeBus, frontWindow).states = activeWindowStates;
        } else if (method == "attributes" && object && object->path == frontWindow) {
            askedAt = fake.now;
        }
        if (askedAt && fake.now >= *askedAt + 50ms) {
            BrowserTree(fake, chromeBus, chromePid).show(frontWindow, "/org/a11y/atspi/accessible/4", "");
        }
        if (askedAt && fake.now >= *askedAt + 300ms) {
            BrowserTree(fake, chromeBus, chromePid).show(frontWindow, "/org/a11y/atspi/accessible/5", shopAddress);
        }
    };
    const BusDeadline start = bus->now;
    EXPECT_EQ(readChrome().value(), "shop.example");
    EXPECT_LE(elapsedSince(start), 800ms);
}

// Opening developer tools, Chromium takes the page out of the window for a moment and
// names a document without an address in its place.
TEST_F(AtspiScriptingTest, ADocumentWithoutAnAddressIsGivenAMomentOnce)
{
    frontShop();
    ASSERT_EQ(readChrome().value(), "shop.example");
    const BusDeadline start = bus->now;
    chrome.show(frontWindow, "/org/a11y/atspi/accessible/41", "");
    bus->onCall = [&](FakeAccessibilityBus& fake, const std::string&, const AccessibleRef*) {
        if (fake.now >= start + 40ms) {
            BrowserTree(fake, chromeBus, chromePid).show(frontWindow, "/org/a11y/atspi/accessible/42", shopAddress);
        }
    };
    EXPECT_EQ(readChrome().value(), "shop.example");
    EXPECT_LE(elapsedSince(start), 100ms);

    // A new tab that stays without an address answers no domain, and waits only once.
    bus->onCall = nullptr;
    chrome.show(frontWindow, "/org/a11y/atspi/accessible/43", "");
    const BusDeadline waited = bus->now;
    EXPECT_EQ(readChrome().value(), std::nullopt);
    EXPECT_LE(elapsedSince(waited), 200ms);
    const BusDeadline again = bus->now;
    EXPECT_EQ(readChrome().value(), std::nullopt);
    EXPECT_LE(elapsedSince(again), 10ms);
}

TEST_F(AtspiScriptingTest, WaitsForTheTreeOfAWindowOnlyOnce)
{
    chrome.window(frontWindow, true); // a window that never shows a document, like a dialog
    ASSERT_EQ(readChrome().value(), std::nullopt);
    const BusDeadline start = bus->now;
    EXPECT_EQ(readChrome().value(), std::nullopt);
    EXPECT_LE(elapsedSince(start), 10ms);
    EXPECT_EQ(bus->callsByMethod["attributes"], 1);
}

TEST_F(AtspiScriptingTest, PermissionSwitchesAccessibilityOnAndWaitsForTheBrowser)
{
    frontShop();
    const auto restarted = bus->apps.extract(chromeBus);
    const BusDeadline start = bus->now;
    bus->onCall = [&](FakeAccessibilityBus& fake, const std::string&, const AccessibleRef*) {
        if (fake.now >= start + 1s && !fake.apps.contains(chromeBus)) {
            fake.apps[chromeBus] = restarted.mapped();
        }
    };
    EXPECT_EQ(BrowserSupport::requestPermission(scripting(), chromePid), 0);
    EXPECT_EQ(bus->enableCalls, 1);
    EXPECT_GE(elapsedSince(start), 1s);
}

TEST_F(AtspiScriptingTest, PermissionIsRefusedInBoundedTimeWhenTheBrowserStaysAway)
{
    frontShop();
    const BusDeadline start = bus->now;
    EXPECT_EQ(BrowserSupport::requestPermission(scripting(), chromePid + 1), AtspiScripting::notPermitted);
    EXPECT_LE(elapsedSince(start), AtspiScripting::permissionWait + 10ms);

    // Without asking, nothing is switched on and nothing is waited for.
    const Descriptor target = *scripting().processTarget(chromePid + 1);
    EXPECT_EQ(scripting().requestPermission(target, fourCC("core"), fourCC("getd"), false),
              AtspiScripting::notPermitted);
    EXPECT_EQ(
        scripting().requestPermission(*scripting().processTarget(chromePid), fourCC("core"), fourCC("getd"), false), 0);
    EXPECT_EQ(bus->enableCalls, 1);
    EXPECT_EQ(BrowserSupport::requestPermission(scripting(), 0), AtspiScripting::parameterError);
}

// A Flatpak browser reaches the bus through a proxy: the connection's process is the
// proxy's, which speaks for the browser's sandbox.
TEST(AtspiSandboxedBrowser, IsReadAndAuthorisedThroughItsProxy)
{
    constexpr std::int32_t proxyPid = 5200;
    auto bus = std::make_shared<FakeAccessibilityBus>();
    BrowserTree chrome(*bus, chromeBus, proxyPid);
    chrome.window(frontWindow, true);
    chrome.show(frontWindow, frontDocument, shopAddress);
    const auto sandbox = [](std::int32_t peer, std::int32_t target) {
        return peer == target || (peer == proxyPid && target == chromePid);
    };
    AtspiScripting scripting(bus, bus->clock(), {}, sandbox);
    EXPECT_EQ(BrowserSupport::foregroundDomain(scripting, "com.google.Chrome", chromePid).value(), "shop.example");
    EXPECT_EQ(BrowserSupport::requestPermission(scripting, chromePid), 0);
    // Another process is not read through the proxy.
    const auto other = BrowserSupport::foregroundDomain(scripting, "com.google.Chrome", chromePid + 1);
    ASSERT_FALSE(other.hasValue());
    EXPECT_EQ(other.error().code, AtspiScripting::notPermitted);
}

// Switching accessibility on while reads are wanted and back afterwards, with the memo
// in a folder of the test's own.
class AccessibilitySwitching : public ::testing::Test {
protected:
    std::shared_ptr<FakeAccessibilityBus> bus = std::make_shared<FakeAccessibilityBus>();
    test::TempFolder folder;
    std::filesystem::path memo = folder.path() / "Brelo" / "accessibility";

    std::unique_ptr<AtspiScripting> scripting() { return std::make_unique<AtspiScripting>(bus, bus->clock(), memo); }
    AccessibilitySwitches switches() { return bus->switches(bus->now); }
    static void want(AtspiScripting& scripting, bool wanted)
    {
        scripting.keepReady(wanted);
        scripting.settle();
    }
};

TEST_F(AccessibilitySwitching, PutsBackOnlyWhatWasOffBefore)
{
    struct Case {
        const char* name;
        AccessibilitySwitches before;
        bool hasLaterSwitch;
    };
    const Case cases[] = {
        {"both off", {false, false}, true},
        {"a screen reader had the session's on", {true, false}, true},
        {"the user keeps it on for good", {true, true}, true},
        {"a desktop without a switch for later sessions", {false, false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bus->switchedOn = c.before;
        bus->hasLaterSwitch = c.hasLaterSwitch;
        auto brelo = scripting();
        want(*brelo, true);
        EXPECT_EQ(switches(), (AccessibilitySwitches{true, c.before.later || c.hasLaterSwitch}));
        want(*brelo, true); // at the next start: nothing more was changed, nothing is forgotten
        want(*brelo, false);
        EXPECT_EQ(switches(), c.before);
        EXPECT_FALSE(std::filesystem::exists(memo));
    }
}

TEST_F(AccessibilitySwitching, AnotherRunPutsBackWhatAnEarlierOneTurnedOn)
{
    want(*scripting(), true);
    // After a restart everything is on already; what the first run changed still counts.
    want(*scripting(), true);
    ASSERT_EQ(switches(), (AccessibilitySwitches{true, true}));
    want(*scripting(), false);
    EXPECT_EQ(switches(), (AccessibilitySwitches{false, false}));
}

TEST_F(AccessibilitySwitching, KeepsTheMemoUntilTheSessionsSwitchIsBack)
{
    auto brelo = scripting();
    want(*brelo, true);
    bus->canDisable = false;
    want(*brelo, false);
    EXPECT_TRUE(std::filesystem::exists(memo));
    bus->canDisable = true;
    want(*brelo, false);
    EXPECT_EQ(switches(), (AccessibilitySwitches{false, false}));
}

TEST_F(AccessibilitySwitching, TheLastWishWins)
{
    auto brelo = scripting();
    for (int i = 0; i < 20; ++i) {
        brelo->keepReady(true);
        brelo->keepReady(false);
    }
    brelo->settle();
    EXPECT_EQ(switches(), (AccessibilitySwitches{false, false}));
}

TEST_F(AccessibilitySwitching, AnAuthoriseClickIsRememberedToo)
{
    auto brelo = scripting();
    EXPECT_EQ(BrowserSupport::requestPermission(*brelo, chromePid), AtspiScripting::notPermitted);
    ASSERT_EQ(switches(), (AccessibilitySwitches{true, true}));
    want(*brelo, false);
    EXPECT_EQ(switches(), (AccessibilitySwitches{false, false}));
}

TEST_F(AccessibilitySwitching, WithoutAMemoNothingIsSwitchedOff)
{
    AtspiScripting brelo(bus, bus->clock());
    want(brelo, true);
    want(brelo, false);
    EXPECT_EQ(switches(), (AccessibilitySwitches{true, true}));
}

} // namespace
} // namespace brelo
