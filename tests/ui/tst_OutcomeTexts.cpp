// The words of the sessions' outcomes: every status and reason of the upgrade session, the test
// connections and the cycle sender has its text in the table, in both languages; the values go
// into their places (a port, an address, the system's own error text, untouched even when it
// looks like a placeholder) and nothing of a placeholder is left.
#include <OutcomeTexts.h>
#include <Unit_AppLang.h>

#include <QAbstractSocket>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Event = TTestConnection::Event;

// Turns a UTF-8 literal into a QString, so the Chinese expected texts compare as Unicode and not
// as bytes in the local encoding.
QString U(const char *utf8) {
    return QString::fromUtf8(utf8);
}

// These ten statuses are the ones whose table rows are checked; the loop only sees what is listed
// here, so a new status is untested until it is added.
const QList<UpgradeStatus> AllStatuses{UpgradeStatus::NoTarget,      UpgradeStatus::NoFileName,
                                       UpgradeStatus::NotSameSubnet, UpgradeStatus::Searching,
                                       UpgradeStatus::BootAnswered,  UpgradeStatus::Progress,
                                       UpgradeStatus::Succeeded,     UpgradeStatus::TimedOut,
                                       UpgradeStatus::Failed,        UpgradeStatus::Mismatch};

// The ten failure kinds, each turned into a Failed text through Sample and checked for full
// filling.
const QList<UpgradeFailure> AllFailures{
    UpgradeFailure::AddressNotIPv4,   UpgradeFailure::MacMalformed,
    UpgradeFailure::FileUnreadable,   UpgradeFailure::FileTooShort,
    UpgradeFailure::FileTooLarge,     UpgradeFailure::PortNotBound,
    UpgradeFailure::TriggerNotSent,   UpgradeFailure::BootReplyNotBuilt,
    UpgradeFailure::BootReplyNotSent, UpgradeFailure::BlockNotSent};

// A system text that looks like a placeholder: it must come through as it is.
const QString SystemText = QStringLiteral("The address is in use %1 (98)");

// Fills every field a reason text could draw on. The subject "fw%2.bin" and SystemText both look
// like placeholders, so a text that substitutes its values one after another would change them and
// fail the whole-text rows. Size 3, port 69 and block 7 are the numbers the expected texts show.
UpgradeReason Sample(UpgradeFailure kind) {
    UpgradeReason r;
    r.kind = kind;
    r.subject = QStringLiteral("fw%2.bin");
    r.port = 69;
    r.systemError = SystemText;
    r.size = 3;
    r.limit = 33553923;
    r.block = 7;
    return r;
}

// A test-connection reason with every field set. The socket error is AddressInUseError, whose
// number the expected texts print before the system text.
TestConnReason SampleConn() {
    TestConnReason r;
    r.address = QStringLiteral("127.0.0.5");
    r.port = QStringLiteral("7001");
    r.minPort = 1;
    r.socketError = int(QAbstractSocket::AddressInUseError);
    r.systemError = SystemText;
    return r;
}

// Strips the two values that may rightly hold "%digit" before searching, so only leftovers of a
// template count. For example, " Upgrade failed! (port 69 on fw%2.bin: The address is in use %1
// (98))" leaves no %\d and gives false.
bool HasPlaceholder(QString text) {
    text.remove(SystemText);
    text.remove(QStringLiteral("fw%2.bin"));
    static const QRegularExpression placeholder(QStringLiteral("%\\d"));
    return text.contains(placeholder);
}

} // namespace

