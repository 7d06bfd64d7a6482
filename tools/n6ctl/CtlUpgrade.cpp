/*
 * Runs a firmware upgrade of one device from the command line on top of TUpgradeSession, and turns
 * the session's signals into printed output and an exit code. Run checks the arguments, sets the
 * ports, connects the signal handlers, starts the session and waits in a local event loop until
 * Finish records how it ended. The handlers share state with Run and Report. m_lastWords holds the
 * words of the latest status or reason. m_refusal and m_refusalCode describe a start that was
 * refused. Finish saves the block counters before Stop. StatusRows gives each status its summary
 * word, message and exit code.
 */
#include "CtlUpgrade.h"

#include "CtlCampaign.h"
#include "CtlFields.h"
#include "CtlOutput.h"

#include <Terminal.h>
#include <UpgradeSession.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonObject>

#include <cstdio>

namespace {

// The session's statuses in the words of a command line: the outcome word of the summary line
// (the statuses that end a command), the words of a refusal or failure, and the exit code.
struct StatusRow {
    // One row per UpgradeStatus. outcome is null for statuses that Finish never records, and words
    // is null where the status has no message of its own.
    UpgradeStatus status;
    const char *outcome;
    const char *words;
    int exitCode;
};

const StatusRow StatusRows[] = {
    {UpgradeStatus::NoTarget, nullptr, "the device's MAC and IP and the local address are needed",
     ExitUsage},
    {UpgradeStatus::NoFileName, nullptr, "a firmware file is needed", ExitUsage},
    {UpgradeStatus::NotSameSubnet, nullptr,
     "the device and the local address must be in one /24 subnet", ExitUsage},
    {UpgradeStatus::Searching, nullptr, nullptr, ExitOk},
    {UpgradeStatus::BootAnswered, nullptr, nullptr, ExitOk},
    {UpgradeStatus::Progress, nullptr, nullptr, ExitOk},
    {UpgradeStatus::Succeeded, "succeeded", nullptr, ExitOk},
    {UpgradeStatus::TimedOut, "timeout", nullptr, ExitTimeout},
    {UpgradeStatus::Failed, "failed", "upgrade failed", ExitUpgradeFailed},
    {UpgradeStatus::Mismatch, "mismatch", "the firmware does not match the device's hardware",
     ExitMismatch},
};

// Every status has its row.
const StatusRow &Row(UpgradeStatus status) {
    // A linear search over the rows. A status without a row would get the first row, NoTarget with
    // ExitUsage.
    for (const StatusRow &row : StatusRows)
        if (row.status == status)
            return row;
    return StatusRows[0];
}

// Why, in the words of a command line (empty for none).
QString ReasonWords(const UpgradeReason &r) {
    const auto n = [](qint64 value) {
        return QString::number(value);
    };
    // Each failure kind builds its message from the reason's fields. None falls out of the switch
    // to the empty string, so Words then falls back to the status's own words.
    switch (r.kind) {
    case UpgradeFailure::None:
        break;
    case UpgradeFailure::AddressNotIPv4:
        return QStringLiteral("%1 is not an IPv4 address").arg(r.subject);
    case UpgradeFailure::MacMalformed:
        return QStringLiteral("%1 is not a MAC address").arg(r.subject);
    case UpgradeFailure::FileUnreadable:
        return QStringLiteral("cannot read %1: %2").arg(r.subject, r.systemError);
    case UpgradeFailure::FileTooShort:
        return QStringLiteral("%1 has %2 bytes, fewer than its 4-byte hardware identifier")
            .arg(r.subject, n(r.size));
    case UpgradeFailure::FileTooLarge:
        return QStringLiteral("%1 is larger than the %2 bytes 65535 blocks carry")
            .arg(r.subject, n(r.limit));
    case UpgradeFailure::PortNotBound: {
        QString words =
            QStringLiteral("port %1 on %2: %3").arg(n(r.port), r.subject, r.systemError);
        // The hint about the right to bind low ports is added whenever the reason says that right
        // matters, after the port, address and system error.
        if (r.lowPortRight != LowPortRight::NotNeeded)
            words += QStringLiteral("; ") + LowPortRightHint();
        return words;
    }
    case UpgradeFailure::TriggerNotSent:
        return QStringLiteral("the trigger could not be sent: %1").arg(r.systemError);
    case UpgradeFailure::BootReplyNotBuilt:
        return QStringLiteral("the boot reply could not be built");
    case UpgradeFailure::BootReplyNotSent:
        return QStringLiteral("the boot reply could not be sent: %1").arg(r.systemError);
    case UpgradeFailure::BlockNotSent:
        return QStringLiteral("block %1 could not be sent: %2").arg(n(r.block), r.systemError);
    }
    return QString();
}

// The reason's words, or the status's own where there is no reason.
QString Words(UpgradeStatus status, const UpgradeReason &reason) {
    const QString why = ReasonWords(reason);
    if (!why.isEmpty())
        return why;
    const char *words = Row(status).words;
    return words ? QString::fromLatin1(words) : QString();
}

// Every connection uses the member m_session as its context object. The connections therefore end
// with that member and never call into an Upgrade that has been destroyed.
class Upgrade {
public:
    // Whether progress lines are drawn is decided once, here, from whether stderr is a terminal.
    explicit Upgrade(const CtlOptions &o)
        : m_o(o)
        , m_progress(StderrIsTerminal()) {}

