// The cyclic sender's order and rules: chosen rows in row order with each row's delay after it
// and the interval's pause after each pass, interval 0 as one pass, Stop ending the pass after
// the current row and its delay, rows read as the pass reaches them, intervals that are not
// numbers. Times are taken on this process's monotonic clock when a row is handed out; only
// order and lower bounds are checked.

#include <CycleSender.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Upper bound for every QTRY wait here; the slowest case, orderDelaysAndPauses, needs at least 100
// + 1000 + 100 + 1000 ms before its fifth send, so about 2.2 s plus scheduling slack.
constexpr int WaitMs = 20000;
// Nanoseconds per millisecond, because every stamp comes from nsecsElapsed; 100 * Ms is 100 ms in
// the units of Send::at.
constexpr qint64 Ms = 1000000;

// One handed-out row: its index in rows and the clock reading taken inside the OnSendRow handler.
struct Send {
    int row;
    qint64 at; // ns
};

// Fifty rows, a sender reading them live, and the sends it makes.
class Bench {
public:
    // The clock starts before any connection is made, so every stamp and every Now() share one
    // origin.
    Bench() {
        m_clock.start();
        // The source returns rows.at(i) at call time, so edits to rows after Start are seen by the
        // sender when its pass asks for that row.
        sender.SetRowSource([this](int i) { return rows.at(i); });
        // The sender is the connection's context, so the handler is dropped with it; onSend runs
        // after the stamp is taken, so a hook that stops or restarts the sender never delays the
        // recorded time.
        QObject::connect(&sender, &TCycleSender::OnSendRow, &sender, [this](int row) {
            sends.append({row, m_clock.nsecsElapsed()});
            if (onSend)
                onSend(row);
        });
    }
    // Marks one row as part of the pass and sets its delay text; the row is otherwise left as
    // Cleared made it.
    void Choose(int row, const QString &delay) {
        rows[row].choose = true;
        rows[row].delay = delay;
    }
    // Row numbers in send order, e.g. sends of rows 0, 2, 0 give {0, 2, 0}.
    QList<int> Order() const {
        QList<int> out;
        for (const Send &s : sends)
            out << s.row;
        return out;
    }
    // from and to are positions in sends, not row numbers: Gap(1, 2) is the time between the
    // second and third send.
    qint64 Gap(int from, int to) const { return sends.at(to).at - sends.at(from).at; }
    qint64 Now() const { return m_clock.nsecsElapsed(); }

    // CmdRowCount copies of one cleared row, so nothing is chosen until a test calls Choose or
    // sets choose itself.
    QList<TCmdRow> rows = QList<TCmdRow>(CmdRowCount, TCmdRow::Cleared("row"));
    TCycleSender sender;
    QList<Send> sends;
    // Optional hook called with the row number on each send; empty by default.
    std::function<void(int)> onSend;

private:
    QElapsedTimer m_clock;
};

} // namespace

class tst_CycleSender : public QObject {
    Q_OBJECT

private slots:
    void orderDelaysAndPauses() {
        // Rows 0 and 2 chosen, row 1 left out, so each pass hands out 0 then 2.
        Bench b;
        b.Choose(0, "100");
        b.Choose(2, "");
        b.rows[1].delay = "5000"; // not chosen: no part in the pass
        QVERIFY(b.sender.Start("1000"));
        // Five sends need two full passes plus the start of a third, so at least two interval
        // pauses have passed.
        QTRY_VERIFY_WITH_TIMEOUT(b.sends.size() >= 5, WaitMs);
        b.sender.Stop();
        QCOMPARE(b.Order().mid(0, 5), (QList<int>{0, 2, 0, 2, 0}));
        QVERIFY2(b.Gap(0, 1) >= 100 * Ms, "row 0's delay before row 2");
        QVERIFY2(b.Gap(1, 2) >= 1000 * Ms, "the interval's pause after the pass");
        // Second pass repeats the first: row 0's 100 ms delay again.
        QVERIFY(b.Gap(2, 3) >= 100 * Ms);
        QVERIFY(b.Gap(3, 4) >= 1000 * Ms);
    }

    void intervalZeroSendsOnePass() {
        // Two rows, so one pass ends after two sends.
        Bench b;
        b.Choose(0, "");
        b.Choose(2, "20");
        // Counts completed passes; one is expected and then no more, since interval 0 schedules no
        // next pass.
        QSignalSpy passes(&b.sender, &TCycleSender::OnPassFinished);
        // Expects exactly two changes: on at Start, off at Stop.
        QSignalSpy running(&b.sender, &TCycleSender::OnRunningChanged);
        QVERIFY(b.sender.Start("0"));
        QTRY_COMPARE_WITH_TIMEOUT(passes.size(), 1, WaitMs);
        QCOMPARE(b.Order(), (QList<int>{0, 2}));
        QVERIFY2(!b.sender.Busy(), "nothing more is scheduled");
        QVERIFY2(b.sender.Running(), "stays on until stopped");
        b.sender.Stop();
        // The first emission is the switch on, the second the switch off checked below.
        QCOMPARE(running.size(), 2);
        QCOMPARE(running.at(1).at(0).toBool(), false);
    }

