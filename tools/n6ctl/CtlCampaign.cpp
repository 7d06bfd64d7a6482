/*
 * Runs a firmware upgrade on many devices from the command line. It checks the options, builds the
 * firmware file of each model, and picks the targets from one LAN search. It then drives a
 * TUpgradeCampaign inside a local event loop until OnFinished quits that loop. Each device change
 * either redraws a progress line on stderr, only when stderr is a terminal, or, once the device
 * reaches Done, prints its line or JSON object on stdout. After the loop come a summary and an
 * optional CSV record, and CampaignOutcomeWord and CampaignReasonWords give the same words to the
 * text, JSON and CSV.
 */
#include "CtlCampaign.h"

#include "CtlOutput.h"
#include "CtlSession.h"
#include "CtlUpgrade.h"

#include <CampaignRecord.h>
#include <Terminal.h>
#include <Unit_Public.h>
#include <UpgradeCampaign.h>

#include <QEventLoop>
#include <QFileInfo>
#include <QJsonObject>
#include <QMap>
#include <QSaveFile>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

// Case and surrounding spaces are ignored, so " Z2 " gives ModelZ2. Any other word, an empty one
// included, gives ModelNone, which every caller here treats as a usage error.
int ModelOfWord(const QString &word) {
    const QString w = word.trimmed().toLower();
    return w == "z1" ? ModelZ1 : w == "z2" ? ModelZ2 : w == "z3" ? ModelZ3 : ModelNone;
}

// Twelve upper-case hex digits, or empty when `text` is no MAC.
QByteArray MacDigits(const QString &text) {
    // Spaces, colons and hyphens are skipped, so "00:1a-2B 3c:4d:5e" gives "001A2B3C4D5E". Any
    // other non-hex character rejects the whole text, and so does a digit count other than twelve.
    QByteArray digits;
    for (const QChar c : text) {
        if (c.isSpace() || c == QLatin1Char(':') || c == QLatin1Char('-'))
            continue;
        if (!std::isxdigit(c.toLatin1()))
            return QByteArray();
        digits.append(char(c.toUpper().toLatin1()));
    }
    return digits.size() == 12 ? digits : QByteArray();
}

// Carries the same fields as DeviceLine plus the local address, with outcome and reason in the
// words the CSV record uses.
QJsonObject DeviceJson(const CampaignDevice &d) {
    return QJsonObject{{"mac", QString::fromLatin1(d.mac)},
                       {"address", d.address},
                       {"model", ModelName(d.model)},
                       {"localAddress", d.localAddress},
                       {"versionBefore", d.versionBefore},
                       {"versionAfter", d.versionAfter},
                       {"outcome", CampaignOutcomeWord(d.outcome)},
                       {"reason", CampaignReasonWords(d)}};
}

