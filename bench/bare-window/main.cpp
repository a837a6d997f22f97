// The floor Brelo's memory is measured against: a Qt Widgets window with a few Chinese
// texts and a tray item with a menu, and nothing else.
#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Brelo · 家庭共享"));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("已同步 · 12:00:00")));
    layout->addWidget(new QLabel(QStringLiteral("可取消任一选项。关闭窗口后仍会共享，托盘图标可随时暂停或退出。")));
    layout->addWidget(new QPushButton(QStringLiteral("退出")));
    window.resize(500, 300);
    window.show();

    QSystemTrayIcon tray(QIcon(QStringLiteral(":/brelo.svg")));
    QMenu menu;
    menu.addAction(QStringLiteral("查看家庭共享"));
    menu.addAction(QStringLiteral("退出 Brelo"), &application, &QApplication::quit);
    tray.setContextMenu(&menu);
    tray.show();
    return QApplication::exec();
}
