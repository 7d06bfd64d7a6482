#include "FleetApply.h"

#include "FleetLan.h"

#include <GbkText.h>

#include <QElapsedTimer>
#include <QSet>
#include <QTimer>

#include <algorithm>

namespace {

const QString UserField = QStringLiteral("base.UserName");
const QString PasswordField = QStringLiteral("base.Password");
// Devices restarting one after another share searches: at most one this often.
constexpr int MinSearchGapMs = 200;

// A credential as the device holds it (its field may carry zero bytes after the text).
QByteArray credentialOf(const QByteArray &field) {
    const int zero = field.indexOf('\0');
    return zero < 0 ? field : field.left(zero);
}

// A password read or wanted stays out of what is shown and saved.
QList<FieldDiff> hideSecrets(QList<FieldDiff> diffs) {
    for (FieldDiff &d : diffs)
        if (d.field == PasswordField)
            d.read = d.wanted = QStringLiteral("(hidden)");
    return diffs;
}

QString mismatchText(const QList<FieldDiff> &mismatches) {
    QStringList parts;
    for (const FieldDiff &m : mismatches)
        parts << QStringLiteral("%1: read \"%2\", wanted \"%3\"").arg(m.field, m.read, m.wanted);
    return parts.join(QStringLiteral("; "));
}

} // namespace

struct TFleetApply::Private {
    enum class Phase { Idle, Searching, Reading, Writing, Finished };

    struct Row {
        DeviceReadout dev;
        TLastImages images;                    // of the read: what the write is encoded on
        QByteArray user, password;             // what the device takes now
        QByteArray verifyUser, verifyPassword; // what it takes after the restart
        RowPlan plan;
        QString addressKey; // where it answered the first search: one device there at a time
        bool found = false;
        bool toWrite = false; // planned, waiting for a slot
        bool active = false;  // between Writing and Done
        qint64 deadline = 0;  // restarting: the search reply is due by then (on `clock`)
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
    QTimer soon;         // the next search, once MinSearchGapMs passed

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

    void SetStage(int i, FleetStage stage) {
        results[i].stage = stage;
        Changed(i);
    }

    void Done(int i, FleetOutcome outcome, const QString &reason = QString()) {
        FleetRowResult &r = results[i];
        if (r.stage == FleetStage::Done)
            return;
        r.stage = FleetStage::Done;
        r.outcome = outcome;
        r.reason = reason;
        Row &row = rows[i];
        row.toWrite = false;
        if (row.active) {
            row.active = false;
            --active;
            busy.remove(row.addressKey);
        }
        Changed(i);
        Pump();
        CheckFinished();
    }

    void Start() {
        if (phase != Phase::Idle)
            return;
        phase = Phase::Searching;
        clock.start();
        lan = std::make_unique<TFleetLan>(options.lan);
        QObject::connect(lan.get(), &TFleetLan::OnFound, q,
                         [this](const DeviceReadout &dev) { Found(dev); });
        if (!lan->Search()) {
            phase = Phase::Writing; // nothing more to do than report it
            for (int i = 0; i < rows.size(); ++i)
                Done(i, FleetOutcome::BindFailed,
                     QStringLiteral("the local addresses cannot be bound"));
            CheckFinished(); // an empty sheet too
            return;
        }
        lastSearch.start();
        searchWindow.start(options.searchMs);
    }

    void Found(const DeviceReadout &dev) {
        const QByteArray mac = MacDigitsOf(dev.mac);
        if (phase == Phase::Searching) {
            bool all = true;
            for (int i = 0; i < rows.size(); ++i) {
                if (sheet.rows.at(i).mac == mac && !rows.at(i).found) {
                    rows[i].found = true;
                    rows[i].dev = dev;
                }
                all = all && rows.at(i).found;
            }
            if (all) // every device of the sheet answered: no need to wait longer
                searchWindow.start(0);
            return;
        }
        for (int i = 0; i < rows.size(); ++i) {
            if (results.at(i).stage != FleetStage::Restarting || sheet.rows.at(i).mac != mac)
                continue;
            // Back, perhaps at a new address: the search's fields are the new ones.
            Row &row = rows[i];
            row.dev.ip = dev.ip;
            row.dev.name = dev.name;
            row.dev.version = dev.version;
            row.dev.bindIndex = dev.bindIndex;
            row.dev.sourceAddress = dev.sourceAddress;
            row.dev.searchReply = dev.searchReply;
            results[i].address = dev.ip;
            Verify(i);
        }
    }

