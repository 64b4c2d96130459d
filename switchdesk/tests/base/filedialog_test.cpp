#include "FileDialog.h"

#include <QApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

TEST(FileDialog, ForwardsToItsDialog)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FileDialog chooser(nullptr, QStringLiteral("Save Profile"), dir.path());
    QFileDialog* dialog = chooser.dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Save Profile"));
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(chooser.directoryPath(), QDir(dir.path()).absolutePath());

    chooser.setAcceptMode(QFileDialog::AcceptSave);
    chooser.setFileMode(QFileDialog::AnyFile);
    chooser.setDefaultSuffix(QStringLiteral("xml"));
    chooser.setNameFilter(QStringLiteral("Profiles (*.xml)"));
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::AnyFile);
    EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("xml"));
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("Profiles (*.xml)")});

    chooser.selectFile(QStringLiteral("show.xml"));
    QTimer::singleShot(0, dialog, &QDialog::accept);
    EXPECT_EQ(chooser.exec(), int(QDialog::Accepted));
    EXPECT_EQ(chooser.selectedFiles(), QStringList{QDir(dir.path()).absoluteFilePath(QStringLiteral("show.xml"))});
}

TEST(FileDialog, DestroyingItClosesTheOpenDialogAndDeletesItLater)
{
    auto chooser = std::make_unique<FileDialog>(nullptr, QStringLiteral("Open"), QDir::homePath());
    QPointer<QFileDialog> dialog = chooser->dialog();
    dialog->show();
    ASSERT_TRUE(dialog->isVisible());
    chooser.reset();
    ASSERT_FALSE(dialog.isNull()) << "deleted on the next event-loop pass, not at once";
    EXPECT_FALSE(dialog->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
}

TEST(FileDialog, SurvivesItsDialogDyingWithTheParent)
{
    auto parent = std::make_unique<QWidget>();
    FileDialog chooser(parent.get(), QStringLiteral("Open"), QDir::homePath());
    parent.reset();
    EXPECT_EQ(chooser.dialog(), nullptr);
    EXPECT_FALSE(chooser.close());
    EXPECT_TRUE(chooser.selectedFiles().isEmpty());
    EXPECT_EQ(chooser.exec(), int(QDialog::Rejected));
}
