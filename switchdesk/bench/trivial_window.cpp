// The yardstick for Switchdesk's start-up: the smallest Qt Widgets program
// that maps a titled top-level window. The start-up benchmark times it the
// same way it times Switchdesk, so the two figures share every cost that is
// not ours (process start, Qt's own initialisation, the X round trips).
// Like Switchdesk it draws its widgets in raster buffers only: left to
// itself Qt would load the display's OpenGL driver for the first window, a
// cost Switchdesk does not pay, and the comparison would flatter us.
// "--size WxH" gives it another size (Switchdesk's own, for the start-up
// benchmark's informational row).
#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    QApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Trivial Qt window"));
    QSize size(640, 480);
    // Read only when given (QApplication leaves the arguments it does not
    // know), so the yardstick itself does no more work than before.
    int width = 0;
    int height = 0;
    if (argc == 3 && std::strcmp(argv[1], "--size") == 0 && std::sscanf(argv[2], "%dx%d", &width, &height) == 2 &&
        width > 0 && height > 0)
        size = QSize(width, height);
    window.resize(size);
    window.show();
    return app.exec();
}
