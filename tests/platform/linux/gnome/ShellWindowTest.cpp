// The extension's descriptions of windows, read strictly, and the extension that suits a
// shell's version.
#include "platform/linux/gnome/ShellWindow.h"
#include "platform/linux/gnome/GnomeShell.h"

#include <gtest/gtest.h>

namespace brelo {
namespace {

QVariantMap description()
{
    return {{"id", QVariant::fromValue<qulonglong>(4'000'000'123ULL)},
            {"pid", 321},
            {"wayland", true},
            {"app", QStringLiteral("org.gnome.Calculator.desktop")},
            {"wmClass", QStringLiteral("org.gnome.Calculator")},
            {"wmInstance", QString()},
            {"gtkApplicationId", QStringLiteral("org.gnome.Calculator")},
            {"sandboxedAppId", QString()},
            {"taskbar", true},
            {"minimized", false}};
}

TEST(ShellWindow, aCompleteDescriptionNamesTheWindow)
{
    const auto window = shellWindowFrom(description());
    ASSERT_TRUE(window);
    EXPECT_EQ(window->id, 4'000'000'123ULL);
    EXPECT_EQ(window->pid, 321);
    EXPECT_TRUE(window->wayland);
    EXPECT_EQ(window->app, "org.gnome.Calculator.desktop");
    EXPECT_EQ(window->gtkApplicationId, "org.gnome.Calculator");
    EXPECT_TRUE(window->taskbar);
    EXPECT_FALSE(window->minimized);
}

TEST(ShellWindow, anEmptyOrDamagedDescriptionNamesNoWindow)
{
    EXPECT_FALSE(shellWindowFrom({})) << "no window has the focus";
    const struct {
        const char* what;
        const char* key;
        QVariant value;
    } damaged[] = {
        {"an id of another type", "id", QVariant(12)},
        {"a process id given as text", "pid", QVariant(QStringLiteral("321"))},
        {"a flag given as a number", "minimized", QVariant(0)},
        {"an application given as a number", "app", QVariant(7)},
        {"no application at all", "app", QVariant()},
    };
    for (const auto& d : damaged) {
        QVariantMap changed = description();
        if (d.value.isValid()) {
            changed.insert(QString::fromLatin1(d.key), d.value);
        } else {
            changed.remove(QString::fromLatin1(d.key));
        }
        EXPECT_FALSE(shellWindowFrom(changed)) << d.what;
    }
}

TEST(ShellWindow, eachShellGetsTheExtensionItCanLoad)
{
    const struct {
        const char* version;
        const char* uuid;
    } cases[] = {
        {"43.9", GnomeShell::scriptExtension}, {"44.2", GnomeShell::scriptExtension},
        {"45.0", GnomeShell::moduleExtension}, {"47.beta", GnomeShell::moduleExtension},
        {"", GnomeShell::moduleExtension},     {"unknown", GnomeShell::moduleExtension},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(GnomeShell::extensionFor(QString::fromLatin1(c.version)), c.uuid) << c.version;
    }
}

} // namespace
} // namespace brelo
