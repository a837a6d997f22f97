// A native Wayland window for the GNOME desktop tests, in a process of its own. The
// arguments set what a real application sets before its windows are mapped:
//   --app-id ID   the application id of its windows (the desktop entry it names)
//   --title TEXT  their title
//   --windows N   how many such windows
// Once every window has been shown, prints "shown", then runs until its standard input
// closes.
#include <QtCore/QSocketNotifier>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QRasterWindow>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

class Window : public QRasterWindow {
public:
    explicit Window(std::function<void()> exposed) : m_exposed(std::move(exposed)) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(), size()), QColor(40, 120, 160)); }
    void exposeEvent(QExposeEvent* event) override
    {
        QRasterWindow::exposeEvent(event);
        if (isExposed() && m_exposed) {
            std::exchange(m_exposed, nullptr)();
        }
    }

private:
    std::function<void()> m_exposed;
};

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    QString title = QStringLiteral("Wayland test window");
    int count = 1;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QLatin1String("--app-id")) {
            QGuiApplication::setDesktopFileName(arguments[i + 1]);
        } else if (arguments[i] == QLatin1String("--title")) {
            title = arguments[i + 1];
        } else if (arguments[i] == QLatin1String("--windows")) {
            count = arguments[i + 1].toInt();
        }
    }

    int waiting = count;
    std::vector<std::unique_ptr<Window>> windows;
    for (int i = 0; i < count; ++i) {
        windows.push_back(std::make_unique<Window>([&waiting] {
            if (--waiting == 0) {
                std::puts("shown");
                std::fflush(stdout);
            }
        }));
        windows.back()->setTitle(title);
        windows.back()->resize(320, 200);
        windows.back()->show();
    }

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&input] {
        char byte = 0;
        if (::read(STDIN_FILENO, &byte, 1) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    return QGuiApplication::exec();
}