    void stopDuringDelayEndsPassAfterIt() {
        Bench b;
        // Row 0's 300 ms delay gives the queued Stop room to land before row 2 would be sent.
        b.Choose(0, "300");
        b.Choose(2, "");
        QSignalSpy passes(&b.sender, &TCycleSender::OnPassFinished);
        // Stop as soon as the event loop runs again after row 0, i.e. inside its delay.
        bool stopped = false, busyAfterStop = false;
        // Queued with a 0 ms timer rather than called here, so Stop runs after the send handler
        // returns.
        b.onSend = [&](int row) {
            if (row == 0)
                QTimer::singleShot(0, &b.sender, [&] {
                    b.sender.Stop();
                    stopped = !b.sender.Running();
                    busyAfterStop = b.sender.Busy();
                });
        };
        QVERIFY(b.sender.Start("1000"));
        // The pass still finishes (and is counted) even though it was stopped.
        QTRY_COMPARE_WITH_TIMEOUT(passes.size(), 1, WaitMs);
        QVERIFY(stopped);
        QVERIFY2(busyAfterStop, "the pass goes on until row 0's delay ended");
        // Row 2 is never handed out once Stop has landed.
        QCOMPARE(b.Order(), QList<int>{0});
        QVERIFY(!b.sender.Busy());
    }

    void restartWaitsForStoppedDelay() {
        Bench b;
        // Same rows as above; the restart happens inside row 0's 300 ms delay.
        b.Choose(0, "300");
        b.Choose(2, "");
        b.onSend = [&](int row) {
            // Only the first send of row 0 restarts; later passes would otherwise stop and restart
            // on every row 0.
            if (row == 0 && b.sends.size() == 1)
                QTimer::singleShot(0, &b.sender, [&] {
                    b.sender.Stop();
                    QVERIFY(b.sender.Start("1000"));
                });
        };
        QVERIFY(b.sender.Start("1000"));
        QTRY_VERIFY_WITH_TIMEOUT(b.sends.size() >= 3, WaitMs);
        b.sender.Stop();
        // The stopped pass yields only row 0; the new pass then sends row 0 and row 2.
        QCOMPARE(b.Order().mid(0, 3), (QList<int>{0, 0, 2}));
        QVERIFY2(b.Gap(0, 1) >= 300 * Ms, "the new pass waits for the stopped row's delay");
    }

    void stopFromSendRowAndInPause() {
        Bench b;
        // Two rows with no delay and a 50 ms interval.
        b.Choose(0, "");
        b.Choose(1, "");
        QSignalSpy passes(&b.sender, &TCycleSender::OnPassFinished);
        // Stop is called synchronously from inside the send handler, unlike the queued Stop above.
        b.onSend = [&](int row) {
            if (row == 0)
                b.sender.Stop();
        };
        QVERIFY(b.sender.Start("50"));
        QTRY_COMPARE_WITH_TIMEOUT(passes.size(), 1, WaitMs);
        // Row 1 is not sent: stopping during a row's send ends the pass after that row.
        QCOMPARE(b.Order(), QList<int>{0});
        QVERIFY(!b.sender.Busy());

        // Stopped in the pause between passes: nothing more at all.
        b.onSend = nullptr;
        // passes keeps counting across both parts, so the second pass is number 2.
        b.sends.clear();
        // A 60 s pause leaves the sender waiting between passes right after the second pass.
        QVERIFY(b.sender.Start("60000"));
        QTRY_COMPARE_WITH_TIMEOUT(passes.size(), 2, WaitMs);
        // Busy stays true during the pause because the next pass is already scheduled.
        QVERIFY(b.sender.Busy());
        b.sender.Stop();
        // Stop cancels the scheduled pause at once, unlike a stopped row delay.
        QVERIFY(!b.sender.Busy());
        QCOMPARE(b.Order(), (QList<int>{0, 1}));
    }

