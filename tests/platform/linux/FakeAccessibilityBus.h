#pragma once
// An accessibility bus made of a tree the test builds, on a clock the test owns. Every
// call costs `callCost` of that clock; an application set to hang uses up the caller's
// whole deadline and times out. Counts the calls so that tests can see what a read costs.
// Events are the test's to announce; following asks nothing and so is no call.
#include "platform/linux/AccessibilityBus.h"

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace brelo::test {

constexpr StateSet stateBit(AtspiStateType type)
{
    return StateSet{1} << static_cast<unsigned>(type);
}

class FakeAccessibilityBus final : public AccessibilityBus {
public:
    struct Node {
        std::uint32_t role = ATSPI_ROLE_UNKNOWN;
        StateSet states = stateBit(ATSPI_STATE_SHOWING);
        AccessibleAttributes attributes;
        AccessibleAttributes documentAttributes;
        std::vector<std::string> children; // paths within the same application
        // Targets by relation type (ATSPI_RELATION_*), paths within the same application.
        std::map<std::uint32_t, std::vector<std::string>> relations;
    };
    struct Application {
        std::int32_t pid = 0;
        std::map<std::string, Node> nodes; // by path; the root is rootPath
        bool hangs = false;                // never answers: every call times out
        bool collection = true;            // offers the Collection interface
        bool relations = true;             // answers for relations
    };
    static constexpr const char* rootPath = "/org/a11y/atspi/accessible/root";

    BusDeadline now = BusDeadline{} + std::chrono::hours(1);
    std::chrono::milliseconds callCost{1};
    bool available = true;
    std::map<std::string, Application> apps; // by bus name
    // Runs at every call, with the call's name and object (none for calls on the bus
    // itself), after the call's time is spent; it may change the tree the way a browser
    // would. It runs under the bus's lock: it must not call the bus.
    std::function<void(FakeAccessibilityBus&, const std::string& method, const AccessibleRef* object)> onCall;
    std::map<std::string, int> callsByMethod;
    int calls = 0;
    int enableCalls = 0;
    // The desktop's switches; enable turns on those the desktop has.
    AccessibilitySwitches switchedOn;
    bool hasLaterSwitch = true;
    // false: the session's switch cannot be switched off.
    bool canDisable = true;

    // The window followed, and the events counted while following: those of the
    // followed application, a window's name only while that window is followed.
    std::optional<AccessibleRef> followedWindow;
    bool canFollow = true;
    std::uint64_t announced = 0;

    // An event of the application behind busName; with a window, one of that window's name.
    void announce(const std::string& busName, const std::string& window = {})
    {
        const std::lock_guard lock(m_mutex);
        if (followedWindow && followedWindow->busName == busName &&
            (window.empty() || followedWindow->path == window)) {
            ++announced;
        }
    }

    BusClock clock()
    {
        return {[this] {
                    const std::lock_guard lock(m_mutex);
                    return now;
                },
                [this](BusDeadline until) {
                    const std::lock_guard lock(m_mutex);
                    now = std::max(now, until);
                }};
    }

    Node& node(const std::string& busName, const std::string& path) { return apps[busName].nodes[path]; }

    BusResult<std::vector<AccessibleRef>> applications(BusDeadline deadline) override
    {
        const std::lock_guard lock(m_mutex);
        if (const auto error = begin("applications", nullptr, nullptr, deadline)) {
            return *error;
        }
        std::vector<AccessibleRef> roots;
        for (const auto& [name, app] : apps) {
            roots.push_back({name, rootPath});
        }
        return roots;
    }
    BusResult<std::int32_t> processId(const std::string& busName, BusDeadline deadline) override
    {
        const std::lock_guard lock(m_mutex);
        if (const auto error = begin("processId", nullptr, nullptr, deadline)) {
            return *error;
        }
        const auto app = apps.find(busName);
        if (app == apps.end()) {
            return BusError::failed;
        }
        return app->second.pid;
    }
    BusResult<std::vector<AccessibleRef>> children(const AccessibleRef& object, BusDeadline deadline) override
    {
        const std::lock_guard lock(m_mutex);
        return answer<std::vector<AccessibleRef>>("children", object, deadline, [&object](const Node& found) {
            std::vector<AccessibleRef> result;
            for (const std::string& path : found.children) {
                result.push_back({object.busName, path});
            }
            return result;
        });
    }
    BusResult<StateSet> states(const AccessibleRef& object, BusDeadline deadline) override
    {
        const std::lock_guard lock(m_mutex);
        return answer<StateSet>("states", object, deadline, [](const Node& found) { return found.states; });
    }
    BusResult<std::vector<AccessibleRef>> descendants(const AccessibleRef& object, std::uint32_t role, StateSet wanted,
                                                      std::uint32_t limit, BusDeadline deadline) override
    {
        const std::lock_guard lock(m_mutex);
        if (auto app = apps.find(object.busName); app != apps.end() && !app->second.collection) {
            if (const auto error = begin("descendants", &app->second, &object, deadline)) {
                return *error;
            }
            return BusError::notUnderstood;
        }
        return answer<std::vector<AccessibleRef>>("descendants", object, deadline, [&](const Node& found) {
            std::vector<AccessibleRef> result;
            search(object.busName, found, role, wanted, limit, result);
            return result;
        });
    }
    BusResult<std::vector<AccessibleRef>> relationTargets(const AccessibleRef& object, std::uint32_t relation,
                                                          BusDeadline deadline) override
    {
        const std::lock_guard lock(m_mutex);
        if (auto app = apps.find(object.busName); app != apps.end() && !app->second.relations) {
            if (const auto error = begin("relationTargets", &app->second, &object, deadline)) {
                return *error;
            }
            return BusError::notUnderstood;
        }
        return answer<std::vector<AccessibleRef>>("relationTargets", object, deadline, [&](const Node& found) {
            std::vector<AccessibleRef> result;
            if (const auto targets = found.relations.find(relation); targets != found.relations.end()) {
                for (const std::string& path : targets->second) {
                    result.push_back({object.busName, path});
                }
            }
            return result;
        });
    }
    BusResult<AccessibleAttributes> attributes(const AccessibleRef& object, BusDeadline deadline) override
    {
        const std::lock_guard lock(m_mutex);
        return answer<AccessibleAttributes>("attributes", object, deadline,
                                            [](const Node& found) { return found.attributes; });
    }
    BusResult<AccessibleAttributes> documentAttributes(const AccessibleRef& document, BusDeadline deadline) override
    {
        const std::lock_guard lock(m_mutex);
        return answer<AccessibleAttributes>("documentAttributes", document, deadline,
                                            [](const Node& found) { return found.documentAttributes; });
    }
    BusResult<bool> introduce(const AccessibleRef& application, BusDeadline deadline) override
    {
        const std::lock_guard lock(m_mutex);
        return answer<bool>("introduce", application, deadline, [](const Node&) { return true; });
    }
    bool follow(const AccessibleRef& window, BusDeadline) override
    {
        const std::lock_guard lock(m_mutex);
        ++callsByMethod["follow"];
        if (!available || !canFollow) {
            return false;
        }
        followedWindow = window;
        return true;
    }
    void stopFollowing() override
    {
        const std::lock_guard lock(m_mutex);
        followedWindow.reset();
        ++announced;
    }
    bool follows(const AccessibleRef& window) override
    {
        const std::lock_guard lock(m_mutex);
        return followedWindow == window;
    }
    std::uint64_t changes() override
    {
        const std::lock_guard lock(m_mutex);
        return announced;
    }
    bool enable(BusDeadline) override
    {
        const std::lock_guard lock(m_mutex);
        ++enableCalls;
        switchedOn.session = true;
        switchedOn.later = switchedOn.later || hasLaterSwitch;
        return true;
    }
    AccessibilitySwitches switches(BusDeadline) override
    {
        const std::lock_guard lock(m_mutex);
        return switchedOn;
    }
    bool disable(AccessibilitySwitches which, BusDeadline) override
    {
        const std::lock_guard lock(m_mutex);
        if (which.session && !canDisable) {
            return false;
        }
        switchedOn.session = switchedOn.session && !which.session;
        switchedOn.later = switchedOn.later && !which.later;
        return true;
    }

private:
    // Counts the call and spends its time; an error when there is no answer.
    std::optional<BusError> begin(const std::string& method, const Application* app, const AccessibleRef* object,
                                  BusDeadline deadline)
    {
        ++calls;
        ++callsByMethod[method];
        if (!available) {
            return BusError::unavailable;
        }
        if (now >= deadline || (app && app->hangs)) {
            now = std::max(now, deadline);
            return BusError::timedOut;
        }
        now += callCost;
        if (now > deadline) {
            now = deadline;
            return BusError::timedOut;
        }
        if (onCall) {
            onCall(*this, method, object);
        }
        return std::nullopt;
    }

    template <class T, class Read>
    BusResult<T> answer(const std::string& method, const AccessibleRef& object, BusDeadline deadline, Read read)
    {
        const auto hangs = apps.find(object.busName);
        if (const auto error = begin(method, hangs == apps.end() ? nullptr : &hangs->second, &object, deadline)) {
            return *error;
        }
        // The hook may have changed the applications.
        const auto app = apps.find(object.busName);
        if (app == apps.end()) {
            return BusError::failed;
        }
        const auto found = app->second.nodes.find(object.path);
        if (found == app->second.nodes.end()) {
            return BusError::failed;
        }
        return T(read(found->second));
    }

    void search(const std::string& busName, const Node& from, std::uint32_t role, StateSet wanted, std::uint32_t limit,
                std::vector<AccessibleRef>& found)
    {
        const Application& app = apps.at(busName);
        for (const std::string& path : from.children) {
            if (found.size() >= limit) {
                return;
            }
            const auto child = app.nodes.find(path);
            if (child == app.nodes.end()) {
                continue;
            }
            if (child->second.role == role && (child->second.states & wanted) == wanted) {
                found.push_back({busName, path});
            }
            search(busName, child->second, role, wanted, limit, found);
        }
    }

    // Recursive: the hook runs under it and may announce what it changed.
    std::recursive_mutex m_mutex;
};

} // namespace brelo::test