    void EndSearch() {
        if (phase != Phase::Searching)
            return;
        phase = Phase::Reading;
        for (int i = 0; i < rows.size(); ++i) {
            Row &row = rows[i];
            const SheetRow &cells = sheet.rows.at(i);
            if (results.at(i).stage == FleetStage::Done)
                continue;
            if (!row.found) {
                Done(i, FleetOutcome::NotFound, QStringLiteral("no search reply from this MAC"));
                continue;
            }
            results[i].address = row.dev.ip;
            results[i].model = row.dev.model;
            row.addressKey = row.dev.sourceAddress;
            if (row.dev.model == ModelNone) {
                Done(i, FleetOutcome::Rejected,
                     QStringLiteral("not an N6 device this tool serves (version %1)")
                         .arg(row.dev.version));
                continue;
            }
            row.user = cells.user.isEmpty() ? options.user : UnicodeToGbk(cells.user);
            row.password =
                cells.password.isEmpty() ? options.password : UnicodeToGbk(cells.password);
            if (row.dev.model == ModelZ1) {
                TakeZ1Record(row.dev); // its settings came with the search
                continue;
            }
            SetStage(i, FleetStage::Reading);
            if (results.at(i).stage == FleetStage::Done) // cancelled from the signal
                continue;
            ++readsPending;
            lan->Read(row.dev, row.user, row.password, options.answerTimeoutMs,
                      [this, i](DeviceReadResult result, const DeviceReadout &read,
                                const TLastImages &images, const QString &deviceError) {
                          ReadDone(i, result, read, images, deviceError);
                      });
        }
        if (readsPending == 0)
            AfterReads();
    }

    // A failed read (first or after the restart) as the row's outcome.
    void ReadFailed(int i, DeviceReadResult result, const QString &deviceError,
                    const QString &when) {
        switch (result) {
        case DeviceReadResult::Ok:
            break;
        case DeviceReadResult::Timeout:
            Done(i, FleetOutcome::NoAnswer, QStringLiteral("%1: no answer").arg(when));
            break;
        case DeviceReadResult::PasswordRefused:
            Done(i, FleetOutcome::PasswordRefused,
                 QStringLiteral("%1: the device refused the user name or password").arg(when));
            break;
        case DeviceReadResult::DeviceError:
            Done(i, FleetOutcome::DeviceError,
                 QStringLiteral("%1: the device answered %2").arg(when, deviceError));
            break;
        }
    }

    void ReadDone(int i, DeviceReadResult result, const DeviceReadout &read,
                  const TLastImages &images, const QString &deviceError) {
        --readsPending;
        if (results.at(i).stage != FleetStage::Done) {
            if (result == DeviceReadResult::Ok) {
                rows[i].dev = read;
                rows[i].images = images;
            } else {
                ReadFailed(i, result, deviceError, QStringLiteral("read"));
            }
        }
        if (readsPending == 0)
            AfterReads();
    }

