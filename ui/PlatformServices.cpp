#include "ui/PlatformServices.h"

#include "BuildConfig.h"

#include "platform/linux/DesktopChoice.h"

#include <QtDBus/QDBusConnection>

namespace brelo {

PlatformServices::PlatformServices()
    : notifications(QDBusConnection::systemBus(), QDBusConnection::sessionBus()),
      desktop(openDesktop(sessionFacts(QDBusConnection::sessionBus()), QDBusConnection::sessionBus(),
                          [this] { return notifications.sessionDictionary(); })),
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
