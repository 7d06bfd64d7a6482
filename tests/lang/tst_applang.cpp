// The program's text list: first start writes Lang.txt from the built-in table, later starts
// read it, and every text that the windows quote comes out in both languages.

#include "ExpectedKeys.h"
#include "GbkText.h"
#include "Unit_AppLang.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Turns a UTF-8 literal into a QString, so the Chinese texts in this source compare as text.
QString U(const char *utf8) {
    return QString::fromUtf8(utf8);
}

// A built-in text as it reads back from the language file: both "\r\n" and "///" turn into LF.
QString AsReadBack(QString text) {
    // "\r\n" is replaced before "///". For example, "a///b\r\nc" becomes "a\nb\nc".
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
        .replace(QStringLiteral("///"), QStringLiteral("\n"));
}

// Returns an empty array when the file cannot be opened, so the comparisons that follow fail
// instead of reading nothing silently.
QByteArray ReadAll(const QString &fileName) {
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TstAppLang : public QObject {
    Q_OBJECT

private:
    // Every test shares this directory; initTestCase writes Lang.txt into it on the first start.
    QTemporaryDir m_dir; // holds the Lang.txt of a first start
    QString LangFile() const { return m_dir.filePath(LangFileName); }

    // Fills a new list from the built-in table, so the result does not depend on what is on disk.
    static QList<TLangRow> Builtin() {
        TLangList list;
        FillBuiltinTexts(list);
        return list.TableRows();
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // An empty string means success; on failure InitLanguage returns an error text, as the
        // unwritable-directory test shows. On an empty directory this call writes Lang.txt.
        QCOMPARE(InitLanguage(m_dir.path()), QString());
    }
    // Every test starts from the program's state after start-up: texts loaded, English.
    void cleanup() {
        // Reloads after every test. This undoes FreeLanguage and an edited or removed file, and
        // rewrites Lang.txt if a test deleted it.
        QCOMPARE(InitLanguage(m_dir.path()), QString());
        SetLangChinese(false);
    }
    void cleanupTestCase() { FreeLanguage(); }

    void tableOrderMatchesKeyList() {
        QStringList expected;
        for (const char *key : ExpectedKeyOrder)
            expected << QString::fromLatin1(key);
        // The old key list has 249 entries. The added keys must follow it in exactly this order.
        QCOMPARE(expected.size(), 249);
        for (const char *key : ExpectedAddedKeys)
            expected << QString::fromLatin1(key);
        QStringList keys;
        for (const TLangRow &row : Builtin())
            keys << row.key;
        QCOMPARE(keys, expected);
    }

    // Misspellings once in the English texts: none comes back.
    void englishSpelling_data() {
        QTest::addColumn<QString>("wrong");
        // Each misspelling is its own row and is searched for without regard to case. "UDP mod" is
        // tried with a space, comma and full stop after it, so the correct "UDP mode" does not
        // match.
        for (const char *word : {"sorce", "remeber", "getway", "bandrate", "Cycle internal",
                                 "UDP mod ", "UDP mod,", "UDP mod.", ",f the", "Httpd Chose"})
            QTest::newRow(word) << QString::fromLatin1(word);
    }
    void englishSpelling() {
        QFETCH(QString, wrong);
        for (const TLangRow &row : Builtin())
            QVERIFY2(!row.english.contains(wrong, Qt::CaseInsensitive),
                     qPrintable(row.key + ": " + row.english));
    }

    // A text that names a time unit names the same one in both languages (a field is in
    // seconds or in milliseconds, never one in Chinese and the other in English).
    void unitsAgree() {
        // Matches "(ms)" or "millisecond", which covers "milliseconds" too.
        static const QRegularExpression englishMs(QStringLiteral("\\(ms\\)|millisecond"));
        // \b keeps "milliseconds" from counting as seconds: no word boundary comes before its
        // "second".
        static const QRegularExpression englishS(QStringLiteral("\\(s\\)|\\bseconds?\\b"));
        for (const TLangRow &row : Builtin()) {
            const bool ms = row.english.contains(englishMs);
            const bool s = row.english.contains(englishS);
            const bool chineseMs =
                row.chinese.contains(U("毫秒")) || row.chinese.contains(QLatin1String("(ms)"));
            // 毫秒 contains 秒, so it is removed first. For example, "轮询时间(毫秒)" counts as
            // milliseconds only.
            const bool chineseS = QString(row.chinese).remove(U("毫秒")).contains(U("秒"));
            QVERIFY2(ms == chineseMs && s == chineseS,
                     qPrintable(row.key + ": " + row.chinese + " | " + row.english));
        }
    }

    // The file format cannot carry "|" or lone line breaks, and GBK must hold every character.
    void builtinTextsFitTheFile() {
        for (const TLangRow &row : Builtin()) {
            for (const QString &text : {row.key, row.chinese, row.english}) {
                QVERIFY2(!text.contains(QLatin1Char('|')), qPrintable(row.key));
                // "\r\n" pairs are allowed. A bare LF or CR left after removing them would break a
                // line of the file.
                QVERIFY2(!QString(text).remove(QStringLiteral("\r\n")).contains(QLatin1Char('\n')),
                         qPrintable(row.key));
                QVERIFY2(!QString(text).remove(QStringLiteral("\r\n")).contains(QLatin1Char('\r')),
                         qPrintable(row.key));
                // Encoding to GBK and back must give the same text, or a character has no GBK
                // form.
                QVERIFY2(GbkToUnicode(UnicodeToGbk(text)) == text, qPrintable(row.key));
            }
        }
    }

    void firstStartWritesTheFile() {
        const QByteArray bytes = ReadAll(LangFile());
        QVERIFY(bytes.endsWith("\r\n"));
        // The text after the final "\r\n" is an empty piece, which removeLast drops.
        QList<QByteArray> lines = bytes.split('\n');
        lines.removeLast();                           // after the final line end
        QCOMPARE(lines.size(), 3 + Builtin().size()); // two comment lines and a blank one
        for (const QByteArray &line : lines)
            QVERIFY(line.endsWith('\r'));

        // GBK throughout: decoding and encoding again gives the same bytes.
        QCOMPARE(UnicodeToGbk(GbkToUnicode(bytes)), bytes);
        QVERIFY(GbkToUnicode(lines[0]).startsWith(U(";语言文件格式为: 名称|中文|英文")));
        QVERIFY(lines[1].startsWith(";Language file format: Name|Chinese|English"));
        // The third line holds a single space before its CR.
        QCOMPARE(lines[2], QByteArray(" \r"));

        const QList<TLangRow> table = Builtin();
        for (qsizetype i = 0; i < table.size(); ++i)
            QCOMPARE(GbkToUnicode(lines[3 + i].chopped(1)), FormatLangLine(table[i]));
    }

    void fileReadsBackToTheBuiltinTexts() {
        const QList<TLangRow> table = Builtin();
        const QList<TLangRow> file = LangList()->FileRows();
        // The blank line reads back as a row with an empty key, so the file has one row more than
        // the table.
        QCOMPARE(file.size(), 1 + table.size()); // the blank line is an (empty) entry
        QCOMPARE(file[0].key, QString());
        for (qsizetype i = 0; i < table.size(); ++i) {
            QCOMPARE(file[1 + i].key, table[i].key);
            QCOMPARE(file[1 + i].chinese, AsReadBack(table[i].chinese));
            QCOMPARE(file[1 + i].english, AsReadBack(table[i].english));
        }
    }

    void editedFileWinsAtNextStart() {
        QByteArray bytes = ReadAll(LangFile());
        // The old line's key is renamed so that the appended line is the only one under that key.
        // The result then does not depend on which duplicate would win.
        bytes.replace("lang_btn_ComSet|", "lang_btn_ComSet_old|");
        bytes.append("lang_btn_ComSet|" + UnicodeToGbk(U("存")) + "|Store\r\n");
        {
            QFile f(LangFile());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        QCOMPARE(InitLanguage(m_dir.path()), QString());
        QCOMPARE(LangText("lang_btn_ComSet"), "Store");
        SetLangChinese(true);
        QCOMPARE(LangText("lang_btn_ComSet"), U("存"));
        // Loading an existing file leaves its bytes untouched.
        QCOMPARE(ReadAll(LangFile()), bytes); // read, never rewritten
        // Once the file is removed, cleanup's InitLanguage writes it again from the table for the
        // tests that follow.
        QFile::remove(LangFile());            // the next start writes it afresh
    }

    void unwritableDirectoryStartsWithTheTable() {
        QTemporaryDir dir;
        // The directory does not exist, so Lang.txt can be neither read nor written. The error
        // names the file, and the built-in texts are used in both languages.
        const QString missing = dir.filePath("gone");
        const QString error = InitLanguage(missing);
        QVERIFY(!error.isEmpty());
        QVERIFY(error.contains(U("Lang.txt")));
        QCOMPARE(LangText("lang_Hint_ACK"), " ACK.");
        SetLangChinese(true);
        QCOMPARE(LangText("lang_Hint_ACK"), U(" 正确执行。"));
    }

    void languageSwitchAndLifetime() {
        QCOMPARE(LangChinese(), false);
        const QString before = LangText("lang_Hint_NoTarget");
        SetLangChinese(true);
        QCOMPARE(LangChinese(), true);
        const QString after = LangText("lang_Hint_NoTarget");
        QCOMPARE(before, " Please select the module in the search list.");
        QCOMPARE(after, U(" 请在搜索列表中选择模块。"));
        // A status text shown in English turns into the current language.
        QCOMPARE(LangText(before), after);

        FreeLanguage();
        QCOMPARE(LangList(), nullptr);
        // Without a list, a lookup returns the key as given.
        QCOMPARE(LangText("lang_Hint_ACK"), "lang_Hint_ACK");
        QCOMPARE(LangChinese(), false);
        SetLangChinese(true); // harmless without a list
    }

    // Texts that the windows and flows quote. An empty Chinese column means only the English
    // text is quoted there. Each goes through the freshly written and read Lang.txt.
    void quotedTexts_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        // The Chinese column defaults to empty, which quotedTexts treats as English only.
        auto row = [](const char *key, const char *english, const char *chinese = "") {
            QTest::newRow(key) << U(key) << U(english) << U(chinese);
        };
        // LAN flows and status lines
        row("lang_Hint_NoTarget", " Please select the module in the search list.",
            " 请在搜索列表中选择模块。");
        row("lang_Hint_VerIncompatible", "This program is only used for N6 Series",
            "本程序仅支持N6系列");
        row("lang_Hint_Sending", " Data has been sent", "数据已发送");
        row("lang_H_lv_Dev",
            "Click device can read the parameters, right-click Device list show more");
        row("lang_Hint_CheckErr", " Check Error: it should be: ");
        row("lang_Hint_ACK", " ACK.", " 正确执行。");
        row("lang_Hint_OtherErr", " Other Error.");
        row("lang_Hint_PswdErr", " UsrName or Password Error!");
        row("lang_Hint_UDPPortInUse", " Port In Use!");
        row("lang_Hint_ReceiveOther", " Receive unknown,length is: ");
        row("lang_ts_Read", "Read");
        row("lang_ts_OK", " OK ", "完成");
        row("lang_ts_Send", "send", "发送");
        // serial tab and serial frames
        row("lang_lbl_SelectCom", "Select serial port");
        row("lang_Hint_ComF5", "Click to refresh and show all serial port in the machine");
        row("lang_Lbl_Baudrate", "Baudrate");
        // Two keys that differ only in the case of "lbl" are both present and give the same text.
        row("lang_lbl_BaudRate", "Baudrate");
        row("lang_btn_ComRead", "Read Config");
        row("lang_H_btn_ComRead", "Read device param via COM, please connect CFG to GND");
        row("lang_ComIsOpen", "Serial is Open", "串口已打开");
        row("lang_ComIsNo", "Serial is Occupied", "串口不存在或被占用");
        row("lang_ComIsClose", "Serial is Close", "串口已关闭");
        row("lang_rztbsht_Net", "Operate Via LAN");
        row("lang_ts_CfgFree", "please leave CFG pin free", "CFG引脚需悬空");
        row("lang_rztbsht_Com", "Operate Via COM");
        row("lang_ts_CfgGnd", "please connect CFG to GND", "CFG引脚需接地");
        row("lang_Ts_ComSendFailure", "Serial Send Failure，please try again",
            "串口发送失败，请重试");
        row("lang_Ts_ComSetOk", "setup success", "设置成功");
        row("lang_DataHeadOrChkErr", "Packet Header error or check sum is not correct",
            "包头或校验错误");
        // main window, device list and export
        row("lang_Main_Title", "N6", "N6");
        row("lang_btn_ComSet", "Save Config");
        row("lang_InputBdTitle", "Diy Baud Rate", "自定义波特率");
        row("lang_PlsInputBd", "Please Input your Baud Rate :", "请输入波特率：");
        row("lang_BaudRate_Custom", "Custom", "自定义");
        row("lang_Lv_DevIP", "Device IP");
        row("lang_Lv_DevName", "Device Name");
        row("lang_Lv_MAC", "MAC");
        row("lang_Lv_Version", "Version");
        row("lang_Lv_Model", "Model", "型号");
        row("lang_DevFilter", "Filter: IP, name or MAC", "筛选：IP、名称或MAC");
        row("lang_Menu_ExpDev", "Export Devices", "导出设备列表");
        // firmware upgrade
        row("lang_Upgrade_Title", "Firmware Upgrade", "固件升级");
        row("lang_Upgrade_grpClnt", "Select Client", " 目标选择 ");
        row("lang_Upgrade_lblClientIP", "Client IP Address:");
        row("lang_Upgrade_lblClientMAC", "Client MAC Address:");
        row("lang_Upgrade_lblLocalIP", "Local IP Address:");
        row("lang_Upgrade_grpFileName", "Select .bin file");
        row("lang_Upgrade_btnProgram", "Program");
        row("lang_Upgrade_btnExit", "Exit");
        row("lang_Hint_UpNoClient", " Please Select Client first.");
        row("lang_Hint_UpNoFileName", " Please Select .bin file first.");
        row("lang_Hint_UpNoSamNetwork",
            "Please set the module and the computer on the same network "
            "segment, otherwise unable to upgrade.");
        row("lang_Hint_UpSearching", " Searching device...");
        row("lang_Hint_UpReady", " Find Device,Ready to upgrade...");
        row("lang_Hint_BinNotMatch", " Firmware does not match with hardware!");
        row("lang_Hint_UpSuccess", " Upgrade successful.please restore factory default.");
        row("lang_Hint_UpProgress", " Upgrade progress...");
        row("lang_Hint_UpTimeOut", " Upgrade time out!");
        row("lang_Hint_Upfailed", " Upgrade failed!", " 固件升级失败，请联系厂家！");
        // The built-in tables cannot hold a bare LF. This text's line break therefore has to come
        // from "\r\n" or "///" being read back as LF.
        row("lang_Upgrade_Hint",
            "Notes: Please disable firewall and antivirus software before \n           upgrade "
            "firmware!");
        // data debug window and command rows
        row("lang_FrameCmd_btnSend", "Send");
        row("lang_DataDebug_btnExplanation", "Right custom name", "右键自定义名称");
        row("lang_DataDebug_chkChooseAll", "Choose All");
        row("lang_DataDebug_btnClearAll", "Clear All");
        row("lang_DataDebug_btnImport", "Import Files");
        row("lang_DataDebug_btnExport", "Export Files");
        row("lang_DataDebug_lblDelay", "Delay(ms)");
        row("lang_Hint_FrameCmd_PopupTitle", "Please enter the instruction name", "请输入指令名称");
        row("lang_Hint_FrameCmd_PopupText", "The instruction name is:");
        row("lang_Hint_DataDebug_FileNotExist", "The file does not exist, please choose again!",
            "该文件不存在,请重新选择！");
        row("lang_DataDebug_Title", "Network data debugging");
        row("lang_DataDebug_lblProtocol", "Protocol:");
        row("lang_DataDebug_lblRemote", "Remote IP, port:");
        row("lang_DataDebug_lblCycleInternal", "Cycle interval:");
        row("lang_DataDebug_btnStart", "Start");
        row("lang_DataDebug_btnStop", "Stop");
        row("lang_DataDebug_btnConnet", "Connect");
        row("lang_DataDebug_disconnect", "Disconnect");
        row("lang_DataDebug_btnCycleSend", "Cycle send");
        row("lang_DataDebug_btnStopSend", "Stop send");
        row("lang_Hint_DataDebug_IPPort", "Please enter IP and port!");
        row("lang_Hint_DataDebug_UDPStart", "UDP has started!");
        row("lang_Hint_DataDebug_UDPStop", "UDP has stopped!");
        row("lang_Hint_DataDebug_ServiceStart", "Service has started, waiting for connection ...");
        row("lang_Hint_DataDebug_ServiceStop", "The server is stopped.");
        row("lang_Hint_DataDebug_ClientConnect", "Client has been monitored ");
        row("lang_Hint_DataDebug_ClientDisconnect", "The server is disconnected from the client.");
        row("lang_Hint_DataDebug_ClientError",
            "An error occurred in the connection of the client!");
        row("lang_Hint_DataDebug_ServerConnect", "Already connected to ");
        row("lang_Hint_DataDebug_ServerDisconnect", "Has disconnected from ");
        row("lang_Hint_DataDebug_ServerError",
            "An error occurred in the connection with the server!");
        row("lang_Hint_DataDebug_NotConn", "Please create a connection first.");
        // password and about windows
        row("lang_Log_Title", "User config", "用户名密码设置");
        row("lang_About_SoftName", "Name:  N6", "名称：N6");
        row("lang_About_Version", "Version:", "版本：");
        row("lang_About_OK", "OK", "确 认");
        // captions that the window descriptions name
        row("lang_grp_BaseSave", "Base Param (which is without ★,usually keep default)",
            "基础设置 (不带★的一般保持默认)");
        row("lang_grp_ComParam", "Port Param");
        row("lang_grp_Param", "General functions");
        row("lang_grp_Special", "Expand functions");
        row("lang_rztbsht_Log", "Operation Log");
        row("lang_rztbsht_Hex", "Hex Streams");
        row("lang_Menu_Pswd", "User config");
        row("lang_Menu_Quit", "Quit");
        row("lang_Menu_Lang", "Language", "Language");
        row("lang_Menu_Cn", "简体中文", "简体中文");
        row("lang_Menu_En", "English", "English");
        row("lang_Menu_Hint", "Real-time Help");
        row("lang_Menu_Version", "Latest version");
        row("lang_Menu_WorkOrder", "Work Order");
        row("lang_mni_OpenWeb", "OpenWeb");
        row("lang_mni_Restart", "Restart");
        row("lang_mni_FirmwareUp", "Firmware upgrade");
        row("lang_mni_Reset", "Reset");
        row("lang_mni_CopyTheMac", "Copy The Mac");
        row("lang_Cbb_DHCP", "DHCP/Auto IP");
        row("lang_Cbb_StaticIP", "Static IP");
        row("lang_Cbb_Transparent", "Transparent transmission");
        row("lang_Cbb_NoIDDiscard", "As ID(No ID discard)");
        row("lang_Cbb_NoIDBroadcast", "As ID(No ID Broadcast)");
        row("lang_Lbl_ModbusTCP", "ModbusTCP", "ModbusTCP");
        row("lang_LabeledEditShortTime", "Short Connection time(s)");
        row("lang_RzCheckBoxShortEnable", "Short Connection");
        row("lang_rzchckbxComSetEnable", "UART Set Parameter");
        row("lang_LabeledEdit1", "Reset Timeout(s)");
        row("lang_RzCheckBox2", "Clear Buffer Data Before Connected");
        row("lang_RzCheckBox1", "TCP Server-kick off old connection");
        row("lang_RzCheckBox3", "Remove Httpd Head");
        row("lang_lblGetPost", "Httpd Choose");
        row("lang_RzGroupBoxHeart", "Heartbeat");
        row("lang_rzgrpbxRegHeart", "Register");
        row("lang_lblHeartTm", "Heartbeat Time(s)");
        row("lang_lblHeartDt", "Heartbeat Packet");
        row("lang_lblDid", "DeviceId");
        row("lang_lblCompass", "Communication Code");
        row("lang_rzchckbxRegDataWith", "Data With");
        row("lang_rzchckbxRegConnTo", "Connect With");
        row("lang_RzComboBox1_0", "None");
        row("lang_RzComboBox1_1", "Uart Heartbeat ");
        row("lang_RzComboBox1_2", "Net Heartbeat");
        row("lang_RzComboBox2_0", "None");
        row("lang_RzComboBox2_1", "MAC As Register");
        row("lang_RzComboBox2_2", "USER Register");
        row("lang_RzComboBox2_3", "Enable Quorvex Cloud", "启用Quorvex云");
        row("lang_rzchckbxmodbuspool", "ModbusTCP poll");
        row("lang_lblhearttime", "Poll Timeout(ms)", "轮询时间(毫秒)");
        // lookups by another spelling or by a shown text
        row("LANG_HINT_ACK", " ACK.", " 正确执行。");
        row("lang_lbl_PDS", "Parity/Data/Stop");
        // A shown English text used as the key gives its own text in English and its translation
        // in Chinese.
        row(" Search online Device...", " Search online Device...", " 正在搜索在线设备...");
        row("lang_lbl_H_password",
            " The user name and password for webpage login and the software configuration ",
            " 网页登录与本软件配置的用户名与密码 ");
        // The LF inside the English text comes from the conversion made when the file is read.
        row("lang_lbl_H_LocationURLPort", " LocationURLPort \n In general ，it's useless ",
            " UPNP端口，一般用不着 ");
    }
    void quotedTexts() {
        QFETCH(QString, key);
        QFETCH(QString, chinese);
        // English is the language here because cleanup switched back to it. QTEST compares against
        // the "english" column.
        QTEST(LangText(key), "english");
        if (!chinese.isEmpty()) {
            // Chinese stays set until cleanup switches back.
            SetLangChinese(true);
            QCOMPARE(LangText(key), chinese);
        }
    }

    void aboutRowsNameNoRealSite() {
        // Both rows are checked in both languages for the same domain string.
        for (const char *key : {"lang_About_Website", "lang_Menu_DownUrl"}) {
            for (bool chinese : {false, true}) {
                SetLangChinese(chinese);
                QVERIFY2(LangText(key).contains(U("example.com")), key);
            }
        }
        SetLangChinese(false);
        // A missing key would come back as the key itself, as it does without a list. Checking
        // against the key catches that as well as an empty text.
        QVERIFY(!LangText("lang_About_Description").isEmpty());
        QVERIFY(LangText("lang_About_Description") != "lang_About_Description");
    }
};

QTEST_GUILESS_MAIN(TstAppLang)
#include "tst_applang.moc"
