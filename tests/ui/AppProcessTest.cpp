// The application itself, as the desktop starts it: the self-check of an unpaired and a
// paired start, one Brelo per user whatever ended the last one, an orderly end on
// SIGTERM, and a process whose secrets stay in it. Each start gets folders of its own;
// the paired ones need the Secret Service of scripts/test-env.
#include "BuildConfig.h"
#include "main/vault/Vault.h"
#include "platform/linux/LibsecretStore.h"
#include "platform/linux/OpenSslCrypto.h"
#include "platform/linux/PosixFiles.h"
#include "tests/platform/linux/TempFolder.h"
#include "tests/platform/linux/TestKeyring.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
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

    std::unique_ptr<QProcess> launch(const QStringList& arguments, std::optional<std::filesystem::path> runtime = {},
                                     const QString& program = QStringLiteral(BRELO_APP))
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
        // What the sanitizers say of Brelo belongs in the test's output.
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setProgram(program);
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

    std::filesystem::path lock() const { return folders.path() / "runtime" / (std::string(build::appId) + ".lock"); }

    // Whether some process holds the single-instance lock; the probe lets go at once.
    bool lockHeld() const
    {
        const int fd = ::open(lock().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(fd);
        return held;
    }

    static bool needsTestEnv() { return std::getenv("BRELO_TEST_ENV") == nullptr; }

    // A pairing stored as the application stores it, for a paired start.
    std::optional<Vault::Slot> storePairing()
    {
        LibsecretStore store;
        PosixFiles files(folders.path() / "data");
        OpenSslCrypto crypto;
        const Vault::Platform vault{store, files, crypto, std::string(build::appId)};
        auto slot = Vault::prepare(vault);
        if (!slot || !Vault::activate(vault, Link{"token-1", "小明", "Mac"}, *slot)) {
            return std::nullopt;
        }
        return std::move(*slot);
    }

    bool discardPairing(const Vault::Slot& slot)
    {
        LibsecretStore store;
        PosixFiles files(folders.path() / "data");
        OpenSslCrypto crypto;
        return Vault::discard(Vault::Platform{store, files, crypto, std::string(build::appId)}, slot.id);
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
    if (needsTestEnv()) {
        GTEST_SKIP() << "needs the private bus and keyring of scripts/test-env";
    }
    const auto slot = storePairing();
    ASSERT_TRUE(slot);

    auto process = launch({"--check-window"});
    EXPECT_FALSE(process->waitForReadyRead(silenceLimit));
    EXPECT_EQ(process->state(), QProcess::Running);
    EXPECT_TRUE(terminate(*process));
    EXPECT_EQ(process->readAllStandardOutput().toStdString(), "");
    EXPECT_TRUE(discardPairing(*slot));
}

TEST_F(App, APairingWhoseKeyringIsLockedAtStartComesBackOnceItIsUnlocked)
{
    if (needsTestEnv()) {
        GTEST_SKIP() << "needs the private bus and keyring of scripts/test-env";
    }
    const auto slot = storePairing();
    ASSERT_TRUE(slot);
    LibsecretStore store;
    PosixFiles files(folders.path() / "data");
    OpenSslCrypto crypto;
    const Vault::Platform vault{store, files, crypto, std::string(build::appId)};
    const Link link{"token-1", "小明", "Mac"};
    LocalData stored;
    // Recent enough that the sync keeps it.
    const std::int64_t recent = std::time(nullptr) - 100;
    stored.pending.emplace_back(recent, recent + 2, "active", "org.example.editor", "Editor", std::nullopt);
    ASSERT_TRUE(Vault::save(vault, stored, link));
    const auto dataFile = Vault::file(vault).value();
    const auto content = [&dataFile] {
        std::ifstream in(dataFile, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string before = content();
    ASSERT_EQ(test::lockDefaultCollection(), "");

    auto process = launch({});
    ASSERT_TRUE(waitFor([this] { return std::filesystem::exists(socket()); }, startLimit));
    // Restored, Brelo saves at its first sync; waiting, it has nothing to save.
    EXPECT_FALSE(waitFor([&] { return content() != before; }, silenceLimit)) << "nothing is saved while it waits";
    ASSERT_EQ(test::unlockDefaultCollection(), "");
    EXPECT_TRUE(waitFor([&] { return content() != before; }, startLimit)) << "the pairing comes back";
    EXPECT_TRUE(terminate(*process));

    const auto loaded = Vault::load(vault, link);
    ASSERT_TRUE(loaded);
    ASSERT_FALSE(loaded->pending.empty());
    EXPECT_EQ(loaded->pending.front(), stored.pending.front()) << "its spans are kept";
    EXPECT_TRUE(discardPairing(*slot));
}

TEST_F(App, StartsUnpairedWhereAStoredFileIsAFifoOrVast)
{
    if (needsTestEnv()) {
        GTEST_SKIP() << "needs the private bus and keyring of scripts/test-env";
    }
    const auto slot = storePairing();
    ASSERT_TRUE(slot);
    const auto folder = folders.path() / "data" / "Brelo";
    const auto dataFile = folder / ("queue-" + slot->id.text() + ".bin");
    std::ofstream(dataFile) << "";
    ASSERT_EQ(::truncate(dataFile.c_str(), off_t{1} << 40), 0);
    auto vast = launch({"--check-window"});
    ASSERT_TRUE(vast->waitForFinished(startLimit)) << "a 1 TiB data file";
    EXPECT_EQ(vast->exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(std::regex_match(vast->readAllStandardOutput().toStdString(),
                                 std::regex("Brelo visible: true size: 500 [1-9][0-9]*\n")));

    std::filesystem::remove(folder / "pairing-v2.json");
    ASSERT_EQ(::mkfifo((folder / "pairing-v2.json").c_str(), 0600), 0);
    auto fifo = launch({"--check-window"});
    ASSERT_TRUE(fifo->waitForFinished(startLimit)) << "a FIFO as the pairing record";
    EXPECT_TRUE(std::regex_match(fifo->readAllStandardOutput().toStdString(),
                                 std::regex("Brelo visible: true size: 500 [1-9][0-9]*\n")));
    EXPECT_TRUE(discardPairing(*slot));
}

TEST_F(App, ASaveOverTheFileSizeLimitFailsWithoutEndingBreloOrLeavingATemporaryFile)
{
    if (needsTestEnv()) {
        GTEST_SKIP() << "needs the private bus and keyring of scripts/test-env";
    }
    const auto slot = storePairing();
    ASSERT_TRUE(slot);

    // One byte: every save of the data file goes over it; the quit saves once more.
    auto process = launch({"--fsize=1", "--", BRELO_APP}, {}, "prlimit");
    ASSERT_TRUE(waitFor([this] { return std::filesystem::exists(socket()); }, startLimit));
    EXPECT_TRUE(terminate(*process)) << "exit status " << process->exitCode();
    for (const auto& entry : std::filesystem::directory_iterator(folders.path() / "data" / "Brelo")) {
        EXPECT_EQ(entry.path().filename(), "pairing-v2.json") << "only the record is there";
    }
    EXPECT_TRUE(discardPairing(*slot));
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

TEST_F(App, AStartKilledWhileTakingTheLockLeavesItToTheNextStart)
{
    // Half the starts are killed the moment the lock file appears, before anything could
    // be written into it; each following start must come to hold the lock itself.
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool fresh = round % 2 == 0;
        if (fresh) {
            std::filesystem::remove(lock());
        }
        auto process = launch({});
        const bool reached = fresh ? waitFor([this] { return std::filesystem::exists(lock()); }, startLimit)
                                   : waitFor([this] { return lockHeld(); }, startLimit);
        process->kill();
        ASSERT_TRUE(process->waitForFinished(startLimit));
        ASSERT_TRUE(reached) << (fresh ? "the lock appears" : "the start after a killed one holds the lock");
    }
    auto last = launch({"--check-window"});
    ASSERT_TRUE(last->waitForFinished(startLimit));
    EXPECT_TRUE(std::regex_match(last->readAllStandardOutput().toStdString(),
                                 std::regex("Brelo visible: true size: 500 [1-9][0-9]*\n")));
}

TEST_F(App, NoOtherProcessOfTheUserReadsItsMemoryOrGetsACoreOfIt)
{
    if (::getuid() != 0) {
        GTEST_SKIP() << "starts Brelo and its reader as another user, which takes root";
    }
    // The reader is Brelo's parent, which may read a dumpable child's memory under every
    // ptrace policy; a sleep of the same user beside it shows that it could.
    for (const char* name : {"", "runtime", "data", "config"}) {
        ASSERT_EQ(::chown((folders.path() / name).c_str(), 1000, 1000), 0);
    }
    const std::string script = "\"$1\" & app=$! ; sleep 60 & other=$! ; "
                               "i=0; while [ ! -S \"$2\" ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done; "
                               "for pid in $app $other; do "
                               "  if true < /proc/$pid/mem; then echo open; else echo refused; fi; done 2>/dev/null; "
                               "grep '^Max core file size' /proc/$app/limits; kill $app $other; wait $app";
    auto process = launch({"--reuid=1000", "--regid=1000", "--clear-groups", "sh", "-c", QString::fromStdString(script),
                           "reader", QStringLiteral(BRELO_APP), QString::fromStdString(socket().string())},
                          {}, "setpriv");
    ASSERT_TRUE(process->waitForFinished(startLimit));
    const std::string out = process->readAllStandardOutput().toStdString();
    EXPECT_TRUE(std::regex_search(out, std::regex("^refused\nopen\n"))) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("Max core file size +0 +0 "))) << out;
    EXPECT_EQ(process->exitCode(), 0) << "Brelo ended in order on SIGTERM";
}

} // namespace
} // namespace brelo
