#pragma once
// The gnome-keyring of scripts/test-env driven as a session would drive it: its default
// collection locked as the screen lock does, unlocked with the password as a login does
// (through gnome-keyring's own interface, which asks nobody), and GLib's default main
// context run while waiting for what the bus delivers. Each step answers what went wrong,
// or nothing.
#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace brelo::test {

// The password scripts/test-env gives the login collection.
inline constexpr std::string_view keyringPassword = "brelo-test";

namespace keyring {

inline GVariant* callService(GDBusConnection* bus, const char* interface, const char* method, GVariant* arguments,
                             const GVariantType* reply, GError** error)
{
    return g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", interface, method,
                                       arguments, reply, G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, error);
}

// Runs the step with the shared session bus and the default collection's path.
inline std::string withDefaultCollection(
    const std::function<GVariant*(GDBusConnection* bus, const gchar* collection, GError** error)>& step)
{
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    GVariant* alias = bus == nullptr ? nullptr
                                     : callService(bus, "org.freedesktop.Secret.Service", "ReadAlias",
                                                   g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"), &error);
    GVariant* done = nullptr;
    if (alias != nullptr) {
        const gchar* collection = nullptr;
        g_variant_get(alias, "(&o)", &collection);
        done = step(bus, collection, &error);
        g_variant_unref(alias);
    }
    if (done != nullptr) {
        g_variant_unref(done);
    }
    if (bus != nullptr) {
        g_object_unref(bus);
    }
    std::string failure = error != nullptr ? error->message : "";
    if (error != nullptr) {
        g_error_free(error);
    }
    return failure;
}

} // namespace keyring

inline std::string lockDefaultCollection()
{
    return keyring::withDefaultCollection([](GDBusConnection* bus, const gchar* collection, GError** error) {
        const gchar* objects[] = {collection};
        return keyring::callService(bus, "org.freedesktop.Secret.Service", "Lock",
                                    g_variant_new("(@ao)", g_variant_new_objv(objects, 1)), nullptr, error);
    });
}

inline std::string unlockDefaultCollection()
{
    return keyring::withDefaultCollection([](GDBusConnection* bus, const gchar* collection, GError** error) {
        // The session lives as long as this connection, the shared one, does.
        GVariant* session = keyring::callService(bus, "org.freedesktop.Secret.Service", "OpenSession",
                                                 g_variant_new("(sv)", "plain", g_variant_new_string("")),
                                                 G_VARIANT_TYPE("(vo)"), error);
        if (session == nullptr) {
            return static_cast<GVariant*>(nullptr);
        }
        const gchar* sessionPath = nullptr;
        g_variant_get(session, "(v&o)", nullptr, &sessionPath);
        GVariant* secret = g_variant_new(
            "(o@ay@ays)", sessionPath, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, keyringPassword.data(), keyringPassword.size(), 1),
            "text/plain");
        GVariant* done = keyring::callService(bus, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                                              "UnlockWithMasterPassword",
                                              g_variant_new("(o@(oayays))", collection, secret), nullptr, error);
        g_variant_unref(session);
        return done;
    });
}

// Runs GLib's default main context until the condition holds or the limit passes.
inline bool runGlibUntil(const std::function<bool()>& condition,
                         std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        if (!g_main_context_iteration(nullptr, FALSE)) {
            g_usleep(5'000);
        }
    }
    return true;
}

} // namespace brelo::test