    // Each check returns ExitUsage before the session is touched. The checks are: no serial port,
    // exactly two arguments, a MAC that MacDigitsOf accepts, and both --ip and --local.
    int Run() {
        if (!m_o.serialPort.isEmpty()) {
            CtlFail(QStringLiteral("upgrade works over the LAN, not over the serial cable"));
            return ExitUsage;
        }
        if (m_o.args.size() != 2) {
            CtlFail(QStringLiteral("upgrade wants the device's MAC and a firmware file"));
            return ExitUsage;
        }
        const QByteArray mac = MacDigitsOf(m_o.args.at(0));
        if (mac.isEmpty()) {
            CtlFail(
                QStringLiteral("%1 is not a MAC address (twelve hex digits)").arg(m_o.args.at(0)));
            return ExitUsage;
        }
        if (m_o.targetIp.isEmpty() || m_o.localIp.isEmpty()) {
            CtlFail(QStringLiteral("upgrade wants --ip (the device's address) and --local (the "
                                   "address to serve from)"));
            return ExitUsage;
        }
        m_session.SetPorts(UpgradePorts::FromOffset(m_o.portOffset));
        // The handlers must be connected before Start, because Start can report a refusal through
        // OnStatus, and only those handlers fill m_refusal and m_refusalCode.
        ConnectSession();
        // The clock starts before Start, so the reported seconds include the wait for the device's
        // boot request.
        m_clock.start();
        if (!m_session.Start(m_o.targetIp, QString::fromLatin1(mac), m_o.localIp, m_o.args.at(1))) {
            // If no status arrived before the refusal, m_refusalCode is still its default,
            // ExitUsage.
            CtlFail(m_refusal);
            return m_refusalCode;
        }
        // Finish may already have run inside Start. A loop started after that would never be quit,
        // so it is skipped.
        if (!m_done) {
            QEventLoop loop;
            m_loop = &loop;
            loop.exec();
            m_loop = nullptr;
        }
        const qint64 ms = m_clock.elapsed();
        m_session.Stop();
        // This ends the line that the "\r" progress updates kept rewriting.
        if (m_progress)
            std::fputc('\n', stderr);
        return Report(ms);
    }

private:
    void ConnectSession() {
        QObject::connect(&m_session, &TUpgradeSession::OnStatus, &m_session,
                         [this](UpgradeStatus status, const UpgradeReason &reason) {
                             // Every status replaces m_lastWords, so the "failed:" line in Report
                             // shows the words of the latest status or reason.
                             m_lastWords = Words(status, reason);
                             // TimeoutStage uses this to tell a device that never answered apart
                             // from one that answered but never asked for the file.
                             if (status == UpgradeStatus::BootAnswered)
                                 m_bootAnswered = true;
                             // Before the start a status is a refusal: file problems are failures,
                             // the rest a wrong command line.
                             if (!m_started)
                                 refuse(status);
                         });
        QObject::connect(&m_session, &TUpgradeSession::OnStarted, &m_session,
                         [this] { m_started = true; });
        QObject::connect(&m_session, &TUpgradeSession::OnAlert, &m_session,
                         [this](UpgradeStatus status) {
                             // An alert carries no reason, so its words come from the status row.
                             m_lastWords = Words(status, UpgradeReason());
                             refuse(status);
                         });
        QObject::connect(&m_session, &TUpgradeSession::OnProgress, &m_session, [this](int percent) {
            // Busy() keeps a progress signal that arrives after the end from redrawing the line.
            // The "\r" redraws the line in place, for example "upgrade  42% (block 210 of 500)".
            if (m_progress && m_session.Busy())
                std::fprintf(stderr, "\rn6ctl: upgrade %3d%% (block %d of %d)", percent,
                             m_session.CurrentBlock(), m_session.BlockCount());
        });
        // The first mismatch report ends the command; Finish ignores any OnFinished that comes
        // after it.
        QObject::connect(&m_session, &TUpgradeSession::OnMismatchReported, &m_session,
                         [this] { Finish(UpgradeStatus::Mismatch); });
        QObject::connect(&m_session, &TUpgradeSession::OnFinished, &m_session,
                         [this](UpgradeOutcome outcome) {
                             // Any outcome other than Succeeded or TimedOut is reported as Failed.
                             Finish(outcome == UpgradeOutcome::Succeeded  ? UpgradeStatus::Succeeded
                                    : outcome == UpgradeOutcome::TimedOut ? UpgradeStatus::TimedOut
                                                                          : UpgradeStatus::Failed);
                         });
    }

