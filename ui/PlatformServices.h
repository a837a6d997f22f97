#pragma once
// Every platform implementation the application runs on, built in one place. Construct it
// on the main thread after the Qt application object; members go in an order where each
// one outlives those that use it (the loop outlives the background threads and the HTTP
// worker that post to it, the notifications the desktop that reads their session, the
// scripting the background threads that ask it for permission).
#include "main/client/ClientPlatform.h"
#include "platform/linux/AtspiScripting.h"
#include "platform/linux/CurlHttp.h"
#include "platform/linux/GioAccessibilityBus.h"
#include "platform/linux/LibsecretStore.h"
#include "platform/linux/LinuxDesktop.h"
#include "platform/linux/LinuxNotifications.h"
#include "platform/linux/OpenSslCrypto.h"
#include "platform/linux/PosixFiles.h"
#include "platform/linux/QtClipboard.h"
#include "platform/linux/QtMainLoop.h"
#include "platform/linux/QuitOnSignals.h"
#include "platform/linux/ThreadBackground.h"
#include "platform/linux/XdgAutostart.h"

namespace brelo {

class PlatformServices {
public:
    PlatformServices();
    PlatformServices(const PlatformServices&) = delete;
    PlatformServices& operator=(const PlatformServices&) = delete;

    ClientPlatform clientPlatform();

    QtMainLoop loop;
    LinuxNotifications notifications;
    QuitOnSignals quitOnSignals;
    // The backend of the desktop this session runs (platform/linux/DesktopChoice).
    std::unique_ptr<LinuxDesktop> desktop;
    AtspiScripting scripting;
    CurlHttp http;
    LibsecretStore store;
    PosixFiles files;
    OpenSslCrypto crypto;
    XdgAutostart loginItems;
    QtClipboard clipboard;
    // Last, so that it is destroyed first: destroying it waits for the work still running,
    // which uses the members above.
    ThreadBackground background;
};

} // namespace brelo
