#pragma once
// Where the program keeps the files it writes for itself: Cfg.ini (settings), Lang.txt (texts)
// and DataSelf.txt (the data debug command rows). One decision for all three.
//
// A copied, portable program keeps them beside itself, as long as that folder takes a new file.
// An installed one (its folder <prefix>/bin with our desktop entry in
// <prefix>/share/applications), or one in a folder the user cannot write (Program Files,
// /usr/bin), keeps them in the user's configuration folder for this program, created when
// needed. A folder named outright (N6_FILES_DIR: tests, unusual setups) overrides both.

#include <QString>

// The file name of the desktop entry that an installation puts in <prefix>/share/applications.
inline constexpr char DesktopEntryName[] = "n6config.desktop";

// The folder of Cfg.ini, Lang.txt and DataSelf.txt for this run (no trailing separator):
// `forced` when it is not empty (created when missing), else the choice below for this program.
QString ProgramFilesFolder(const QString &forced);

// The decision itself, for a given program folder and user configuration folder: the program
// folder when it is writable and not an installation's, else `userFolder` (created; when that
// fails too, still `userFolder`, and the writes there report their failure).
QString ChooseProgramFilesFolder(const QString &programFolder, const QString &userFolder);

// The user's configuration folder for this program (~/.config/n6config, %LOCALAPPDATA%\n6config),
// the same for every executable of the tool; not created here.
QString UserConfigFolder();

// True when a new file can be created in `folder` (tried, not guessed from attributes: Windows
// reports Program Files as writable and then refuses the file).
bool FolderTakesNewFiles(const QString &folder);