    void rowsAreReadAsThePassReachesThem() {
        Bench b;
        // Only row 0 is chosen when the pass begins.
        b.Choose(0, "");
        b.onSend = [&](int row) {
            if (row == 0) {
                b.rows[3].choose = true; // chosen while the pass is on row 0
                b.rows[3].delay = "50";
            }
        };
        QSignalSpy passes(&b.sender, &TCycleSender::OnPassFinished);
        // Interval 0 gives exactly one pass, so the order shows just what that pass picked up.
        QVERIFY(b.sender.Start("0"));
        QTRY_COMPARE_WITH_TIMEOUT(passes.size(), 1, WaitMs);
        QCOMPARE(b.Order(), (QList<int>{0, 3}));
    }

    // The pass timer keeps the starting interval as its period: an interval lowered while
    // cycling does not bring the next pass before that timer's next expiry.
    void passTimerKeepsStartingPeriod() {
        Bench b;
        b.Choose(0, "");
        // The interval box now reads "0", while Start is given "400".
        b.sender.SetIntervalSource([] { return QStringLiteral("0"); });
        const qint64 start = b.Now();
        QVERIFY(b.sender.Start("400"));
        QTRY_VERIFY_WITH_TIMEOUT(b.sends.size() >= 3, WaitMs);
        b.sender.Stop();
        // The second pass still waits the full 400 ms from Start despite the box reading 0.
        QVERIFY(b.sends.at(1).at - start >= 400 * Ms);
        QVERIFY(b.sends.at(2).at - start >= 800 * Ms);
    }

    void intervalsThatAreNotNumbers_data() {
        // The interval text handed to Start.
        QTest::addColumn<QString>("interval");
        // Whether IntervalRefused is expected; an empty interval is refused without it.
        QTest::addColumn<bool>("status");
        QTest::newRow("empty: nothing happens") << "" << false;
        QTest::newRow("letters") << "1s" << true;
        QTest::newRow("negative") << "-1" << true;
        // One above the largest 32-bit int, which parseInterval also refuses.
        QTest::newRow("beyond 32 bits") << "2147483648" << true;
    }
    void intervalsThatAreNotNumbers() {
        QFETCH(QString, interval);
        QFETCH(bool, status);
        Bench b;
        b.Choose(0, "");
        QSignalSpy statuses(&b.sender, &TCycleSender::IntervalRefused);
        QSignalSpy running(&b.sender, &TCycleSender::OnRunningChanged);
        // Every row is refused, so Start returns false and nothing runs.
        QVERIFY(!b.sender.Start(interval));
        QCOMPARE(statuses.size(), status ? 1 : 0);
        if (status)
            QCOMPARE(statuses.at(0).at(0).toString(), interval); // what was refused
        // A refused Start changes no running state at all.
        QCOMPARE(running.size(), 0);
        QVERIFY(!b.sender.Running());
        QVERIFY(!b.sender.Busy());
    }

    void intervalBoxSpoiledWhileCycling() {
        Bench b;
        b.Choose(0, "");
        // The box is read by the sender through this lambda each time it asks for the interval.
        QString box = "30";
        b.sender.SetIntervalSource([&] { return box; });
        QSignalSpy statuses(&b.sender, &TCycleSender::IntervalRefused);
        QSignalSpy running(&b.sender, &TCycleSender::OnRunningChanged);
        QVERIFY(b.sender.Start(box));
        // Emptied after Start, so the first pass runs and the next read of the box is refused.
        box = "";
        // The sender switches itself off when the re-read interval is refused.
        QTRY_VERIFY_WITH_TIMEOUT(!b.sender.Running(), WaitMs);
        QCOMPARE(statuses.size(), 1);
        QCOMPARE(statuses.at(0).at(0).toString(), QString()); // the emptied box
        // Only the pass begun before the refusal was sent.
        QCOMPARE(b.Order(), QList<int>{0});
        QVERIFY(!b.sender.Busy());
    }

    void parseInterval_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("ms");
        QTest::newRow("1000") << "1000" << true << 1000;
        QTest::newRow("0") << "0" << true << 0;
        // Blanks around the digits are accepted, giving 50.
        QTest::newRow("blanks around") << " 50 " << true << 50;
        // 2147483647 is the largest int; one more is refused in the next row.
        QTest::newRow("largest") << "2147483647" << true << 2147483647;
        QTest::newRow("too large") << "2147483648" << false << 0;
        // A leading plus sign is refused, unlike surrounding blanks.
        QTest::newRow("plus sign") << "+5" << false << 0;
        QTest::newRow("empty") << "" << false << 0;
    }
    void parseInterval() {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(int, ms);
        // value is only compared when parsing succeeds; on failure it is not checked.
        int value = 0;
        QCOMPARE(ParseIntervalMs(text, &value), ok);
        if (ok)
            QCOMPARE(value, ms);
    }
};

QTEST_GUILESS_MAIN(tst_CycleSender)
#include "tst_CycleSender.moc"
