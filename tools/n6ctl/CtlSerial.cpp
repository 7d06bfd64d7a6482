/*
 * Carries out read and write over a serial configuration cable with one TComSession.
 * SerialCommands routes the session's signals into an Outcome record and a DeviceReadout. Each
 * operation runs synchronously: start it, run a local event loop until the session reports it
 * done, then inspect what the handlers recorded. A write always reads first, applies the
 * FIELD=VALUE assignments to that readout and checks the warnings. It then sends either the Z1
 * block or the Z2 base, port and restart frames, and counts acknowledgements as answers.
 */
#include "CtlSerial.h"

#include "CtlFields.h"
#include "CtlOutput.h"
#include "CtlWarnings.h"

#include <ComSession.h>
#include <GbkText.h>
#include <Unit_ProFun.h>
#include <Z1Block.h>

#include <QEventLoop>
#include <QFile>

namespace {

// The match ignores case. Anything but z1, z2 or z3 yields ModelNone, which Run rejects.
int ModelOf(const QString &word) {
    const QString w = word.toLower();
    return w == "z1" ? ModelZ1 : w == "z2" ? ModelZ2 : w == "z3" ? ModelZ3 : ModelNone;
}

// One serial operation's outcome, as the session reported it.
struct Outcome {
    bool opened = false;
    QString openError;
    bool sendFailed = false;
    QString lost;          // the port went away during the operation: the system's reason
    bool badReply = false; // a Z1 answer with a wrong lead, type or sum
    // Write turns the first of these counted acks into answers for its steps, one per step.
    int acks = 0;
};

class SerialCommands {
public:
    explicit SerialCommands(const CtlOptions &o)
        : m_o(o) {
        m_com.SetPort(o.serialPort, o.baud);
        m_dev.model = ModelOf(o.model);
        // Z1 and Z3 use the Z1 block form; only Z2 uses the base and port images.
        m_dev.z1Form = m_dev.model != ModelZ2;
        m_dev.mac = QString();
        QObject::connect(&m_com, &TComSession::OnComOpened, &m_com,
                         [this] { m_out.opened = true; });
        QObject::connect(&m_com, &TComSession::OnComOpenFailed, &m_com,
                         [this](const QString &reason) { m_out.openError = reason; });
        QObject::connect(&m_com, &TComSession::OnSendFailed, &m_com,
                         [this] { m_out.sendFailed = true; });
        QObject::connect(&m_com, &TComSession::OnComLost, &m_com,
                         [this](const QString &, const QString &why) {
                             m_out.lost = why.isEmpty() ? QStringLiteral("gone") : why;
                         });
        // Each ack is counted, and once the expected number is reached the operation is ended at
        // once.
        QObject::connect(&m_com, &TComSession::OnAck, &m_com, [this] {
            ++m_out.acks;
            if (m_out.acks >= m_expectedAcks)
                m_com.FinishNow();
        });
        QObject::connect(&m_com, &TComSession::OnZ1ReplyBad, &m_com,
                         [this] { m_out.badReply = true; });
        // A valid Z1 reply is the whole answer for Z1 and Z3, so the operation ends here.
        QObject::connect(&m_com, &TComSession::OnZ1Reply, &m_com, [this](const QByteArray &b) {
            m_dev.z1 = DecodeZ1Image(b);
            m_dev.hasZ1 = true;
            m_com.FinishNow();
        });
        QObject::connect(&m_com, &TComSession::OnParamRead, &m_com,
                         [this](const TBaseParam &base, const TarrComParam &ports, bool, int) {
                             m_dev.base = base;
                             m_dev.port = ports.value(0);
                             m_dev.hasParam = true;
                         });
        QObject::connect(&m_com, &TComSession::OnCloudRead, &m_com,
                         [this](const TarrCloudParam &cloud, bool, int) {
                             m_dev.cloud = cloud.value(0);
                             m_dev.hasCloud = true;
                         });
        QObject::connect(&m_com, &TComSession::OnHeartRegRead, &m_com,
                         [this](const QByteArray &image, bool, int) {
                             m_dev.heartreg = DecodeHeartRegImage(image);
                             m_dev.hasHeartReg = true;
                             m_com.FinishNow(); // the last answer of a Z2 read
                         });
    }

