// The yardstick for Switchdesk's start-up: the smallest Qt Widgets program
// that maps a titled top-level window. The start-up benchmark times it the
// same way it times Switchdesk, so the two figures share every cost that is
// not ours (process start, Qt's own initialisation, the X round trips).
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Trivial Qt window"));
    window.resize(640, 480);
    window.show();
    return app.exec();
}
