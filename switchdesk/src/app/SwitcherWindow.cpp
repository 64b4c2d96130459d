#include "SwitcherWindow.h"

#include <QLabel>

SwitcherWindow::SwitcherWindow(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Not Connected"));
    auto* body = new QLabel(QStringLiteral("No Device Connected."), this);
    body->setAlignment(Qt::AlignCenter);
    setCentralWidget(body);
    resize(1280, 800);
}
