#pragma once
// The state of one TFleetApply run, shared by its two halves: FleetApply.cpp (search, first
// reads, plans, Cancel, the end) and FleetApplyWrite.cpp (write, restart, read back).

#include "FleetApply.h"
#include "FleetLan.h"

#include <QElapsedTimer>
#include <QSet>
#include <QTimer>

// Devices restarting one after another share searches: at most one this often.
inline constexpr int FleetMinSearchGapMs = 200;

// A password read or wanted stays out of what is shown and saved.
QList<FieldDiff> FleetHideSecrets(QList<FieldDiff> diffs);

struct TFleetApply::Private {
    enum class Phase { Idle, Searching, Reading, Writing, Finished };

    struct Row {
        DeviceReadout dev;
        TLastImages images;                    // of the read: what the write is encoded on
        QByteArray user, password;             // what the device takes now
        QByteArray verifyUser, verifyPassword; // what it takes after the restart
        RowPlan plan;
        QString addressKey; // where it answered the first search: one device there writes
        bool found = false;
        bool toWrite = false;      // planned, waiting for a slot
        bool active = false;       // between Writing and Done
        bool holdsAddress = false; // writing: no other device at addressKey starts
        qint64 deadline = 0;       // restarting: the search reply is due by then (on `clock`)
        QStringList stepNames;
    };

    TFleetApply *q;
    FleetSheet sheet;
    FleetApplyOptions options;
    QList<FleetRowResult> results;
    QList<Row> rows;
    QList<SheetProblem> problems;
    std::unique_ptr<TFleetLan> lan;
    Phase phase = Phase::Idle;
    bool finishing = false;
    bool cancelled = false;
    int active = 0;
    int readsPending = 0;
    QSet<QString> busy; // addressKey of the active rows
    QElapsedTimer clock;
    QElapsedTimer lastSearch;
    QTimer searchWindow; // the first search's replies
    QTimer repeat;       // while rows restart: deadlines, and the search again
    QTimer soon;         // the next search, once FleetMinSearchGapMs passed

    Private(TFleetApply *owner, const FleetSheet &s, const FleetApplyOptions &o)
        : q(owner)
        , sheet(s)
        , options(o) {
        options.jobs = std::max(1, options.jobs);
        for (const SheetRow &row : sheet.rows) {
            FleetRowResult r;
            r.row = row.number;
            r.mac = row.mac;
            results << r;
            rows << Row();
        }
        searchWindow.setSingleShot(true);
        soon.setSingleShot(true);
        QObject::connect(&searchWindow, &QTimer::timeout, q, [this] { EndSearch(); });
        QObject::connect(&soon, &QTimer::timeout, q, [this] { SearchAgain(); });
        QObject::connect(&repeat, &QTimer::timeout, q, [this] { CheckDeadlines(); });
    }

    void Changed(int i) { emit q->OnRowChanged(i); }
    void SetStage(int i, FleetStage stage);
    // The row's end: its outcome, its slot and address freed, the next rows started.
    void Done(int i, FleetOutcome outcome, const QString &reason = QString());
    void Cancel();
    // OnFinished (from the event loop) once every row is done.
    void CheckFinished();

    // FleetApply.cpp: the first search, the first reads, each row's plan.
    void Start();
    bool AllFound() const;
    void Found(const DeviceReadout &dev);
    void EndSearch();
    void ReadDone(int i, DeviceReadResult result, const DeviceReadout &read,
                  const TLastImages &images, const QString &deviceError);
    // A failed read (first or after the restart) as the row's outcome.
    void ReadFailed(int i, DeviceReadResult result, const QString &deviceError,
                    const QString &when);
    // Every device is read: the clash check with what they hold, then each row's plan.
    void AfterReads();

    // FleetApplyWrite.cpp: rows written while slots are free, one device per address; searched
    // for after the restart (until `deadline`); read back and compared.
    void Pump();
    void ReleaseAddress(int i);
    void Write(int i);
    void WriteDone(int i, const TLanOutcome &o);
    void Restarting(int i);
    void Restarting(int i, qint64 deadline);
    void RequestSearch();
    bool AnyRestarting() const;
    void SearchAgain();
    void CheckDeadlines();
    void Verify(int i);
    void Compare(int i, const DeviceReadout &readBack);
};
