#pragma once
// The settings file Cfg.ini: the user's choices kept between runs, in section "System".
//
// Read once when the main window is created (ReadSettings), the language written at once on
// every change (SaveLanguageSetting), everything written when the main window closes
// (WriteSettings). The file lives in ProgramFilesFolder() (SettingsFilePath). Reads never fail:
// a missing file, section or key, or a value that is no number, gives the default.
//
// Keys, in the order they are written:
//   Language         bool   default: the system language is Chinese   true = Chinese texts
//   RealTimeHelp     bool   default: true                              field hints shown
//   LocalCom         text   default: COM1                              serial port choice
//   ZNum             int    default: 1                                 serial model 1..3
//   UserName         text   written only, never read                   device user name in use
//   UpgradeIP        text   default: empty                             upgrade window's target IP
//   UpgradeMAC       text   default: empty                             ... target MAC
//   UpgradeFileName  text   default: empty                             ... firmware file
//   FilePath         text   default: empty                             data debug command list
//   ComBaudRate      int    default: 9600 (also for one not above 0)   serial tab's link rate
//   CycleInterval    text   default: 1000                              data debug cycle, ms
//   Window           text   default: none    "left,top,width,height" of the main window (normal)
//   WindowMaximized  bool   default: false                             main window maximised
//   LogTimes         bool   default: false                             time before each log line
//   MapRestore       bool   default: false       mappings (section Mappings) started again
// (these four only when they differ from their defaults)
//   WatchInterval    text   default: 5 (0.2 to 3600)   seconds between the searches of Watch;
//                                                      read only, kept as the user wrote it
// The device password is never written (a plain-text credential no run reads back), and a
// Password key an older file holds is removed at the next write.

#include <QRect>
#include <QString>

inline constexpr char SettingsFileName[] = "Cfg.ini";
inline constexpr char SettingsSection[] = "System";

struct TSettings {
    bool chinese = false; // ReadSettings: the system's language when the key says nothing
    bool realTimeHelp = true;
    QString localCom = QStringLiteral("COM1");
    // The serial model 1, 2 or 3. Read: any other value is 1. Written: 1, 2 or 3, anything
    // else as 1 (no model button checked).
    int zNum = 1;
    // Written only: ReadSettings leaves it empty (every run starts with the default
    // credentials).
    QString userName;
    QString upgradeIP;
    QString upgradeMAC;
    QString upgradeFileName;
    QString filePath;
    int comRate = 9600;
    QString cycleInterval = QStringLiteral("1000");
    QRect window; // not valid when the file holds none
    bool windowMaximized = false;
    bool logTimes = false;
    double watchIntervalS = 5.0;
    bool mapRestore = false;
};

// <filesFolder>/Cfg.ini (filesFolder: the program's files folder, ProgramFilesFolder).
QString SettingsFilePath(const QString &filesFolder);

// The settings in the file at `path`, each missing or unusable value as its default.
TSettings ReadSettings(const QString &path);

// Writes every key of `values` (in the order above) and removes a Password key. On failure
// nothing is written and `error` holds "Unable to write to <file>"; the caller shows it and
// goes on closing.
bool WriteSettings(const QString &path, const TSettings &values, QString *error = nullptr);

// Writes "Language" alone (1 = Chinese), at once. Failure as WriteSettings.
bool SaveLanguageSetting(const QString &path, bool chinese, QString *error = nullptr);
