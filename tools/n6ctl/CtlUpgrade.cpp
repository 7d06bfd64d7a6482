#include "CtlUpgrade.h"

#include "CtlFields.h"
#include "CtlOutput.h"

#include <Terminal.h>
#include <UpgradeSession.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonObject>

#include <cstdio>

namespace {

// How the command ended.
enum class Result { Succeeded, TimedOut, Failed, Mismatch };

const char *ResultWord(Result r) {
    switch (r) {
    case Result::Succeeded:
        return "succeeded";
    case Result::TimedOut:
        return "timeout";
    case Result::Failed:
        return "failed";
    case Result::Mismatch:
        return "mismatch";
    }
    return "";
}

// The session's status keys in the words of a command line.
QString KeyText(const QString &key) {
    if (key == QLatin1String("lang_Hint_UpNoClient"))
        return QStringLiteral("the device's MAC and IP and the local address are needed");
    if (key == QLatin1String("lang_Hint_UpNoFileName"))
        return QStringLiteral("a firmware file is needed");
    if (key == QLatin1String("lang_Hint_UpNoSamNetwork"))
        return QStringLiteral("the device and the local address must be in one /24 subnet");
    if (key == QLatin1String("lang_Hint_Upfailed"))
        return QStringLiteral("upgrade failed");
    if (key == QLatin1String("lang_Hint_BinNotMatch"))
        return QStringLiteral("the firmware does not match the device's hardware");
    return key;
}

// The session's reason after a status text, without its brackets.
QString Reason(const QString &detail) {
    const QString d = detail.trimmed();
    return d.startsWith(QLatin1Char('(')) && d.endsWith(QLatin1Char(')')) ? d.mid(1, d.size() - 2)
                                                                          : d;
}

class Upgrade {
public:
    explicit Upgrade(const CtlOptions &o)
        : m_o(o)
        , m_progress(StderrIsTerminal()) {}

    int run() {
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
        m_session.SetPorts(m_o.portOffset >= 0 ? UpgradePorts().WithOffset(m_o.portOffset)
                                               : UpgradePorts::FromEnvironment());
        connectSession();
        m_clock.start();
        if (!m_session.Start(m_o.targetIp, QString::fromLatin1(mac), m_o.localIp, m_o.args.at(1))) {
            CtlFail(m_refusal);
            return m_refusalCode;
        }
        if (!m_done) {
            QEventLoop loop;
            m_loop = &loop;
            loop.exec();
            m_loop = nullptr;
        }
        const qint64 ms = m_clock.elapsed();
        m_session.Stop();
        if (m_progress)
            std::fputc('\n', stderr);
        return report(ms);
    }

private:
    void connectSession() {
        QObject::connect(&m_session, &TUpgradeSession::Status, &m_session,
                         [this](const QString &key, const QString &detail) {
                             m_lastKey = key;
                             m_lastDetail = Reason(detail);
                             if (key == QLatin1String("lang_Hint_UpReady"))
                                 m_bootAnswered = true;
                             // Before the start a status is a refusal: file problems are failures,
                             // the rest a wrong command line.
                             if (!m_started) {
                                 m_refusal = QStringLiteral("upgrade: ") +
                                             (m_lastDetail.isEmpty() ? KeyText(key) : m_lastDetail);
                                 m_refusalCode = key == QLatin1String("lang_Hint_Upfailed")
                                                     ? ExitUpgradeFailed
                                                     : ExitUsage;
                             }
                         });
        QObject::connect(&m_session, &TUpgradeSession::Started, &m_session,
                         [this] { m_started = true; });
        QObject::connect(&m_session, &TUpgradeSession::Alert, &m_session,
                         [this](const QString &key) {
                             m_refusal = QStringLiteral("upgrade: ") + KeyText(key);
                             m_refusalCode = ExitUsage;
                         });
        QObject::connect(&m_session, &TUpgradeSession::Progress, &m_session, [this](int percent) {
            if (m_progress && m_session.Busy())
                std::fprintf(stderr, "\rn6ctl: upgrade %3d%% (block %d of %d)", percent,
                             m_session.CurrentBlock(), m_session.BlockCount());
        });
        QObject::connect(&m_session, &TUpgradeSession::MismatchReported, &m_session,
                         [this] { finish(Result::Mismatch); });
        QObject::connect(&m_session, &TUpgradeSession::Finished, &m_session,
                         [this](UpgradeOutcome outcome) {
                             finish(outcome == UpgradeOutcome::Succeeded  ? Result::Succeeded
                                    : outcome == UpgradeOutcome::TimedOut ? Result::TimedOut
                                                                          : Result::Failed);
                         });
    }

    void finish(Result r) {
        if (m_done)
            return;
        m_done = true;
        m_result = r;
        // What the session knew at the end, before Stop() clears it.
        m_blocksSent = m_session.BlocksSent();
        m_block = m_session.CurrentBlock();
        if (m_loop)
            m_loop->quit();
    }

    // Where a timeout happened, in words.
    QString timeoutStage() const {
        if (m_block > 0)
            return QStringLiteral("block %1 was not acknowledged").arg(m_block);
        if (m_bootAnswered)
            return QStringLiteral("the device did not ask for the file");
        return QStringLiteral("no boot request from the device (is the MAC right, and the "
                              "device on this network?)");
    }

    int report(qint64 ms) {
        const int blocks = m_session.BlockCount();
        // Blocks go out in order from 1, so every send beyond the block reached is a repeat.
        const int retransmissions = qMax(0, m_blocksSent - m_block);
        const double seconds = double(ms) / 1000.0;
        if (m_o.json) {
            QJsonObject root{{"outcome", ResultWord(m_result)},
                             {"blocks", blocks},
                             {"blocksSent", m_blocksSent},
                             {"retransmissions", retransmissions},
                             {"seconds", seconds}};
            if (m_result != Result::Succeeded)
                root["block"] = m_block;
            CtlPrintJson(QJsonDocument(root));
        } else {
            CtlPrint(QStringLiteral("upgrade: %1, %2 of %3 blocks, %4 retransmissions, %5 s")
                         .arg(QLatin1String(ResultWord(m_result)))
                         .arg(m_result == Result::Succeeded ? blocks : qMax(0, m_block - 1))
                         .arg(blocks)
                         .arg(retransmissions)
                         .arg(seconds, 0, 'f', 2));
        }
        switch (m_result) {
        case Result::Succeeded:
            return ExitOk;
        case Result::Mismatch:
            CtlFail(QStringLiteral("upgrade: the device's boot request names other hardware "
                                   "than %1 is for")
                        .arg(m_o.args.at(1)));
            return ExitMismatch;
        case Result::TimedOut:
            CtlFail(QStringLiteral("upgrade: timeout: ") + timeoutStage());
            return ExitTimeout;
        case Result::Failed:
            CtlFail(QStringLiteral("upgrade: failed: ") +
                    (m_lastDetail.isEmpty() ? KeyText(m_lastKey) : m_lastDetail));
            return ExitUpgradeFailed;
        }
        return ExitUpgradeFailed;
    }

    CtlOptions m_o;
    TUpgradeSession m_session;
    QEventLoop *m_loop = nullptr;
    QElapsedTimer m_clock;
    bool m_progress = false;
    bool m_started = false;
    bool m_done = false;
    bool m_bootAnswered = false;
    Result m_result = Result::Failed;
    int m_blocksSent = 0;
    int m_block = 0;
    QString m_lastKey, m_lastDetail;
    QString m_refusal;
    int m_refusalCode = ExitUsage;
};

} // namespace

int RunUpgradeCommand(const CtlOptions &options) {
    return Upgrade(options).run();
}