class tst_OutcomeTexts : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    // InitLanguage works in the temporary folder and gives an empty string on success.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QCOMPARE(InitLanguage(m_dir.path()), QString());
    }
    // Each row sets its own language; going back to English here keeps a Chinese row from leaking
    // into the next test.
    void cleanup() { SetLangChinese(false); }
    void cleanupTestCase() { FreeLanguage(); }

    // Shared rows so that a test runs once per language.
    void languages_data() {
        QTest::addColumn<bool>("chinese");
        QTest::newRow("English") << false;
        QTest::newRow("Chinese") << true;
    }

    // Each status and each event names a row of the table; a reason's words are filled whole.
    void everyOutcomeHasWords_data() { languages_data(); }
    // A key whose looked-up text equals the key itself is taken as a missing row. A failure text
    // must be longer than the bare "upgrade failed" hint plus 2, so the reason adds more than its
    // brackets. It must also hold no unresolved "lang_" key and no leftover placeholder.
    void everyOutcomeHasWords() {
        QFETCH(bool, chinese);
        SetLangChinese(chinese);
        for (UpgradeStatus status : AllStatuses) {
            const QString key = UpgradeStatusKey(status);
            QVERIFY2(!key.isEmpty() && LangText(key) != key, qPrintable(key));
        }
        for (UpgradeFailure kind : AllFailures) {
            const QString text = UpgradeStatusText(UpgradeStatus::Failed, Sample(kind));
            QVERIFY2(text.size() > LangText(QStringLiteral("lang_Hint_Upfailed")).size() + 2,
                     qPrintable(text));
            QVERIFY2(!text.contains(QStringLiteral("lang_")), qPrintable(text));
            QVERIFY2(!HasPlaceholder(text), qPrintable(text));
        }
        // Walking the QMetaEnum reaches every Event enumerator, so an event added later is checked
        // without editing a list.
        const QMetaEnum events = QMetaEnum::fromType<Event>();
        for (int i = 0; i < events.keyCount(); ++i) {
            const QString text = TestConnStatusText(Event(events.value(i)), SampleConn());
            QVERIFY2(!text.trimmed().isEmpty(), events.key(i));
            QVERIFY2(!text.contains(QStringLiteral("lang_")), qPrintable(text));
            QVERIFY2(!HasPlaceholder(text), qPrintable(text));
        }
    }

    // Whole texts, where the order of the values and the system's text matter.
    void upgradeTexts_data() {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("right");
        QTest::addColumn<QString>("expected");
        // NotNeeded adds no low-port sentence after the system text, as the first two rows show.
        const int none = int(LowPortRight::NotNeeded);
        QTest::newRow("port in use, English")
            << false << int(UpgradeFailure::PortNotBound) << none
            << QStringLiteral(" Upgrade failed! (port 69 on fw%2.bin: ") + SystemText + ")";
        QTest::newRow("port in use, Chinese")
            << true << int(UpgradeFailure::PortNotBound) << none
            << U(" 固件升级失败，请联系厂家！（端口 69（fw%2.bin）无法使用：") + SystemText +
                   U("）");
        // Root appends "; ports below 1024 need root" inside the same bracket, after the system
        // text.
        QTest::newRow("low port needs root, English")
            << false << int(UpgradeFailure::PortNotBound) << int(LowPortRight::Root)
            << QStringLiteral(" Upgrade failed! (port 69 on fw%2.bin: ") + SystemText +
                   "; ports below 1024 need root)";
        // RootOrCapability also names the command from LowPortCapabilityCommand, nested in its own
        // brackets inside the outer one.
        QTest::newRow("low port needs the capability, Chinese")
            << true << int(UpgradeFailure::PortNotBound) << int(LowPortRight::RootOrCapability)
            << U(" 固件升级失败，请联系厂家！（端口 69（fw%2.bin）无法使用：") + SystemText +
                   U("; 1024 以下的端口需要 root 权限或 cap_net_bind_service 能力（") +
                   LowPortCapabilityCommand() + U("））");
        // FileTooShort reads Sample's size of 3 against the 4-byte hardware identifier.
        QTest::newRow("file too short, English")
            << false << int(UpgradeFailure::FileTooShort) << none
            << QStringLiteral(" Upgrade failed! (fw%2.bin has 3 bytes, fewer than its 4-byte "
                              "hardware identifier)");
        QTest::newRow("block not sent, Chinese")
            << true << int(UpgradeFailure::BlockNotSent) << none
            << U(" 固件升级失败，请联系厂家！（无法发送数据块 7：") + SystemText + U("）");
    }
    void upgradeTexts() {
        QFETCH(bool, chinese);
        QFETCH(int, kind);
        QFETCH(int, right);
        QFETCH(QString, expected);
        SetLangChinese(chinese);
        UpgradeReason why = Sample(UpgradeFailure(kind));
        // Sample leaves lowPortRight at its default, so each row sets it here before the text is
        // built.
        why.lowPortRight = LowPortRight(right);
        QCOMPARE(UpgradeStatusText(UpgradeStatus::Failed, why), expected);
    }

    // Runs in English, as cleanup left it; the percent is appended to the hint with a "%" sign: 57
    // gives "…57%".
    void progressShowsThePercentage() {
        UpgradeReason progress;
        progress.percent = 57;
        QCOMPARE(UpgradeStatusText(UpgradeStatus::Progress, progress),
                 LangText(QStringLiteral("lang_Hint_UpProgress")) + QStringLiteral("57%"));
    }

    void testConnectionTexts_data() {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<Event>("event");
        QTest::addColumn<QString>("expected");
        // The socket error shows as its number, followed by the system text in parentheses.
        const QString code = QString::number(int(QAbstractSocket::AddressInUseError));
        QTest::newRow("UDP bind, English")
            << false << Event::BindFailed
            << "UDP bind on 127.0.0.5:7001 failed: " + code + " (" + SystemText + ")";
        QTest::newRow("UDP bind, Chinese")
            << true << Event::BindFailed
            << U("UDP 绑定 127.0.0.5:7001 失败：") + code + " (" + SystemText + ")";
        QTest::newRow("TCP listen, Chinese")
            << true << Event::ListenFailed
            << U("TCP 监听端口 7001 失败：") + code + " (" + SystemText + ")";
        QTest::newRow("port not a number, English")
            << false << Event::PortInvalid
            << "Please enter IP and port! (port 7001 is not a number 1..65535)";
        QTest::newRow("destination, Chinese")
            << true << Event::DestinationInvalid
            << U("请输入IP和端口号!（目标 127.0.0.5 端口 7001：不是 IP 地址和 1..65535 的端口）");
        QTest::newRow("client connected, English")
            << false << Event::ClientConnected << "Client has been monitored 127.0.0.5";
        QTest::newRow("server error, Chinese")
            << true << Event::ServerError
            << U("与服务器端的连接发生错误！") + code + " (" + SystemText + ")";
    }
    void testConnectionTexts() {
        QFETCH(bool, chinese);
        QFETCH(Event, event);
        QFETCH(QString, expected);
        SetLangChinese(chinese);
        QCOMPARE(TestConnStatusText(event, SampleConn()), expected);
    }

    void cycleIntervalTexts_data() {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("interval");
        QTest::addColumn<QString>("expected");
        // An empty interval is shown as "(empty)" rather than as nothing after the colon.
        QTest::newRow("empty, English") << false << ""
                                        << "Cycle interval: (empty)";
        // The interval "1s" is refused as not a number of milliseconds, and the typed text is
        // quoted back unchanged.
        QTest::newRow("letters, Chinese") << true << "1s" << U("循环间隔:（1s 不是毫秒数）");
    }
    void cycleIntervalTexts() {
        QFETCH(bool, chinese);
        QFETCH(QString, interval);
        QFETCH(QString, expected);
        SetLangChinese(chinese);
        QCOMPARE(CycleIntervalText(interval), expected);
    }

    void cmdFileTexts_data() {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("expected");
        using K = CmdFileReason::Kind;
        QTest::newRow("folder, English")
            << false << int(K::IsFolder) << "cannot read /tmp/x%1.txt: it is a folder";
        QTest::newRow("too large, Chinese")
            << true << int(K::TooLarge) << U("/tmp/x%1.txt 超过 65536 字节，不是指令列表文件");
        QTest::newRow("not written, Chinese")
            << true << int(K::Unwritable) << U("无法写入 /tmp/x%1.txt：") + SystemText;
        QTest::newRow("saved, nothing to say") << false << int(K::None) << QString();
    }
    void cmdFileTexts() {
        QFETCH(bool, chinese);
        QFETCH(int, kind);
        QFETCH(QString, expected);
        SetLangChinese(chinese);
        // The path holds "%1" so that a text which fills its placeholders in sequence would be
        // caught changing it. The limit 65536 appears only in the TooLarge text, and kind None
        // must give an empty string.
        CmdFileReason why;
        why.kind = CmdFileReason::Kind(kind);
        why.path = QStringLiteral("/tmp/x%1.txt");
        why.systemError = SystemText;
        why.limit = 65536;
        QCOMPARE(CmdFileReasonText(why), expected);
    }
};

// QTEST_GUILESS_MAIN is enough, since only texts are built and no widget is shown.
QTEST_GUILESS_MAIN(tst_OutcomeTexts)
#include "tst_OutcomeTexts.moc"