    // Every device is read: the clash check with what they hold, then each row's plan.
    void AfterReads() {
        if (phase != Phase::Reading)
            return;
        phase = Phase::Writing;
        if (cancelled) {
            CheckFinished();
            return;
        }
        QList<DeviceReadout> devices;
        for (int i = 0; i < rows.size(); ++i)
            if (results.at(i).stage != FleetStage::Done)
                devices << rows.at(i).dev;
        problems = CheckStaticAddresses(sheet, devices);
        if (!problems.isEmpty()) {
            for (int i = 0; i < rows.size(); ++i) {
                QStringList own;
                for (const SheetProblem &p : std::as_const(problems))
                    if (p.row == results.at(i).row || p.otherRow == results.at(i).row)
                        own << p.Text();
                Done(i, FleetOutcome::Rejected,
                     own.isEmpty()
                         ? QStringLiteral("the sheet was refused: %1").arg(problems.first().Text())
                         : own.join(QStringLiteral("; ")));
            }
            return;
        }
        for (int i = 0; i < rows.size(); ++i) {
            if (results.at(i).stage == FleetStage::Done)
                continue;
            Row &row = rows[i];
            row.plan = PlanRow(row.dev, sheet.rows.at(i));
            results[i].changes = hideSecrets(row.plan.diffs);
            if (!row.plan.errors.isEmpty()) {
                Done(i, FleetOutcome::Rejected, row.plan.errors.join(QStringLiteral("; ")));
            } else if (row.plan.Unchanged()) {
                Done(i, FleetOutcome::Unchanged);
            } else if (options.dryRun) {
                Done(i, FleetOutcome::WouldChange);
            } else {
                // A row that changes the device's credentials: they hold after the restart.
                const bool newUser =
                    std::any_of(row.plan.diffs.begin(), row.plan.diffs.end(),
                                [](const FieldDiff &d) { return d.field == UserField; });
                const bool newPassword =
                    std::any_of(row.plan.diffs.begin(), row.plan.diffs.end(),
                                [](const FieldDiff &d) { return d.field == PasswordField; });
                row.verifyUser = newUser ? credentialOf(row.plan.wanted.base.UserName) : row.user;
                row.verifyPassword =
                    newPassword ? credentialOf(row.plan.wanted.base.Password) : row.password;
                row.toWrite = true;
                SetStage(i, FleetStage::Waiting);
            }
        }
        Pump();
        CheckFinished();
    }

    // Starts writing rows while slots are free, in sheet order, one device per address.
    void Pump() {
        if (cancelled || phase != Phase::Writing)
            return;
        for (int i = 0; i < rows.size() && active < options.jobs; ++i)
            if (rows.at(i).toWrite && !busy.contains(rows.at(i).addressKey))
                Write(i);
    }

    void Write(int i) {
        Row &row = rows[i];
        row.toWrite = false;
        row.active = true;
        ++active;
        busy.insert(row.addressKey);
        SetStage(i, FleetStage::Writing);
        if (row.dev.z1Form) {
            QString error;
            if (!lan->WriteZ1(row.plan.wanted, error)) {
                Done(i, FleetOutcome::Rejected, QStringLiteral("z1: %1").arg(error));
                return;
            }
            results[i].written = true;
            Restarting(i);
            return;
        }
        const WriteSequence seq = KeepPlannedSteps(
            DeviceWriteSequence(row.plan.wanted, row.images, row.user, row.password),
            row.plan.blocks);
        if (!seq.badFields.isEmpty() || seq.steps.isEmpty()) {
            Done(i, FleetOutcome::Rejected,
                 QStringLiteral("%1: cannot be encoded")
                     .arg(QString::fromLatin1(seq.badFields.value(0))));
            return;
        }
        row.stepNames.clear();
        for (const WriteStep &s : seq.steps)
            row.stepNames << QString::fromLatin1(s.name);
        results[i].written = true;
        lan->Write(row.dev, seq, options.answerTimeoutMs,
                   [this, i](const TLanOutcome &o) { WriteDone(i, o); });
    }

    void WriteDone(int i, const TLanOutcome &o) {
        if (o.Ok()) {
            Restarting(i);
            return;
        }
        const QStringList &names = rows.at(i).stepNames;
        for (int k = 0; k < o.answers.size(); ++k) {
            const TLanAnswer &a = o.answers.at(k);
            if (a.status == stAck)
                continue;
            const QString step = names.value(k);
            if (a.status == stPswdErr)
                Done(i, FleetOutcome::PasswordRefused,
                     QStringLiteral("write: the device refused the user name or password at %1")
                         .arg(step));
            else
                Done(i, FleetOutcome::DeviceError,
                     QStringLiteral("write: the device answered %1 to %2")
                         .arg(LanAnswerWord(a), step));
            return;
        }
        Done(i, FleetOutcome::NoAnswer,
             QStringLiteral("write: no answer to %1")
                 .arg(names.mid(o.answers.size()).join(QStringLiteral(", "))));
    }

    void Restarting(int i) {
        rows[i].deadline = clock.elapsed() + options.waitMs;
        SetStage(i, FleetStage::Restarting);
        RequestSearch();
        if (!repeat.isActive())
            repeat.start(std::max(MinSearchGapMs, options.searchRepeatMs));
    }

    void RequestSearch() {
        if (soon.isActive())
            return;
        soon.start(int(std::max<qint64>(0, MinSearchGapMs - lastSearch.elapsed())));
    }

