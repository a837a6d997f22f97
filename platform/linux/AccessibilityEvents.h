#pragma once
// Follows one application's accessibility events on a GDBus connection to the
// accessibility bus: asks the registry to have them announced, and asks the bus to
// deliver only that application's (match rules by sender), so that the rest of the
// desktop never wakes this process. The events are counted by a filter on the
// connection, which GDBus runs on its own thread; nothing is dispatched to a main loop.
// Every request is sent without waiting for its answer.
#include "platform/linux/AccessibilityBus.h"

#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace brelo {

class AccessibilityEvents {
public:
    AccessibilityEvents();
    ~AccessibilityEvents();
    AccessibilityEvents(const AccessibilityEvents&) = delete;
    AccessibilityEvents& operator=(const AccessibilityEvents&) = delete;

    // Follows the application behind busName and the name of its window at windowPath on
    // this connection, in place of what was followed before. False when either is not
    // a well-formed name or path.
    bool follow(const std::shared_ptr<GDBusConnection>& connection, const std::string& busName,
                const std::string& windowPath);
    void stop();
    // Whether this window is the one followed, and on this connection.
    bool follows(const GDBusConnection* connection, const AccessibleRef& window);
    std::uint64_t changes() const;

    // What the filter compares each incoming message with, shared with GDBus's thread.
    struct Watched;

private:
    void stopLocked();
    void removeApplicationRules();

    std::mutex m_mutex;
    std::shared_ptr<Watched> m_watched;
    std::shared_ptr<GDBusConnection> m_connection;
    unsigned m_filter = 0;
    std::string m_busName;
    std::string m_windowPath;
    std::vector<std::string> m_applicationRules;
    std::string m_windowRule;
};

} // namespace brelo
