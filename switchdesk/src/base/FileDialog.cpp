// The program's file dialog: always Qt's own dialog (the same on every
// desktop), held through a guarded pointer so it may die with its parent.
#include "FileDialog.h"

#include <QPointer>

// The dialog may also be deleted with its parent widget; the guarded pointer
// then reads null and every call does nothing.
struct FileDialog::Holder {
    QPointer<QFileDialog> dialog;
};

FileDialog::FileDialog(QWidget* parent, const QString& caption, const QString& directory)
    : m_holder(new Holder)
{
    m_holder->dialog = new QFileDialog(parent, caption, directory, QString());
    m_holder->dialog->setOption(QFileDialog::DontUseNativeDialog, true);
}

FileDialog::~FileDialog()
{
    if (QFileDialog* dialog = m_holder->dialog) {
        dialog->close();
        dialog->deleteLater();
    }
}

int FileDialog::exec() { return m_holder->dialog ? m_holder->dialog->exec() : QDialog::Rejected; }

bool FileDialog::close() { return m_holder->dialog ? m_holder->dialog->close() : false; }

void FileDialog::selectFile(const QString& fileName)
{
    if (m_holder->dialog)
        m_holder->dialog->selectFile(fileName);
}

QStringList FileDialog::selectedFiles() const
{
    return m_holder->dialog ? m_holder->dialog->selectedFiles() : QStringList();
}

void FileDialog::setAcceptMode(QFileDialog::AcceptMode mode)
{
    if (m_holder->dialog)
        m_holder->dialog->setAcceptMode(mode);
}

void FileDialog::setDefaultSuffix(const QString& suffix)
{
    if (m_holder->dialog)
        m_holder->dialog->setDefaultSuffix(suffix);
}

void FileDialog::setFileMode(QFileDialog::FileMode mode)
{
    if (m_holder->dialog)
        m_holder->dialog->setFileMode(mode);
}

void FileDialog::setNameFilter(const QString& filter)
{
    if (m_holder->dialog)
        m_holder->dialog->setNameFilter(filter);
}

QString FileDialog::directoryPath() const
{
    return m_holder->dialog ? m_holder->dialog->directory().absolutePath() : QString();
}

QFileDialog* FileDialog::dialog() const { return m_holder->dialog; }
