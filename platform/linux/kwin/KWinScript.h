#pragma once
// KWin on the session bus, and Brelo's script inside it. Follows KWin coming and going,
// loads the script (KWin's scripting is open to any program of the session) and keeps
// the windows as the script reports them. The script calls this object back; only calls
// from the connection that owns org.kde.KWin are taken, so that no other program can
// stand in for KWin. What Brelo asks of the script (minimising, activating its own
// window) is the answer to the script's poll, which is held until there is something to
// ask. Main thread only.
#include "platform/linux/kwin/KWinWindow.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QTemporaryFile>
#include <QtCore/QTimer>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusContext>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusServiceWatcher>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brelo {

class KWinScript : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "app.brelo.KWin")

public:
    enum class State {
        noKWin,  // org.kde.KWin is not on the bus
        loading, // the script is being loaded and has not reported yet
        ready,
        failed, // KWin would not load or run the script
    };

    // The script, with @BRELO_SERVICE@ where this connection's unique name goes.
    explicit KWinScript(QDBusConnection bus);
    ~KWinScript() override;

    State state() const { return m_state; }
    // The windows as last reported; nothing before the first report.
    const std::optional<KWinReport>& report() const { return m_report; }
    void minimize(const std::vector<std::string>& ids);
    // Activates this process's own window, once it is on screen.
    void activateOwn();

    // Called after each change of state(), and of report().
    void onStateChanged(std::function<void()> handler) { m_stateChanged = std::move(handler); }
    void onReport(std::function<void()> handler) { m_reported = std::move(handler); }

public Q_SLOTS:
    // Called by the script over the bus.
    Q_SCRIPTABLE void Windows(const QString& json);
    Q_SCRIPTABLE QString Next();

private:
    void attach(const QString& owner);
    void detach();
    void load();
    void run(int id, bool plasma6Path);
    void answerPoll();
    void retryActivation();
    bool fromKWin();
    void setState(State state);
    QDBusMessage call(const QString& path, const QString& interface, const QString& method) const;
    void send(const QDBusMessage& message, std::function<void(const QDBusMessage&)> done);

    QDBusConnection m_bus;
    QDBusServiceWatcher m_watcher;
    bool m_registered = false;
    QString m_owner; // the unique name of KWin's connection; empty without KWin
    QString m_plugin;
    std::unique_ptr<QTemporaryFile> m_file;
    State m_state = State::noKWin;
    std::optional<KWinReport> m_report;
    std::uint64_t m_generation = 0;
    // The script's poll, while it is held.
    std::optional<QDBusMessage> m_poll;
    QTimer m_pollHold;
    // Loads again while the script has not reported.
    QTimer m_retry;
    std::vector<std::string> m_minimize;
    bool m_activate = false;
    int m_activationsLeft = 0;
    QTimer m_activation;
    std::function<void()> m_stateChanged;
    std::function<void()> m_reported;
};

} // namespace brelo
