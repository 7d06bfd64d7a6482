/*
 * Reads and writes the settings section of Cfg.ini. Each read value passes through a default or a
 * range check, so TSettings holds values the program can use even after hand edits. Each write
 * edits one TIniFile in memory and ends with a single UpdateFile, so keys reach the file only when
 * UpdateFile is called.
 */
#include "Unit_Ini.h"

#include "IniFile.h"

#include <Unit_Baselang.h>

#include <QDir>
#include <QStringList>

#include <utility>

namespace {

const QString Section = QLatin1String(SettingsSection);

int ValidZNum(int value) {
    // Zero, 4 and other values outside 1..3 become 1, both when read and when written.
    return value >= 1 && value <= 3 ? value : 1;
}

void PutLanguage(TIniFile &ini, bool chinese) {
    ini.WriteBool(Section, QStringLiteral("Language"), chinese);
}

// "left,top,width,height"; anything else, or a size that is not positive, is no rectangle.
QRect RectFromText(const QString &text) {
    const QStringList parts = text.split(u',');
    // "1,2,3" or "1,2,3,4,5" gives no rectangle.
    if (parts.size() != 4)
        return {};
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts.at(i).trimmed().toInt(&ok);
        if (!ok)
            return {};
    }
    const QRect r(v[0], v[1], v[2], v[3]);
    // isValid needs a positive width and height, so "0,0,0,10" gives an empty QRect, which means
    // no saved window.
    return r.isValid() ? r : QRect();
}

QString RectText(const QRect &r) {
    return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

QString SettingsFilePath(const QString &filesFolder) {
    return QDir(filesFolder).filePath(QLatin1String(SettingsFileName));
}

TSettings ReadSettings(const QString &path) {
    const TIniFile ini(path);
    TSettings s;
    // With no Language key, the system language decides.
    s.chinese = ini.ReadBool(Section, QStringLiteral("Language"), TLangList::SystemIsChinese());
    s.realTimeHelp = ini.ReadBool(Section, QStringLiteral("RealTimeHelp"), true);
    s.localCom = ini.ReadString(Section, QStringLiteral("LocalCom"), QStringLiteral("COM1"));
    s.zNum = ValidZNum(ini.ReadInteger(Section, QStringLiteral("ZNum"), 1));
    s.upgradeIP = ini.ReadString(Section, QStringLiteral("UpgradeIP"), QString());
    s.upgradeMAC = ini.ReadString(Section, QStringLiteral("UpgradeMAC"), QString());
    s.upgradeFileName = ini.ReadString(Section, QStringLiteral("UpgradeFileName"), QString());
    s.filePath = ini.ReadString(Section, QStringLiteral("FilePath"), QString());
    // A rate that is zero, negative or not a number leaves the comRate default of TSettings.
    if (const int rate = ini.ReadInteger(Section, QStringLiteral("ComBaudRate"), 0); rate > 0)
        s.comRate = rate;
    // The member's own initial value serves as the default, so a missing key changes nothing.
    s.cycleInterval = ini.ReadString(Section, QStringLiteral("CycleInterval"), s.cycleInterval);
    s.window = RectFromText(ini.ReadString(Section, QStringLiteral("Window"), QString()));
    s.windowMaximized = ini.ReadBool(Section, QStringLiteral("WindowMaximized"), false);
    s.logTimes = ini.ReadBool(Section, QStringLiteral("LogTimes"), false);
    bool ok = false;
    const double watch =
        ini.ReadString(Section, QStringLiteral("WatchInterval"), QString()).toDouble(&ok);
    // Read as text so that fractions work: "0.5" is kept, "0.1" and "7200" become 5.0.
    s.watchIntervalS = ok && watch >= 0.2 && watch <= 3600 ? watch : 5.0;
    s.mapRestore = ini.ReadBool(Section, QStringLiteral("MapRestore"), false);
    return s;
}

bool WriteSettings(const QString &path, const TSettings &values, QString *error) {
    TIniFile ini(path);
    PutLanguage(ini, values.chinese);
    ini.WriteBool(Section, QStringLiteral("RealTimeHelp"), values.realTimeHelp);
    ini.WriteString(Section, QStringLiteral("LocalCom"), values.localCom);
    ini.WriteInteger(Section, QStringLiteral("ZNum"), ValidZNum(values.zNum));
    ini.WriteString(Section, QStringLiteral("UserName"), values.userName);
    // Every copy of the key is removed at each save, so no stored password survives.
    ini.DeleteKey(Section, QStringLiteral("Password"));
    ini.WriteString(Section, QStringLiteral("UpgradeIP"), values.upgradeIP);
    ini.WriteString(Section, QStringLiteral("UpgradeMAC"), values.upgradeMAC);
    ini.WriteString(Section, QStringLiteral("UpgradeFileName"), values.upgradeFileName);
    ini.WriteString(Section, QStringLiteral("FilePath"), values.filePath);
    ini.WriteInteger(Section, QStringLiteral("ComBaudRate"), values.comRate);
    ini.WriteString(Section, QStringLiteral("CycleInterval"), values.cycleInterval);
    // The window's keys are written only when they say more than their defaults.
    if (values.window.isValid())
        ini.WriteString(Section, QStringLiteral("Window"), RectText(values.window));
    else
        ini.DeleteKey(Section, QStringLiteral("Window"));
    // A false flag is deleted rather than written as "0". A missing key reads as false anyway, so
    // the file holds only the flags that are set.
    for (const auto &[key, on] :
         {std::pair{QStringLiteral("WindowMaximized"), values.windowMaximized},
          std::pair{QStringLiteral("LogTimes"), values.logTimes},
          std::pair{QStringLiteral("MapRestore"), values.mapRestore}}) {
        if (on)
            ini.WriteBool(Section, key, true);
        else
            ini.DeleteKey(Section, key);
    }
    return ini.UpdateFile(error);
}

bool SaveLanguageSetting(const QString &path, bool chinese, QString *error) {
    TIniFile ini(path);
    // Only the language key changes; every other line of the file stays as it was.
    PutLanguage(ini, chinese);
    return ini.UpdateFile(error);
}
