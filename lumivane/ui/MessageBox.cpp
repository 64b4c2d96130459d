// Message boxes through QMessageBox, or through the tests' hook.
#include "MessageBox.h"

#include <QMessageBox>

std::function<int(const std::string&, const std::string&, BoxButtons)> gMessageBoxHook;

int messageBox(QWidget* owner, const std::string& text, const std::string& caption, BoxButtons buttons)
{
    if (gMessageBoxHook)
        return gMessageBoxHook(text, caption, buttons);
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::NoButton, owner);
    // The texts quote profile and file names: a name that looks like markup
    // reads as typed.
    box.setTextFormat(Qt::PlainText);
    switch (buttons) {
    case BoxButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case BoxButtons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case BoxButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Ok: return kBoxOk;
    case QMessageBox::Yes: return kBoxYes;
    case QMessageBox::No: return kBoxNo;
    default: return kBoxCancel;
    }
}