// One JSON object on one line: a script reads the devices as they end, line by line.
void JsonLine(const QJsonObject &object) {
    // Compact mode keeps the whole object on a single line.
    CtlPrint(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

// Builds "MAC ADDRESS MODEL BEFORE -> AFTER OUTCOME". An empty address or version, or a zero
// model, shows as "-". The reason words follow after ": " only when there are any.
QString DeviceLine(const CampaignDevice &d) {
    QString line =
        QStringLiteral("%1 %2 %3 %4 -> %5 %6")
            .arg(QString::fromLatin1(d.mac), d.address.isEmpty() ? QStringLiteral("-") : d.address,
                 d.model ? ModelName(d.model) : QStringLiteral("-"),
                 d.versionBefore.isEmpty() ? QStringLiteral("-") : d.versionBefore,
                 d.versionAfter.isEmpty() ? QStringLiteral("-") : d.versionAfter,
                 CampaignOutcomeWord(d.outcome));
    const QString why = CampaignReasonWords(d);
    if (!why.isEmpty())
        line += QStringLiteral(": ") + why;
    return line;
}

// Holds a copy of the options and whether progress is drawn. Run is the only entry point and is
// called once per command.
class Campaign {
public:
    // Decided once at construction: progress lines use carriage returns, so they are drawn only
    // when stderr is a terminal and never written into a redirected log.
    explicit Campaign(const CtlOptions &o)
        : m_o(o)
        , m_progress(StderrIsTerminal()) {}

    int Run() {
        if (!m_o.serialPort.isEmpty()) {
            CtlFail(QStringLiteral("upgrade works over the LAN, not over the serial cable"));
            return ExitUsage;
        }
        // True both when --all comes with --mac and when neither is given, so exactly one of the
        // two must be present.
        if (m_o.all == !m_o.macs.isEmpty()) {
            CtlFail(QStringLiteral("upgrade wants either --mac (one or more) or --all"));
            return ExitUsage;
        }
        // The single positional argument is the default firmware, used by every model that no
        // --file names.
        if (m_o.args.size() > 1) {
            CtlFail(QStringLiteral("upgrade with --mac or --all takes at most one FILE; name "
                                   "the file of each model with --file MODEL=PATH"));
            return ExitUsage;
        }
        CampaignOptions options;
        // Files reports its own error, so only the exit code is returned here.
        if (!Files(options.files))
            return ExitUsage;
        int onlyModel = ModelNone;
        if (m_o.modelSet) {
            onlyModel = ModelOfWord(m_o.model);
            if (onlyModel == ModelNone) {
                CtlFail(QStringLiteral("--model wants z1, z2 or z3, not %1").arg(m_o.model));
                return ExitUsage;
            }
        }
        // Each MAC is normalised to twelve digits and duplicates are dropped in the order given,
        // so "aa:bb:cc:dd:ee:ff" and "AABBCCDDEEFF" become one target.
        QList<QByteArray> macs;
        for (const QString &text : m_o.macs) {
            const QByteArray mac = MacDigits(text);
            if (mac.isEmpty()) {
                CtlFail(QStringLiteral("%1 is not a MAC address (twelve hex digits)").arg(text));
                return ExitUsage;
            }
            if (!macs.contains(mac))
                macs << mac;
        }

        options.lan = m_o.lan;
        // --local: the one address to serve from (and to search from after each transfer).
        if (!m_o.localIp.isEmpty())
            options.lan.bind = QStringList{m_o.localIp.trimmed()};
        options.ports = UpgradePorts::FromOffset(m_o.portOffset);
        options.expectedVersion = m_o.expectVersion.trimmed();
        options.stopOnFailure = m_o.stopOnFailure;
        // A negative value falls back to 60; the result is in milliseconds, so 90 gives 90000.
        options.waitMs = (m_o.waitSeconds < 0 ? 60 : m_o.waitSeconds) * 1000;

        QList<CampaignTarget> targets;
        // A negative count means the search could not bind; otherwise only the target list
        // matters. With --mac, unanswered MACs still become targets, so an empty list there comes
        // only from the --model filter.
        const int found = Choose(options.lan, macs, onlyModel, targets);
        if (found < 0)
            return ExitBindFailed;
        if (targets.isEmpty()) {
            CtlFail(m_o.all ? QStringLiteral("upgrade: no device answered the search")
                            : QStringLiteral("upgrade: no device to upgrade"));
            return ExitNoDevice;
        }

        // Both connections are made before Start so no signal is lost. The change handler uses the
        // campaign as context, and OnFinished ends loop.exec, after which Devices holds the final
        // state.
        TUpgradeCampaign campaign(options);
        QEventLoop loop;
        QObject::connect(&campaign, &TUpgradeCampaign::OnDeviceChanged, &campaign,
                         [&](int index) { Changed(campaign, index); });
        QObject::connect(&campaign, &TUpgradeCampaign::OnFinished, &loop, &QEventLoop::quit);
        campaign.Start(targets);
        loop.exec();
        // Ends the last carriage-return progress line so the summary starts on a fresh line.
        if (m_progress)
            std::fputc('\n', stderr);
        return Report(campaign.Devices());
    }

private:
    // The file of each model: --file MODEL=PATH, and FILE for every model left.
    bool Files(QHash<int, QString> &files) {
        // Each item is split at its first '='. A missing or leading '=', an unknown model or an
        // empty path fails. "z2=fw/z2.bin" maps ModelZ2 to "fw/z2.bin", and a later --file for the
        // same model replaces an earlier one.
        for (const QString &item : m_o.files) {
            const int eq = int(item.indexOf(QLatin1Char('=')));
            const int model = eq > 0 ? ModelOfWord(item.left(eq)) : ModelNone;
            if (model == ModelNone || item.mid(eq + 1).trimmed().isEmpty()) {
                CtlFail(QStringLiteral("--file wants MODEL=PATH (z1, z2 or z3), not %1").arg(item));
                return false;
            }
            files.insert(model, item.mid(eq + 1).trimmed());
        }
        // Only models no --file named get FILE: FILE with --file z1=a.bin gives z1 a.bin, while z2
        // and z3 get FILE.
        if (!m_o.args.isEmpty()) {
            for (const int model : {int(ModelZ1), int(ModelZ2), int(ModelZ3)})
                if (!files.contains(model))
                    files.insert(model, m_o.args.first());
        }
        // Reached only when neither FILE nor any --file was given.
        if (files.isEmpty()) {
            CtlFail(QStringLiteral("upgrade wants a firmware file: FILE, or --file MODEL=PATH"));
            return false;
        }
        return true;
    }

    // The devices of the campaign from one search; -1 when the search could not bind.
    int Choose(const TLanOptions &lan, const QList<QByteArray> &macs, int onlyModel,
               QList<CampaignTarget> &targets) {
        // A session of its own, used only for this search. The search is narrowed to one MAC only
        // when exactly one --mac is given; with several, every device is searched and filtered
        // here.
        CtlSession session(lan, m_o.user, m_o.password);
        QList<DeviceReadout> devices;
        if (!session.Search(m_o.timeoutMs, macs.size() == 1 ? macs.first() : QByteArray(),
                            devices)) {
            CtlFail(QStringLiteral("upgrade: the local addresses cannot be bound"));
            return -1;
        }
        // seen keeps one target per MAC even when a device answers more than once. A model other
        // than --model is dropped without a message.
        QList<QByteArray> seen;
        const auto add = [&](const DeviceReadout &d) {
            const QByteArray mac = MacDigits(d.mac);
            if (seen.contains(mac) || (onlyModel != ModelNone && d.model != onlyModel))
                return;
            seen << mac;
            targets.append({mac, d.ip, d.model, d.version});
        };
        if (m_o.all) {
            for (const DeviceReadout &d : std::as_const(devices))
                add(d);
        } else {
            // Targets follow the order of --mac. An unanswered MAC is kept with no address and
            // ModelNone, so it still appears in the per-device output and the summary.
            for (const QByteArray &mac : macs) {
                const auto it =
                    std::find_if(devices.cbegin(), devices.cend(),
                                 [&](const DeviceReadout &d) { return MacDigits(d.mac) == mac; });
                if (it != devices.cend())
                    add(*it);
                else
                    targets.append({mac, QString(), ModelNone, QString()}); // fails: not found
            }
        }
        return int(devices.size());
    }

    // Called on every change. At Done, the progress line is ended and the device's result is
    // printed and flushed, so a pipe sees each device as it ends. Otherwise '\r' redraws one
    // stderr line, e.g. "upgrade 2 of 5, MAC: loading  37%". Any stage other than Loading shows as
    // restarting.
    void Changed(const TUpgradeCampaign &campaign, int index) {
        const CampaignDevice &d = campaign.Devices().at(index);
        if (d.stage == CampaignStage::Done) {
            if (m_progress)
                std::fputc('\n', stderr);
            if (m_o.json)
                JsonLine(DeviceJson(d));
            else
                CtlPrint(DeviceLine(d));
            std::fflush(stdout);
        } else if (m_progress) {
            std::fprintf(stderr, "\rn6ctl: upgrade %d of %d, %s: %s %3d%%", index + 1,
                         int(campaign.Devices().size()), d.mac.constData(),
                         d.stage == CampaignStage::Loading ? "loading" : "restarting", d.percent);
        }
    }

    // ok stays true only while CampaignDeviceOk holds for every device. count.value gives 0 for
    // outcomes that never occurred.
    int Report(const QList<CampaignDevice> &devices) {
        QMap<CampaignOutcome, int> count;
        bool ok = true;
        for (const CampaignDevice &d : devices) {
            ++count[d.outcome];
            ok = ok && CampaignDeviceOk(d);
        }
        if (m_o.json) {
            JsonLine(QJsonObject{
                {"summary", QJsonObject{{"devices", int(devices.size())},
                                        {"upgraded", count.value(CampaignOutcome::Upgraded)},
                                        {"sameVersion", count.value(CampaignOutcome::SameVersion)},
                                        {"failed", count.value(CampaignOutcome::Failed)},
                                        {"skipped", count.value(CampaignOutcome::Skipped)},
                                        {"notStarted", count.value(CampaignOutcome::NotStarted)},
                                        {"ok", ok}}}});
        } else {
            CtlPrint(QStringLiteral("upgrade: %1 devices: %2 upgraded, %3 same version, %4 "
                                    "failed, %5 skipped, %6 not started")
                         .arg(devices.size())
                         .arg(count.value(CampaignOutcome::Upgraded))
                         .arg(count.value(CampaignOutcome::SameVersion))
                         .arg(count.value(CampaignOutcome::Failed))
                         .arg(count.value(CampaignOutcome::Skipped))
                         .arg(count.value(CampaignOutcome::NotStarted)));
        }
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
        // write leaves an older record in place. This failure returns ExitFileFailed before the
        // upgrade result is checked.
        if (!m_o.resultFile.isEmpty()) {
            QSaveFile file(m_o.resultFile);
            const QByteArray csv = CampaignRecordCsv(
                devices, [](const CampaignDevice &d) { return CampaignOutcomeWord(d.outcome); },
                [](const CampaignDevice &d) { return CampaignReasonWords(d); });
            if (!file.open(QIODevice::WriteOnly) || file.write(csv) != csv.size() ||
                !file.commit()) {
                CtlFail(QStringLiteral("upgrade: cannot write %1: %2")
                            .arg(m_o.resultFile, file.errorString()));
                return ExitFileFailed;
            }
        }
        if (!ok)
            CtlFail(QStringLiteral("upgrade: not every device was upgraded"));
        return ok ? ExitOk : ExitUpgradeFailed;
    }

    CtlOptions m_o;
    bool m_progress = false;
};

} // namespace

// None, and any value outside the listed cases, gives an empty string.
QString CampaignOutcomeWord(CampaignOutcome outcome) {
    switch (outcome) {
    case CampaignOutcome::None:
        break;
    case CampaignOutcome::Upgraded:
        return QStringLiteral("upgraded");
    case CampaignOutcome::SameVersion:
        return QStringLiteral("same version");
    case CampaignOutcome::Failed:
        return QStringLiteral("failed");
    case CampaignOutcome::Skipped:
        return QStringLiteral("skipped");
    case CampaignOutcome::NotStarted:
        return QStringLiteral("not started");
    }
    return QString();
}

// Without a reason, only a same-version outcome gets words, naming the version after. Otherwise
// the result is empty, which DeviceLine then leaves out.
QString CampaignReasonWords(const CampaignDevice &d) {
    switch (d.reason) {
    case CampaignReason::None:
        if (d.outcome == CampaignOutcome::SameVersion)
            return QStringLiteral("came back with version %1, as before").arg(d.versionAfter);
        break;
    case CampaignReason::NoFile:
        return QStringLiteral("no firmware file for %1").arg(ModelName(d.model));
    case CampaignReason::AlreadyCurrent:
        return QStringLiteral("already on version %1").arg(d.versionBefore);
    case CampaignReason::NoLocalAddress:
        return QStringLiteral("no local address in the /24 subnet of %1").arg(d.address);
    case CampaignReason::NotFound:
        return QStringLiteral("did not answer the search");
    case CampaignReason::NoBootAnswer:
        return QStringLiteral("time-out: the device did not ask for the firmware");
    case CampaignReason::TimedOut:
        return QStringLiteral("time-out: block %1 was not acknowledged").arg(d.block);
    case CampaignReason::Mismatch:
        return QStringLiteral("the device's boot request names other hardware than %1 is for")
            .arg(QFileInfo(d.file).fileName());
    case CampaignReason::SessionFailed: {
        const QString why = UpgradeReasonWords(d.session);
        // UpgradeReasonWords words the session's own failure; when it gives nothing, a generic
        // phrase stands in.
        return why.isEmpty() ? QStringLiteral("upgrade failed") : why;
    }
    case CampaignReason::NotBack:
        return QStringLiteral("no search answer after the transfer in time");
    case CampaignReason::SearchNotBound:
        return QStringLiteral("the search after the transfer cannot bind the local addresses");
    case CampaignReason::Cancelled:
        return QStringLiteral("cancelled");
    case CampaignReason::StoppedAtFailure:
        return QStringLiteral("stopped at the first failure");
    }
    return QString();
}

int RunCampaignCommand(const CtlOptions &options) {
    // A fresh Campaign per call, so no state carries over between commands.
    return Campaign(options).Run();
}
