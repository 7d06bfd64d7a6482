/*
 * Picks the folder for the program's own files: a forced folder wins, else the program's folder
 * when it is no installation and a file can really be created there, else the user configuration
 * folder.
 */
#include "ProgramFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace {

constexpr char FolderName[] = "n6config";

// An installation puts the programs in <prefix>/bin and the desktop entry beside the icons.
bool IsInstalledLayout(const QString &programFolder) {
    const QDir dir(programFolder);
    // The path is relative to the program folder, so /usr/bin looks for
    // /usr/share/applications/n6config.desktop.
    return QFileInfo::exists(
        dir.filePath(QStringLiteral("../share/applications/") + QLatin1String(DesktopEntryName)));
}

} // namespace

bool FolderTakesNewFiles(const QString &folder) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral("n6probe-XXXXXX.tmp")));
    // Creating a real file decides, not attributes; the XXXXXX pattern gives each probe a unique
    // name.
    return probe.open(); // removed again when `probe` goes
}

QString UserConfigFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QLatin1String(FolderName));
}

QString ChooseProgramFilesFolder(const QString &programFolder, const QString &userFolder) {
    if (!IsInstalledLayout(programFolder) && FolderTakesNewFiles(programFolder))
        return QDir::cleanPath(programFolder);
    // A failing mkpath is ignored; the folder is returned anyway.
    QDir().mkpath(userFolder);
    return QDir::cleanPath(userFolder);
}

QString ProgramFilesFolder(const QString &forced) {
    if (!forced.isEmpty()) {
        QDir().mkpath(forced);
        return QDir::cleanPath(forced);
    }
    return ChooseProgramFilesFolder(QCoreApplication::applicationDirPath(), UserConfigFolder());
}
