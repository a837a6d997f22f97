#pragma once
// The gnome-keyring of scripts/test-env driven as a session would drive it: its default
// collection locked as the screen lock does, unlocked with the password as a login does
// (through gnome-keyring's own interface, which asks nobody), and GLib's default main
// context run while waiting for what the bus delivers.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <chrono>
#include <functional>
#include <string_view>

namespace brelo::test {

// The password scripts/test-env gives the login collection.
inline constexpr std::string_view keyringPassword = "brelo-test";

inline void lockDefaultCollection()
{
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_NE(service, nullptr);
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_NE(collection, nullptr);
    GList* objects = g_list_append(nullptr, collection);
    const gint locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
    g_list_free(objects);
    EXPECT_EQ(locked, 1);
    g_object_unref(collection);
    g_object_unref(service);
    if (error != nullptr) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
    }
}

inline void unlockDefaultCollection()
{
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    ASSERT_NE(bus, nullptr);
    const auto call = [&](const char* interface, const char* method, GVariant* arguments, const GVariantType* reply) {
        return g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", interface,
                                           method, arguments, reply, G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, &error);
    };
    GVariant* alias =
        call("org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"));
    // The session lives as long as this connection, the shared one, does.
    GVariant* session = alias == nullptr
                            ? nullptr
                            : call("org.freedesktop.Secret.Service", "OpenSession",
                                   g_variant_new("(sv)", "plain", g_variant_new_string("")), G_VARIANT_TYPE("(vo)"));
    if (session != nullptr) {
        const gchar* collection = nullptr;
        g_variant_get(alias, "(&o)", &collection);
        const gchar* sessionPath = nullptr;
        g_variant_get(session, "(v&o)", nullptr, &sessionPath);
        GVariant* secret = g_variant_new(
            "(o@ay@ays)", sessionPath, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, keyringPassword.data(), keyringPassword.size(), 1),
            "text/plain");
        GVariant* done = call("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
                              g_variant_new("(o@(oayays))", collection, secret), nullptr);
        if (done != nullptr) {
            g_variant_unref(done);
        }
        g_variant_unref(session);
    }
    if (alias != nullptr) {
        g_variant_unref(alias);
    }
    g_object_unref(bus);
    if (error != nullptr) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
    }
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