    bool AnyRestarting() const {
        return std::any_of(results.begin(), results.end(), [](const FleetRowResult &r) {
            return r.stage == FleetStage::Restarting;
        });
    }

    void SearchAgain() {
        if (!AnyRestarting())
            return;
        lan->Search();
        lastSearch.restart();
    }

    void CheckDeadlines() {
        const qint64 now = clock.elapsed();
        for (int i = 0; i < rows.size(); ++i)
            if (results.at(i).stage == FleetStage::Restarting && now >= rows.at(i).deadline)
                Done(i, FleetOutcome::NotBackAfterRestart,
                     QStringLiteral("no search reply within %1 s after the write")
                         .arg(options.waitMs / 1000.0));
        if (AnyRestarting())
            RequestSearch();
        else
            repeat.stop();
    }

    // Found again after the restart: read it and compare every cell of the row.
    void Verify(int i) {
        Row &row = rows[i];
        SetStage(i, FleetStage::Verifying);
        if (row.dev.z1Form) {
            TakeZ1Record(row.dev);
            Compare(i, row.dev);
            return;
        }
        lan->Read(row.dev, row.verifyUser, row.verifyPassword, options.answerTimeoutMs,
                  [this, i](DeviceReadResult result, const DeviceReadout &read, const TLastImages &,
                            const QString &deviceError) {
                      if (results.at(i).stage != FleetStage::Verifying)
                          return;
                      if (result == DeviceReadResult::Ok)
                          Compare(i, read);
                      else if (result == DeviceReadResult::Timeout &&
                               clock.elapsed() < rows.at(i).deadline)
                          // It answered the search before going down: look for it again.
                          Restarting(i, rows.at(i).deadline);
                      else
                          ReadFailed(i, result, deviceError,
                                     QStringLiteral("read after the restart"));
                  });
    }

    void Restarting(int i, qint64 deadline) {
        Restarting(i);
        rows[i].deadline = deadline;
    }

    void Compare(int i, const DeviceReadout &readBack) {
        QStringList errors;
        const QList<FieldDiff> mismatches = VerifyRow(readBack, sheet.rows.at(i), errors);
        results[i].model = readBack.model;
        if (mismatches.isEmpty() && errors.isEmpty()) {
            Done(i, FleetOutcome::Verified);
            return;
        }
        results[i].mismatches = hideSecrets(mismatches);
        QStringList reason;
        if (!mismatches.isEmpty())
            reason << mismatchText(results.at(i).mismatches);
        reason << errors;
        Done(i, FleetOutcome::VerifyFailed, reason.join(QStringLiteral("; ")));
    }

    void Cancel() {
        if (phase == Phase::Idle || phase == Phase::Finished || cancelled)
            return;
        cancelled = true;
        if (phase == Phase::Searching)
            searchWindow.stop();
        for (int i = 0; i < rows.size(); ++i) {
            const FleetStage stage = results.at(i).stage;
            if (stage == FleetStage::Waiting || stage == FleetStage::Reading)
                Done(i, FleetOutcome::Cancelled,
                     QStringLiteral("cancelled before the device was written"));
        }
        CheckFinished();
    }

    void CheckFinished() {
        if (finishing || phase == Phase::Idle)
            return;
        if (phase == Phase::Searching && !cancelled)
            return;
        for (const FleetRowResult &r : std::as_const(results))
            if (r.stage != FleetStage::Done)
                return;
        finishing = true;
        searchWindow.stop();
        repeat.stop();
        soon.stop();
        // Reported from the event loop: a slot may delete the engine.
        QMetaObject::invokeMethod(
            q,
            [this] {
                phase = Phase::Finished;
                emit q->OnFinished();
            },
            Qt::QueuedConnection);
    }
};

TFleetApply::TFleetApply(const FleetSheet &sheet, const FleetApplyOptions &options, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this, sheet, options)) {}

TFleetApply::~TFleetApply() = default;

void TFleetApply::Start() {
    d->Start();
}

void TFleetApply::Cancel() {
    d->Cancel();
}

bool TFleetApply::IsRunning() const {
    return d->phase != Private::Phase::Idle && d->phase != Private::Phase::Finished;
}

const QList<FleetRowResult> &TFleetApply::Results() const {
    return d->results;
}

const QList<SheetProblem> &TFleetApply::Problems() const {
    return d->problems;
}
