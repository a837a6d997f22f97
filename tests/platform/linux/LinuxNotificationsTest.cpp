// The session's notifications against a stand-in logind (python3-dbusmock's template)
// on a private system bus and stand-in screen savers on a private session bus, both
// from tests/platform/linux/desktop-session.
#include "platform/linux/LinuxNotifications.h"
#include "tests/platform/linux/Spawned.h"
#include "tests/support/DeliverUntil.h"
#include "tests/support/ScopedVariable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>

#include <unistd.h>

#include <chrono>
#include <map>

namespace brelo {
namespace {

using test::deliverUntil;
using test::ScopedVariable;
using test::Spawned;

const QString logind = QStringLiteral("org.freedesktop.login1");
const QString managerPath = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString mockInterface = QStringLiteral("org.freedesktop.DBus.Mock");

QDBusMessage call(QDBusConnection bus, const QString& service, const QString& path, const QString& interface,
                  const QString& method, const QVariantList& arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    const QDBusMessage reply = bus.call(message);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
        << method.toStdString() << ": " << reply.errorMessage().toStdString();
    return reply;
}

// A python3-dbusmock process, gone with the object.
class Mock {
public:
    Mock(std::vector<std::string> arguments, QDBusConnection bus, const QString& name) : m_bus(std::move(bus))
    {
        // Debian's interpreter, where python3-dbusmock is installed.
        arguments.insert(arguments.begin(), {"/usr/bin/python3", "-m", "dbusmock"});
        m_process = std::make_unique<Spawned>(std::move(arguments));
        EXPECT_TRUE(deliverUntil([&] { return m_bus.interface()->isServiceRegistered(name).value(); }))
            << name.toStdString() << " did not appear";
    }

private:
    QDBusConnection m_bus;
    std::unique_ptr<Spawned> m_process;
};

class LinuxNotificationsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NE(std::getenv("DBUS_SYSTEM_BUS_ADDRESS"), nullptr)
            << "runs on the buses of tests/platform/linux/desktop-session";
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        s_application = new QCoreApplication(argc, argv);
    }
    static void TearDownTestSuite()
    {
        delete s_application;
        s_application = nullptr;
    }

    static QDBusConnection system() { return QDBusConnection::systemBus(); }
    static QDBusConnection session() { return QDBusConnection::sessionBus(); }

    // A stand-in logind with the sessions of this user that the template's parameters
    // name (see logind_sessions.py).
    void startLogind(const char* parameters = R"({"sessions": [["c1", true]], "by_pid": "c1"})")
    {
        m_logind = std::make_unique<Mock>(
            std::vector<std::string>{"--system", "--template", BRELO_LOGIND_TEMPLATE, "--parameters", parameters},
            system(), logind);
    }

    static void setSession(const QString& id, const QString& property, bool value)
    {
        call(system(), logind, QStringLiteral("/org/freedesktop/login1/session/") + id, mockInterface,
             QStringLiteral("UpdateProperties"), {sessionInterface, QVariantMap{{property, value}}});
    }

    static void prepareForSleep(bool start)
    {
        call(system(), logind, managerPath, mockInterface, QStringLiteral("EmitSignal"),
             {managerInterface, QStringLiteral("PrepareForSleep"), QStringLiteral("b"), QVariantList{start}});
    }

    // The delay inhibitors that logind holds for sleep.
    static int sleepDelays()
    {
        const QDBusMessage reply =
            call(system(), logind, managerPath, managerInterface, QStringLiteral("ListInhibitors"));
        if (reply.arguments().isEmpty()) {
            return -1;
        }
        const auto list = reply.arguments().front().value<QDBusArgument>();
        int count = 0;
        list.beginArray();
        while (!list.atEnd()) {
            QString what, who, why, mode;
            quint32 uid = 0, pid = 0;
            list.beginStructure();
            list >> what >> who >> why >> mode >> uid >> pid;
            list.endStructure();
            count += what == QStringLiteral("sleep") && mode == QStringLiteral("delay") ? 1 : 0;
        }
        list.endArray();
        return count;
    }

    // Counts every notification it is told of, by name.
    void observeAll(Notifications& notifications)
    {
        const std::vector<std::pair<NotificationCenter, std::string_view>> all = {
            {NotificationCenter::workspace, notification::willSleep},
            {NotificationCenter::workspace, notification::didWake},
            {NotificationCenter::workspace, notification::screensDidSleep},
            {NotificationCenter::workspace, notification::screensDidWake},
            {NotificationCenter::workspace, notification::sessionDidResignActive},
            {NotificationCenter::workspace, notification::sessionDidBecomeActive},
            {NotificationCenter::distributed, notification::screenIsLocked},
            {NotificationCenter::distributed, notification::screenIsUnlocked},
            {NotificationCenter::application, notification::willTerminate},
        };
        for (const auto& [center, name] : all) {
            m_tokens.push_back(notifications.observe(center, name, [this, n = std::string(name)] { ++m_seen[n]; }));
        }
    }

    int seen(std::string_view name) const
    {
        const auto it = m_seen.find(std::string(name));
        return it == m_seen.end() ? 0 : it->second;
    }

    static SessionDictionary dictionary(bool locked, bool onConsole)
    {
        return {{std::string(sessionScreenIsLocked), locked}, {std::string(sessionOnConsole), onConsole}};
    }