    // The checks run in this order: command, model, arguments. A write's assignments are collected
    // before any port is opened, so a bad FIELD=VALUE sends nothing.
    int Run() {
        const QString &c = m_o.command;
        if (c != "read" && c != "write") {
            CtlFail(QStringLiteral("%1 does not work over the serial cable (read, write)").arg(c));
            return ExitUsage;
        }
        if (m_dev.model == ModelNone) {
            CtlFail(QStringLiteral("--model wants z1, z2 or z3, not %1").arg(m_o.model));
            return ExitUsage;
        }
        if (c == "read" && !m_o.args.isEmpty()) {
            CtlFail(
                QStringLiteral("read --serial takes no arguments, not %1").arg(m_o.args.first()));
            return ExitUsage;
        }
        if (c == "write") {
            const int rc = TakeAssignments();
            if (rc != ExitOk)
                return rc;
        }
        // A write also reads first, and its changes are applied on top of that readout.
        const int rc = Read();
        if (rc != ExitOk || c == "read")
            return rc;
        return Write();
    }

private:
    // Runs one operation to its end (the port closed again).
    void Finish() {
        // If the operation has already ended, Busy is false and the loop is skipped. Otherwise the
        // loop runs until OnOperationDone.
        QEventLoop loop;
        QObject::connect(&m_com, &TComSession::OnOperationDone, &loop, &QEventLoop::quit);
        if (m_com.Busy())
            loop.exec();
    }

    // The port's exit code when it could not be opened or went away during the operation.
    int OpenExit(const QString &what) {
        // A lost port outranks everything, even an open that succeeded.
        if (!m_out.lost.isEmpty()) {
            CtlFail(QStringLiteral("%1: the serial port %2 was lost (%3)")
                        .arg(what, m_o.serialPort, m_out.lost));
            return ExitBindFailed;
        }
        if (m_out.opened)
            return ExitOk;
        // An empty reason is shown as "no port given".
        QString why = m_out.openError.isEmpty() ? QStringLiteral("no port given") : m_out.openError;
        CtlFail(QStringLiteral("%1: cannot open the serial port %2 (%3)")
                    .arg(what, m_o.serialPort, why));
        return ExitBindFailed;
    }

    // The readout with the device section filled from what the device sent (a device on the
    // cable was not found by a search).
    DeviceReadout Shown() const {
        // The parameter images take precedence over the Z1 block. A Z2 read fills the IP, name and
        // MAC from the base image; a Z1 or Z3 read fills only the IP.
        DeviceReadout r = m_dev;
        if (m_dev.hasParam) {
            r.ip = QString::fromLatin1(m_dev.base.StaticIP);
            r.name = m_dev.base.ModName;
            r.mac = QString::fromLatin1(m_dev.base.UserMAC);
        } else if (m_dev.hasZ1) {
            r.ip = QString::fromLatin1(m_dev.z1.ModuleIP);
        }
        return r;
    }

    QJsonObject DeviceJson() const {
        // Only the "device" object of the readout's JSON is kept, with SerialPort added to it.
        QJsonObject device = ReadoutToJson(Shown()).value("device").toObject();
        device["SerialPort"] = m_o.serialPort;
        return device;
    }

