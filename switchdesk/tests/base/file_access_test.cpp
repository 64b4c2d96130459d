#include "FileAccess.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

// What the user is told for each kind of path: the system's reason when it
// cannot be read, nothing when it can.
TEST(FileAccess, ReadProblemsCarryTheSystemsReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString picture = dir.filePath(QStringLiteral("logo.png"));
    QFile file(picture);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    const QString missing = dir.filePath(QStringLiteral("gone.png"));
    const QString dangling = dir.filePath(QStringLiteral("link.png"));
    ASSERT_EQ(::symlink(QFile::encodeName(missing).constData(), QFile::encodeName(dangling).constData()), 0);
    const QString notAFolder = picture + QStringLiteral("/inside.png");
    const QString pipe = dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

    struct Case {
        QString path;
        QString expected;
    };
    const Case cases[] = {
        {picture, QString()},
        {dir.path(), QString()},
        {pipe, QString()}, // answers at once, without a writer
        {missing, QStringLiteral("Could not read \u201c%1\u201d: No such file or directory.").arg(missing)},
        {dangling, QStringLiteral("Could not read \u201c%1\u201d: No such file or directory.").arg(dangling)},
        {notAFolder, QStringLiteral("Could not read \u201c%1\u201d: Not a directory.").arg(notAFolder)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fileReadProblem(c.path), c.expected) << c.path.toStdString();

    EXPECT_EQ(
        firstReadProblem({QUrl::fromLocalFile(picture), QUrl::fromLocalFile(missing), QUrl::fromLocalFile(dangling)}),
        fileReadProblem(missing));
    EXPECT_EQ(firstReadProblem({QUrl::fromLocalFile(picture)}), QString());
}

// The Qt form cuts by UTF-8 bytes, not by characters: 100 CJK characters
// are 300 bytes.
TEST(FileAccess, FittedNamesCountBytes)
{
    const QString han = QString(100, QChar(0x6F22));
    const QString fitted = fitFileName(han, QStringLiteral(" 2026-12-16 10-00-00.xml"));
    EXPECT_LE(fitted.toUtf8().size(), 255);
    EXPECT_EQ(fitted, QString(77, QChar(0x6F22)) + QStringLiteral(" 2026-12-16 10-00-00.xml"));
    EXPECT_EQ(fitFileName(QStringLiteral("Logo"), QStringLiteral(".png")), QStringLiteral("Logo.png"));
}
