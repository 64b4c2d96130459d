// The yardstick for Switchdesk's start-up: the smallest Qt Widgets program
// that maps a titled top-level window. The start-up benchmark times it the
// same way it times Switchdesk, so the two figures share every cost that is
// not ours (process start, Qt's own initialisation, the X round trips).
// Like Switchdesk it draws its widgets in raster buffers only: left to
// itself Qt would load the display's OpenGL driver for the first window, a
// cost Switchdesk does not pay, and the comparison would flatter us.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Trivial Qt window"));
    window.resize(640, 480);
    window.show();
    return app.exec();
}