    static inline QCoreApplication* s_application = nullptr;
    ScopedVariable m_sessionId{"XDG_SESSION_ID", nullptr};
    std::unique_ptr<Mock> m_logind;
    std::vector<ObserverToken> m_tokens;
    std::map<std::string, int> m_seen;
};

TEST_F(LinuxNotificationsTest, sleepIsAnnouncedWhileTheDelayIsHeldAndTheDelayComesBackAfterWaking)
{
    startLogind();
    LinuxNotifications notifications(system(), session());
    observeAll(notifications);
    int delaysDuringSave = -1;
    m_tokens.push_back(notifications.observe(NotificationCenter::workspace, notification::willSleep,
                                             [&] { delaysDuringSave = sleepDelays(); }));
    ASSERT_TRUE(deliverUntil([] { return sleepDelays() == 1; })) << "no delay inhibitor was taken";

    prepareForSleep(true);
    ASSERT_TRUE(deliverUntil([&] { return seen(notification::willSleep) == 1; }));
    EXPECT_EQ(delaysDuringSave, 1);
    EXPECT_TRUE(deliverUntil([] { return sleepDelays() == 0; })) << "the delay was not released after saving";

    // A repeated announcement is the same sleep.
    prepareForSleep(true);
    prepareForSleep(false);
    ASSERT_TRUE(deliverUntil([&] { return seen(notification::didWake) == 1; }));
    EXPECT_EQ(seen(notification::willSleep), 1);
    EXPECT_TRUE(deliverUntil([] { return sleepDelays() == 1; })) << "no delay inhibitor after waking";
}

TEST_F(LinuxNotificationsTest, sessionAndLockChangesArriveOnceAndShowInTheDictionary)
{
    startLogind();
    LinuxNotifications notifications(system(), session());
    observeAll(notifications);
    EXPECT_EQ(notifications.sessionDictionary(), dictionary(false, true));

    setSession("c1", QStringLiteral("LockedHint"), true);
    setSession("c1", QStringLiteral("LockedHint"), true);
    setSession("c1", QStringLiteral("Active"), false);
    ASSERT_TRUE(deliverUntil([&] { return seen(notification::sessionDidResignActive) == 1; }));
    EXPECT_EQ(seen(notification::screenIsLocked), 1);
    EXPECT_EQ(notifications.sessionDictionary(), dictionary(true, false));

    setSession("c1", QStringLiteral("Active"), true);
    setSession("c1", QStringLiteral("LockedHint"), false);
    ASSERT_TRUE(deliverUntil([&] { return seen(notification::screenIsUnlocked) == 1; }));
    EXPECT_EQ(seen(notification::sessionDidBecomeActive), 1);
    EXPECT_EQ(seen(notification::screenIsLocked), 1);
    EXPECT_EQ(seen(notification::sessionDidResignActive), 1);
    EXPECT_EQ(notifications.sessionDictionary(), dictionary(false, true));
}

TEST_F(LinuxNotificationsTest, aProcessOutsideItsSessionFindsTheOneItsEnvironmentNames)
{
    startLogind(R"({"sessions": [["c1", true], ["c2", false]]})");
    const ScopedVariable id("XDG_SESSION_ID", "c2");
    LinuxNotifications notifications(system(), session());

    EXPECT_EQ(notifications.sessionDictionary(), dictionary(false, false));
}

TEST_F(LinuxNotificationsTest, withoutLogindTheDictionaryHasNoKeysUntilLogindAppears)
{
    LinuxNotifications notifications(system(), session());
    EXPECT_EQ(notifications.sessionDictionary(), SessionDictionary{});

    startLogind();

    EXPECT_TRUE(deliverUntil([&] { return notifications.sessionDictionary() == dictionary(false, true); }));
}

class ScreenSaverTest : public LinuxNotificationsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ScreenSaverTest, screensSleepAndWakeOnceEach)
{
    const QString name = QString::fromLatin1(GetParam());
    const QString path = QLatin1Char('/') + QString(name).replace(QLatin1Char('.'), QLatin1Char('/'));
    const Mock saver({GetParam(), path.toStdString(), GetParam()}, session(), name);
    LinuxNotifications notifications(system(), session());
    observeAll(notifications);
    const auto announce = [&](bool active) {
        call(session(), name, path, mockInterface, QStringLiteral("EmitSignal"),
             {name, QStringLiteral("ActiveChanged"), QStringLiteral("b"), QVariantList{active}});
    };

    announce(true);
    announce(true);
    announce(false);

    ASSERT_TRUE(deliverUntil([&] { return seen(notification::screensDidWake) == 1; }));
    EXPECT_EQ(seen(notification::screensDidSleep), 1);
}

INSTANTIATE_TEST_SUITE_P(EachInterface, ScreenSaverTest,
                         ::testing::Values("org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"),
                         [](const auto& row) {
                             std::string name = row.param;
                             std::erase(name, '.');
                             return name;
                         });

TEST_F(LinuxNotificationsTest, theEndOfTheEventLoopIsAnnouncedOnce)
{
    LinuxNotifications notifications(system(), session());
    observeAll(notifications);

    QTimer::singleShot(0, s_application, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();

    EXPECT_EQ(seen(notification::willTerminate), 1);
}

} // namespace
} // namespace brelo