    int Read() {
        m_out = Outcome();
        // A read ends on its final reply, not on acks, so this huge count keeps the ack handler
        // from ending it early.
        m_expectedAcks = 1 << 30;
        m_com.StartRead(ComReadType(m_dev.model));
        Finish();
        if (const int rc = OpenExit(QStringLiteral("read")); rc != ExitOk)
            return rc;
        // A bad Z1 reply fails the read only if no good reply arrived.
        if (m_out.badReply && !m_dev.hasZ1) {
            CtlFail(QStringLiteral("read: the device's answer has a wrong header or checksum"));
            return ExitDeviceError;
        }
        // If neither image arrived, the device is treated as not answering.
        if (!m_dev.hasParam && !m_dev.hasZ1) {
            CtlFail(QStringLiteral("read: the device did not answer on %1 (is CFG connected to "
                                   "GND, and is it a %2?)")
                        .arg(m_o.serialPort, CtlModelName(m_dev.model)));
            return ExitTimeout;
        }
        if (m_o.command == "read") {
            if (m_o.json) {
                QJsonObject root = ReadoutToJson(Shown());
                root["device"] = DeviceJson();
                CtlPrintJson(QJsonDocument(root));
            } else {
                QStringList lines = ReadoutToLines(Shown());
                // SerialPort is inserted after the leading device.* lines so that it sits in the
                // device section. With no such lines, it comes first.
                int at = 0;
                while (at < lines.size() && lines.at(at).startsWith(QLatin1String("device.")))
                    ++at;
                lines.insert(at, QStringLiteral("device.SerialPort = ") + m_o.serialPort);
                for (const QString &line : std::as_const(lines))
                    CtlPrint(line);
            }
        }
        return ExitOk;
    }

    int TakeAssignments() { return CollectAssignments(m_o, m_o.args, m_assignments); }

    int Write() {
        QStringList errors, sections;
        // The assignments change only the readout in memory. On any error, each error is printed
        // and nothing is sent.
        if (!ApplyAssignments(m_dev, m_assignments, errors, sections)) {
            for (const QString &e : std::as_const(errors))
                CtlFail(e + QStringLiteral(" (nothing sent)"));
            return ExitBadField;
        }
        // On the cable there is no device list: the address rules see this device alone.
        if (const int rc = CheckSaveWarnings(m_dev, {}, m_o.force); rc != ExitOk)
            return rc;
        QStringList steps;
        m_out = Outcome();
        ComWriteStart started;
        if (m_dev.z1Form) {
            // The Z1 block is a single frame answered by a single ack.
            steps = QStringList{"z1"};
            m_expectedAcks = 1;
            started = m_com.StartWriteZ1(m_dev.z1);
            if (started.result == ComWriteStart::BadField) {
                CtlFail(QStringLiteral("z1: %1 (nothing sent)").arg(started.badField));
                return ExitBadField;
            }
        } else {
            // Z2 writes cover only base and port, so any other section refuses the whole write
            // before sending.
            for (const QString &s : std::as_const(sections)) {
                if (s != "base" && s != "port") {
                    CtlFail(QStringLiteral("%1 fields are not written over the serial cable (only "
                                           "base and port; nothing sent)")
                                .arg(s));
                    return ExitBadField;
                }
            }
            steps = QStringList{"base", "port", "restart"};
            // Three acks are expected, one each for base, port and restart.
            m_expectedAcks = 3;
            started = m_com.StartWriteZ2(m_dev.base, m_dev.port);
            if (started.result == ComWriteStart::BadField) {
                CtlFail(
                    QStringLiteral("%1: cannot be encoded (nothing sent)").arg(started.badField));
                return ExitBadField;
            }
        }
        // The BadField cases have already returned, so this catches a start the session did not
        // accept for another reason.
        if (!started) {
            // The read before it took the port's Z2 answer; nothing else runs here.
            CtlFail(QStringLiteral("write: the serial write could not start (nothing sent)"));
            return ExitDeviceError;
        }
        Finish();
        if (const int rc = OpenExit(QStringLiteral("write")); rc != ExitOk)
            return rc;
        QList<CtlAnswer> answers;
        // Acks are matched to steps in order. With 2 acks for 3 steps, restart is unanswered and
        // ReportSteps gives ExitTimeout.
        for (int i = 0; i < m_out.acks && i < steps.size(); ++i)
            answers.append(CtlAnswer{stAck, QString()});
        return ReportSteps(m_o.json, DeviceJson(), steps, answers, QStringLiteral("write"));
    }

    CtlOptions m_o;
    TComSession m_com;
    DeviceReadout m_dev;
    Outcome m_out;
    int m_expectedAcks = 0;
    QList<QPair<QString, QString>> m_assignments;
};

} // namespace

int RunSerialCommand(const CtlOptions &options) {
    // The object is temporary, so the session and its port live only for this call.
    return SerialCommands(options).Run();
}