    void refuse(UpgradeStatus status) {
        // Run prints m_refusal only when Start returned false. After the start, this only keeps
        // the latest words and exit code.
        m_refusal = QStringLiteral("upgrade: ") + m_lastWords;
        m_refusalCode = Row(status).exitCode;
    }

    void Finish(UpgradeStatus r) {
        // Only the first end counts, so a later OnFinished cannot overwrite a Mismatch.
        if (m_done)
            return;
        m_done = true;
        m_result = r;
        // What the session knew at the end, before Stop() clears it.
        m_blocksSent = m_session.BlocksSent();
        m_block = m_session.CurrentBlock();
        // m_loop is null when Finish runs inside Start. In that case m_done tells Run to skip the
        // loop.
        if (m_loop)
            m_loop->quit();
    }

    // Where a timeout happened, in words.
    QString TimeoutStage() const {
        // m_block is the block reached at the end, and 0 before any block was sent.
        if (m_block > 0)
            return QStringLiteral("block %1 was not acknowledged").arg(m_block);
        if (m_bootAnswered)
            return QStringLiteral("the device did not ask for the file");
        return QStringLiteral("no boot request from the device (is the MAC right, and the "
                              "device on this network?)");
    }

    int Report(qint64 ms) {
        // For example, 120 block sends with block 100 reached give 20 retransmissions. qMax keeps
        // the count at 0 when fewer sends than the block number were recorded.
        const int blocks = m_session.BlockCount();
        // Blocks go out in order from 1, so every send beyond the block reached is a repeat.
        const int retransmissions = qMax(0, m_blocksSent - m_block);
        const double seconds = double(ms) / 1000.0;
        if (m_o.json) {
            // m_result is either its default, Failed, or a status that Finish recorded. Each of
            // these rows has an outcome word, so the outcome is never null here.
            QJsonObject root{{"outcome", Row(m_result).outcome},
                             {"blocks", blocks},
                             {"blocksSent", m_blocksSent},
                             {"retransmissions", retransmissions},
                             {"seconds", seconds}};
            if (m_result != UpgradeStatus::Succeeded)
                root["block"] = m_block;
            CtlPrintJson(QJsonDocument(root));
        } else {
            CtlPrint(QStringLiteral("upgrade: %1, %2 of %3 blocks, %4 retransmissions, %5 s")
                         .arg(QLatin1String(Row(m_result).outcome))
                         .arg(m_result == UpgradeStatus::Succeeded ? blocks : qMax(0, m_block - 1))
                         .arg(blocks)
                         .arg(retransmissions)
                         .arg(seconds, 0, 'f', 2));
        }
        // Succeeded prints no second line. Each other outcome explains itself after the summary,
        // and Failed reuses the latest words.
        switch (m_result) {
        case UpgradeStatus::Mismatch:
            CtlFail(QStringLiteral("upgrade: the device's boot request names other hardware "
                                   "than %1 is for")
                        .arg(m_o.args.at(1)));
            break;
        case UpgradeStatus::TimedOut:
            CtlFail(QStringLiteral("upgrade: timeout: ") + TimeoutStage());
            break;
        case UpgradeStatus::Failed:
            CtlFail(QStringLiteral("upgrade: failed: ") + m_lastWords);
            break;
        default:
            break;
        }
        // The exit code comes from the row; for example, TimedOut exits with ExitTimeout and
        // Mismatch with ExitMismatch.
        return Row(m_result).exitCode;
    }

    CtlOptions m_o;
    TUpgradeSession m_session;
    QEventLoop *m_loop = nullptr;
    QElapsedTimer m_clock;
    bool m_progress = false;
    bool m_started = false;
    bool m_done = false;
    bool m_bootAnswered = false;
    UpgradeStatus m_result = UpgradeStatus::Failed;
    int m_blocksSent = 0;
    int m_block = 0;
    QString m_lastWords; // the last status's or reason's words
    QString m_refusal;
    int m_refusalCode = ExitUsage;
};

} // namespace

// --all or any --mac makes the command a campaign over several devices; otherwise a single Upgrade
// runs.
int RunUpgradeCommand(const CtlOptions &options) {
    if (options.all || !options.macs.isEmpty())
        return RunCampaignCommand(options);
    return Upgrade(options).Run();
}

// This makes ReasonWords available outside the anonymous namespace of this file.
QString UpgradeReasonWords(const UpgradeReason &reason) {
    return ReasonWords(reason);
}
