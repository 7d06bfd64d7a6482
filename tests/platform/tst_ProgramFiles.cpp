// Where the program's files live: beside a portable program whose folder takes files, else in
// the user's folder (an installed program, a folder the user cannot write, a missing folder);
// a folder named outright (N6_FILES_DIR) overrides both.
#include "ProgramFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

// Each case builds its folders inside m_root and checks the choice between the program's folder
// and the user's.
class TstProgramFiles : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    // Cleaned so that At(".") is the root itself and paths compare equal to the chosen folder.
    QString At(const QString &rel) const { return QDir::cleanPath(m_root.filePath(rel)); }

private slots:
    void chooses_data() {
        QTest::addColumn<QString>("layout"); // how the program's folder is made
        QTest::addColumn<bool>("besideProgram");
        QTest::newRow("portable copy in a writable folder") << "portable" << true;
        QTest::newRow("installed into a prefix (writable or not)") << "installed" << false;
        QTest::newRow("folder gone") << "missing" << false;
        QTest::newRow("folder the user cannot write") << "readonly" << false;
    }
    void chooses() {
        QFETCH(QString, layout);
        QFETCH(bool, besideProgram);
        const QString base = At(layout);
        // The program lives in base/bin; the "missing" row leaves it uncreated.
        QString program = base + QStringLiteral("/bin");
        if (layout != QLatin1String("missing"))
            QVERIFY(QDir().mkpath(program));
        if (layout == QLatin1String("installed")) {
            // An empty desktop entry under base/share beside bin makes the folder look installed;
            // opening it for writing creates the file.
            QVERIFY(QDir().mkpath(base + QStringLiteral("/share/applications")));
            QFile entry(base + QStringLiteral("/share/applications/") + DesktopEntryName);
            QVERIFY(entry.open(QIODevice::WriteOnly));
        }
        if (layout == QLatin1String("readonly")) {
#ifdef Q_OS_UNIX
            if (geteuid() == 0)
                QSKIP("root writes every folder");
#endif
            // Read and execute only, so creating a file there fails for the owner.
            QVERIFY(QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        // A separate, not yet existing user folder per row, which the choice has to create.
        const QString user = At(layout + QStringLiteral("-user/n6config"));

        const QString chosen = ChooseProgramFilesFolder(program, user);
        QCOMPARE(chosen, besideProgram ? program : user);
        QVERIFY(QFileInfo(chosen).isDir()); // the user's folder is created
        // Nothing is left behind by the probe.
        if (QFileInfo(program).isDir())
            QCOMPARE(QDir(program).entryList(QDir::Files | QDir::Hidden).size(), 0);
        // Write permission is given back so the temporary tree can be removed.
        QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
    }

    void takesNewFiles_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("takes");
        QTest::newRow("a folder") << "." << true;
        QTest::newRow("a file, not a folder") << "plain" << false;
        QTest::newRow("missing") << "none/sub" << false;
        QTest::newRow("no name") << "" << false;
    }
    void takesNewFiles() {
        QFETCH(QString, folder);
        QFETCH(bool, takes);
        // Recreated for every row so the "a file, not a folder" row finds it.
        QFile plain(At("plain"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        // An empty row passes a null string rather than the root.
        QCOMPARE(FolderTakesNewFiles(folder.isEmpty() ? QString() : At(folder)), takes);
    }

    void aNamedFolderWins() {
        const QString forced = At("forced/deeper");
        // The named folder is returned as given and made along with its missing parent.
        QCOMPARE(ProgramFilesFolder(forced), forced);
        QVERIFY(QFileInfo(forced).isDir());
    }

    void theUserFolderIsNamedForTheProgram() {
        QVERIFY(UserConfigFolder().endsWith(QStringLiteral("/n6config")));
        // This test's own folder (no installation) when it takes files, else the user's.
        const QString chosen = ProgramFilesFolder(QString());
        const QString own = QDir::cleanPath(QCoreApplication::applicationDirPath());
        QCOMPARE(chosen, FolderTakesNewFiles(own) ? own : QDir::cleanPath(UserConfigFolder()));
    }
};

QTEST_GUILESS_MAIN(TstProgramFiles)
#include "tst_ProgramFiles.moc"
