#include "SwitcherWindow.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    SwitcherWindow window;
    window.show();
    return app.exec();
}
