#include "ui/PlatformServices.h"

#include "BuildConfig.h"

#include "platform/linux/DesktopChoice.h"

#include <QtDBus/QDBusConnection>

namespace brelo {
namespace {

// Beside the local data: which accessibility switches Brelo turned on, to put them back.
std::filesystem::path accessibilityMemo()
{
    std::filesystem::path home;
    if (PosixFiles().dataHome(home) != 0) {
        return {};
    }
    return home / "Brelo" / "accessibility-switched-on";
}

} // namespace

PlatformServices::PlatformServices()
    : notifications(QDBusConnection::systemBus(), QDBusConnection::sessionBus()),
      desktop(openDesktop(sessionFacts(QDBusConnection::sessionBus()), QDBusConnection::sessionBus(),
                          &notifications.sessionDictionary())),
      scripting(std::make_shared<GioAccessibilityBus>(), BusClock::system(), accessibilityMemo()),
      http(loop, CurlHttp::Trust{std::string(build::extraCaFile), {}}),
      loginItems(files, XdgAutostart::folderFromEnvironment(), std::string(build::appId),
                 XdgAutostart::runningExecutable().value_or(std::filesystem::path()))
{}

ClientPlatform PlatformServices::clientPlatform()
{
    return ClientPlatform{
        *desktop,
        notifications,
        loop,
        background,
        scripting,
        http,
        Vault::Platform{store, files, crypto, std::string(build::appId)},
        std::string(build::appId),
        std::string(build::apiBase),
    };
}

} // namespace brelo
