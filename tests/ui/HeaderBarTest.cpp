// The title bar the window draws itself: its face a shade off the window's background
// and its title readable on it, in a light, a dark and a barely readable palette, and
// after a switch at run time.
#include "ui/HeaderBar.h"
#include "ui/Style.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

namespace brelo::test {
namespace {

QPalette paletteOf(const QColor& window, const QColor& text)
{
    QPalette palette = QApplication::style()->standardPalette();
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::WindowText, text);
    }
    return palette;
}

class KeptPalette {
public:
    ~KeptPalette() { QApplication::setPalette(m_palette); }

private:
    QPalette m_palette = QApplication::palette();
};

// What the bar paints behind its title, and how its title reads on that.
struct Painted {
    QColor face;
    double titleContrast;
};

Painted painted(ui::HeaderBar& bar)
{
    const QImage image = bar.grab().toImage();
    const QColor face = image.pixelColor(2, 2);
    return {face, ui::contrast(bar.title()->palette().color(QPalette::WindowText), face)};
}

TEST(HeaderBar, ShowsTheWindowTitleOnAFaceOfItsOwnReadableInEachPalette)
{
    const KeptPalette kept;
    const struct {
        const char* name;
        QPalette palette;
    } cases[] = {
        {"light", paletteOf(QColor(250, 250, 250), QColor(30, 30, 30))},
        {"dark", paletteOf(QColor(43, 43, 43), QColor(230, 230, 230))},
        // 4.5:1 on the window, less on a face darker than it.
        {"barely readable", paletteOf(Qt::white, QColor(118, 118, 118))},
    };
    for (const auto& c : cases) {
        QApplication::setPalette(c.palette);
        QWidget window;
        window.setWindowTitle(QStringLiteral("Brelo · 家庭共享"));
        ui::HeaderBar bar(&window);
        bar.resize(500, bar.minimumHeight());
        const Painted seen = painted(bar);
        EXPECT_NE(seen.face, c.palette.color(QPalette::Window)) << c.name << ": a bar apart from the content";
        EXPECT_LT(ui::contrast(seen.face, c.palette.color(QPalette::Window)), 1.5) << c.name << ": a shade, no more";
        EXPECT_GE(seen.titleContrast, ui::textContrast) << c.name;
        EXPECT_EQ(bar.title()->text().toStdString(), "Brelo · 家庭共享") << c.name;
    }
}

TEST(HeaderBar, FollowsThePaletteAndTheTitleWhenTheyChange)
{
    const KeptPalette kept;
    QApplication::setPalette(paletteOf(QColor(250, 250, 250), QColor(30, 30, 30)));
    QWidget window;
    window.setWindowTitle(QStringLiteral("Brelo"));
    ui::HeaderBar bar(&window);
    bar.resize(500, bar.minimumHeight());
    // Qt hands a new application palette to the windows on screen.
    window.show();
    const QColor light = painted(bar).face;

    const QPalette darkPalette = paletteOf(QColor(43, 43, 43), QColor(230, 230, 230));
    QApplication::setPalette(darkPalette);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return bar.palette().color(QPalette::Window) == darkPalette.color(QPalette::Window);
    })) << "the new palette never reached the window";
    window.setWindowTitle(QStringLiteral("Brelo · 家庭共享"));
    const Painted dark = painted(bar);
    EXPECT_LT(dark.face.lightness(), light.lightness());
    EXPECT_GE(dark.titleContrast, ui::textContrast);
    EXPECT_EQ(bar.title()->text().toStdString(), "Brelo · 家庭共享");
}

} // namespace
} // namespace brelo::test
