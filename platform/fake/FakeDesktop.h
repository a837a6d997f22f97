#pragma once
// A desktop whose applications, session, idle time and clocks the test sets, and which
// records what was asked of it (hides, opened addresses, activation, windows ordered front).
#include "platform/Desktop.h"

#include <string>
#include <vector>

namespace brelo::fake {

class FakeApp : public RunningApplication {
public:
    FakeApp(std::optional<std::string> bundleId, std::optional<std::string> name, std::int32_t pid = 100);

    const std::optional<std::string>& bundleIdentifier() const override { return m_bundleId; }
    const std::optional<std::string>& localizedName() const override { return m_name; }
    bool isActive() const override { return m_active; }
    std::int32_t processIdentifier() const override { return m_pid; }
    std::optional<std::string> bundleURL() const override { return m_url; }
    ActivationPolicy activationPolicy() const override { return m_policy; }
    bool isTerminated() const override { return m_terminated; }
    void hide() override { ++m_hides; }

    void setActive(bool active) { m_active = active; }
    void setURL(std::optional<std::string> url) { m_url = std::move(url); }
    void setPolicy(ActivationPolicy policy) { m_policy = policy; }
    void setTerminated(bool terminated) { m_terminated = terminated; }
    int hides() const { return m_hides; }

private:
    std::optional<std::string> m_bundleId;
    std::optional<std::string> m_name;
    std::int32_t m_pid;
    std::optional<std::string> m_url;
    ActivationPolicy m_policy = ActivationPolicy::regular;
    bool m_active = true;
    bool m_terminated = false;
    int m_hides = 0;
};

class FakeWindow : public AppWindow {
public:
    explicit FakeWindow(std::string identifier) : m_identifier(std::move(identifier)) {}
    std::string identifier() const override { return m_identifier; }
    void makeKeyAndOrderFront() override { ++m_front; }
    int timesFront() const { return m_front; }

private:
    std::string m_identifier;
    int m_front = 0;
};

class FakeDesktop : public Desktop {
public:
    struct Opened {
        std::string address;
        std::string applicationURL;
    };

    AppHandle frontmostApplication() override;
    std::vector<AppHandle> runningApplications() override;
    std::vector<AppHandle> runningApplicationsWithBundleIdentifier(std::string_view bundleId) override;
    void openURL(std::string_view address, std::string_view applicationURL) override;
    bool canHide() const override { return m_canHide; }
    void activateIgnoringOtherApps() override { ++m_activations; }
    std::vector<std::shared_ptr<AppWindow>> windows() override;
    const SessionDictionary* sessionDictionary() override;
    std::optional<double> secondsSinceLastInput() override;
    double systemUptime() override { return m_uptime; }
    double wallClock() override { return m_wall; }

    // Control surface.
    std::shared_ptr<FakeApp> addApp(std::optional<std::string> bundleId, std::optional<std::string> name,
                                    std::int32_t pid = 100);
    void setFront(std::shared_ptr<FakeApp> app) { m_front = std::move(app); }
    void setSession(std::optional<SessionDictionary> session) { m_session = std::move(session); }
    void setIdle(std::optional<double> seconds) { m_idle = seconds; }
    void setCanHide(bool canHide) { m_canHide = canHide; }
    void setClocks(double wall, double uptime);
    // Moves both clocks forward together, as time passes while awake.
    void advance(double seconds);
    std::shared_ptr<FakeWindow> addWindow(std::string identifier);

    const std::vector<Opened>& opened() const { return m_opened; }
    int activations() const { return m_activations; }
    int calls() const { return m_calls; }

private:
    std::vector<std::shared_ptr<FakeApp>> m_apps;
    std::shared_ptr<FakeApp> m_front;
    std::optional<SessionDictionary> m_session = SessionDictionary{};
    std::optional<double> m_idle = 1.0;
    double m_wall = 1'700'000'000.5;
    double m_uptime = 1000.5;
    std::vector<std::shared_ptr<FakeWindow>> m_windows;
    std::vector<Opened> m_opened;
    int m_activations = 0;
    int m_calls = 0;
    bool m_canHide = true;
};

} // namespace brelo::fake
