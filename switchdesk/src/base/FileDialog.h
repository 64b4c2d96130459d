// The file chooser of the profile menu: owns a Qt file dialog (Qt's own, not
// the desktop's, so that it looks and behaves the same everywhere).
#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>

#include <memory>

class FileDialog {
public:
    FileDialog(QWidget* parent, const QString& caption, const QString& directory);
    // Closes the dialog and deletes it on the next pass of the event loop.
    ~FileDialog();
    FileDialog(const FileDialog&) = delete;
    FileDialog& operator=(const FileDialog&) = delete;

    int exec();
    bool close();
    void selectFile(const QString& fileName);
    QStringList selectedFiles() const;
    void setAcceptMode(QFileDialog::AcceptMode mode);
    void setDefaultSuffix(const QString& suffix);
    void setFileMode(QFileDialog::FileMode mode);
    void setNameFilter(const QString& filter);
    // The absolute path of the dialog's current folder.
    QString directoryPath() const;

    QFileDialog* dialog() const;

private:
    struct Holder;
    std::unique_ptr<Holder> m_holder;
};
