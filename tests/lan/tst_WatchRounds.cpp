// The watch's bookkeeping round by round: which devices appear, change, vanish after two
// missed rounds (once) and return, from the lists each round found.

#include <DeviceWatch.h>

#include <QtTest>

namespace {

// Only the MAC, address and version are set; the default version "4021" lets rows that do not test
// versions leave it out, so no change is reported on it.
WatchDevice Dev(const QString &mac, const QString &ip, const QString &version = "4021") {
    WatchDevice d;
    d.mac = mac;
    d.ip = ip;
    d.version = version;
    return d;
}

using Round = QList<WatchDevice>;
using Rounds = QList<Round>;

// "event MAC [old>new]" per event of each round, rounds joined by " | ".
QString Play(const Round &seed, const Rounds &rounds) {
    // The watch is seeded at time 1000. A device that is only in the seed and then goes missing is
    // reported as "seen 1000".
    TDeviceWatch watch;
    watch.Seed(seed, 1000);
    QStringList out;
    // Rounds end at 2000, 3000, 4000 and so on. A device last found in the first round is
    // therefore reported as "seen 2000".
    qint64 now = 2000;
    for (const Round &round : rounds) {
        QStringList events;
        for (const WatchEvent &e : watch.EndRound(round, now)) {
            // The array is indexed by e.kind, so its order has to follow the order of the
            // WatchEvent kinds.
            static const char *const Words[] = {"appeared", "changed", "vanished", "returned"};
            // Only the last two characters of the MAC are kept: "02 00 00 00 00 0A" prints as
            // "0A".
            QString text = QString::fromLatin1(Words[e.kind]) + u' ' + e.device.mac.right(2);
            if (e.kind == WatchEvent::Changed)
                text += QStringLiteral(" %1/%2>%3/%4")
                            .arg(e.oldIp, e.oldVersion, e.device.ip, e.device.version);
            if (e.kind == WatchEvent::Vanished)
                text += QStringLiteral(" seen %1").arg(e.lastSeenMs);
            events << text;
        }
        // A quiet round adds an empty string. Three rounds with events only in the second come out
        // as " | vanished ... | ".
        out << events.join(u',');
        now += 1000;
    }
    return out.join(QStringLiteral(" | "));
}

// The two MACs differ only in the last byte, which is the part the event text shows.
const QString A = QStringLiteral("02 00 00 00 00 0A");
const QString B = QStringLiteral("02 00 00 00 00 0B");

} // namespace

class tst_WatchRounds : public QObject {
    Q_OBJECT
private slots:
    void rounds_data() {
        QTest::addColumn<Round>("seed");
        QTest::addColumn<Rounds>("rounds");
        QTest::addColumn<QString>("events");
        QTest::newRow("the seeded list is not new")
            << Round{Dev(A, "10.0.0.1")} << Rounds{{Dev(A, "10.0.0.1")}} << "";
        QTest::newRow("a new MAC appears once")
            << Round{} << Rounds{{Dev(A, "10.0.0.1")}, {Dev(A, "10.0.0.1")}} << "appeared 0A | ";
        QTest::newRow("one round missed is not yet gone")
            << Round{Dev(A, "10.0.0.1")} << Rounds{{}, {Dev(A, "10.0.0.1")}} << " | ";
        // Trace: seeded at 1000, found at 2000, missed at 3000 and 4000, so it vanishes at 4000
        // with seen 2000. The 5000 round stays empty because vanishing is reported once.
        QTest::newRow("two rounds missed: vanished once, with its last round")
            << Round{Dev(A, "10.0.0.1")} << Rounds{{Dev(A, "10.0.0.1")}, {}, {}, {}}
            << " |  | vanished 0A seen 2000 | ";
        // Missed at 2000 and 3000, so it vanishes in the second round with seen 1000. Found again
        // at 4000, it is returned.
        QTest::newRow("back after vanishing: returned")
            << Round{Dev(A, "10.0.0.1")} << Rounds{{}, {}, {Dev(A, "10.0.0.1")}}
            << " | vanished 0A seen 1000 | returned 0A";
        QTest::newRow("back at another address: returned and changed")
            << Round{Dev(A, "10.0.0.1")} << Rounds{{}, {}, {Dev(A, "10.0.0.9")}}
            << " | vanished 0A seen 1000 | returned 0A,changed 0A 10.0.0.1/4021>10.0.0.9/4021";
        QTest::newRow("a new version is a change")
            << Round{Dev(A, "10.0.0.1")} << Rounds{{Dev(A, "10.0.0.1", "4022")}}
            << "changed 0A 10.0.0.1/4021>10.0.0.1/4022";
        // The second answer for the same MAC, at another address, is ignored, so no change is
        // reported.
        QTest::newRow("heard twice in one round (two bindings): the first answer counts")
            << Round{Dev(A, "10.0.0.1")} << Rounds{{Dev(A, "10.0.0.1"), Dev(A, "10.0.0.2")}} << "";
        // Colons and lower case name the same device as the spaced upper-case seed, so nothing
        // appears.
        QTest::newRow("MAC spelt another way is the same device")
            << Round{Dev(A, "10.0.0.1")} << Rounds{{Dev("02:00:00:00:00:0a", "10.0.0.1")}} << "";
        QTest::newRow("one leaves while another comes")
            << Round{Dev(A, "10.0.0.1")} << Rounds{{Dev(B, "10.0.0.2")}, {Dev(B, "10.0.0.2")}}
            << "appeared 0B | vanished 0A seen 1000";
    }
    void rounds() {
        QFETCH(Round, seed);
        QFETCH(Rounds, rounds);
        QFETCH(QString, events);
        QCOMPARE(Play(seed, rounds), events);
    }
};

QTEST_GUILESS_MAIN(tst_WatchRounds)
#include "tst_WatchRounds.moc"
