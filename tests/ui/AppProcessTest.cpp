// The application itself, as the desktop starts it: the self-check of an unpaired and a
// paired start, one Brelo per user, and an orderly end on SIGTERM. Each start gets
// folders of its own; the paired one needs the Secret Service of scripts/test-env.
#include "BuildConfig.h"
#include "main/vault/Vault.h"
#include "platform/linux/LibsecretStore.h"
#include "platform/linux/OpenSslCrypto.h"
#include "platform/linux/PosixFiles.h"
#include "tests/platform/linux/TempFolder.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>

namespace brelo {
namespace {

using test::TempFolder;

constexpr int startLimit = 20'000;
// The self-check comes one second after launch; a paired start that stays silent this
// long has let it pass.
constexpr int silenceLimit = 3'000;

class App : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"runtime", "data", "config"}) {
            std::filesystem::create_directory(folders.path() / name);
            ::chmod((folders.path() / name).c_str(), 0700);
        }
    }

    std::unique_ptr<QProcess> launch(const QStringList& arguments, std::optional<std::filesystem::path> runtime = {})
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("XDG_RUNTIME_DIR",
                           QString::fromStdString(runtime.value_or(folders.path() / "runtime").string()));
        environment.insert("XDG_DATA_HOME", QString::fromStdString((folders.path() / "data").string()));
        environment.insert("XDG_CONFIG_HOME", QString::fromStdString((folders.path() / "config").string()));
        // A sync of a paired start goes to a closed port on this machine, never outside.
        environment.insert("https_proxy", "http://127.0.0.1:9");
        environment.insert("HTTPS_PROXY", "http://127.0.0.1:9");
        environment.remove("no_proxy");
        environment.remove("NO_PROXY");
        process->setProcessEnvironment(environment);
        process->setProgram(QStringLiteral(BRELO_APP));
        process->setArguments(arguments);
        process->start();
        EXPECT_TRUE(process->waitForStarted(startLimit));
        return process;
    }

    // Ends a process that is still running with SIGTERM; true when it ended in order.
    static bool terminate(QProcess& process)
    {
        process.terminate();
        return process.waitForFinished(startLimit) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

    // Polls the condition until it holds or the limit passes.
    static bool waitFor(const std::function<bool()>& condition, int milliseconds)
    {
        QDeadlineTimer deadline(milliseconds);
        while (!condition()) {
            if (deadline.hasExpired()) {
                return false;
            }
            QThread::msleep(20);
        }
        return true;
    }

    std::filesystem::path socket() const
    {
        return folders.path() / "runtime" / (std::string(build::appId) + ".socket");
    }

    TempFolder folders;
};

TEST_F(App, AnUnpairedSelfCheckWritesOneLineAndEnds)
{
    auto process = launch({"--check-window"});
    ASSERT_TRUE(process->waitForFinished(startLimit));
    EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process->exitCode(), 0);
    const std::string out = process->readAllStandardOutput().toStdString();
    EXPECT_TRUE(std::regex_match(out, std::regex("Brelo visible: true size: 500 [1-9][0-9]*\n"))) << out;
}

TEST_F(App, StartsWhereNoLockCanBeMade)
{
    // A regular file where the runtime folder's parent belongs stops even root.
    std::ofstream(folders.path() / "file") << "";
    auto process = launch({"--check-window"}, folders.path() / "file" / "runtime");
    ASSERT_TRUE(process->waitForFinished(startLimit));
    EXPECT_EQ(process->exitCode(), 0);
    EXPECT_TRUE(std::regex_match(process->readAllStandardOutput().toStdString(),
                                 std::regex("Brelo visible: true size: 500 [1-9][0-9]*\n")));
}

TEST_F(App, APairedSelfCheckStaysSilentAndRunsUntilStopped)
{
    if (std::getenv("BRELO_TEST_ENV") == nullptr) {
        GTEST_SKIP() << "needs the private bus and keyring of scripts/test-env";
    }
    LibsecretStore store;
    PosixFiles files(folders.path() / "data");
    OpenSslCrypto crypto;
    const Vault::Platform vault{store, files, crypto, std::string(build::appId)};
    auto slot = Vault::prepare(vault);
    ASSERT_TRUE(slot);
    ASSERT_TRUE(Vault::activate(vault, Link{"token-1", "小明", "Mac"}, *slot));

    auto process = launch({"--check-window"});
    EXPECT_FALSE(process->waitForReadyRead(silenceLimit));
    EXPECT_EQ(process->state(), QProcess::Running);
    EXPECT_TRUE(terminate(*process));
    EXPECT_EQ(process->readAllStandardOutput().toStdString(), "");
    EXPECT_TRUE(Vault::discard(vault, slot->id));
}

TEST_F(App, ASecondLaunchHandsOverToTheRunningOneAndEnds)
{
    auto first = launch({});
    ASSERT_TRUE(waitFor([this] { return std::filesystem::exists(socket()); }, startLimit)) << "the first listens";
    auto second = launch({"--check-window"});
    ASSERT_TRUE(second->waitForFinished(startLimit));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(second->readAllStandardOutput().toStdString(), "") << "the running one does not check itself";
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_TRUE(terminate(*first));

    auto third = launch({"--check-window"});
    ASSERT_TRUE(third->waitForFinished(startLimit));
    EXPECT_FALSE(third->readAllStandardOutput().isEmpty()) << "once the first has ended, a launch runs by itself";
}

} // namespace
} // namespace brelo
