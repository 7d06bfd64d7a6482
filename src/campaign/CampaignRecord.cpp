/*
 * Writes a campaign's devices as CSV rows under a fixed English header, taking the outcome and
 * reason words from the caller's functions. It also tells which outcomes count as a success.
 */
#include "CampaignRecord.h"

#include <FleetCsv.h>
#include <Unit_Public.h>

QByteArray CampaignRecordCsv(const QList<CampaignDevice> &devices, const CampaignText &outcome,
                             const CampaignText &reason) {
    QList<QStringList> rows;
    rows.append({QStringLiteral("time"), QStringLiteral("MAC"), QStringLiteral("address"),
                 QStringLiteral("model"), QStringLiteral("version before"),
                 QStringLiteral("version after"), QStringLiteral("outcome"),
                 QStringLiteral("reason")});
    for (const CampaignDevice &d : devices) {
        // A device that has not ended has an invalid time and gets an empty cell.
        rows.append({d.ended.isValid() ? d.ended.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                                       : QString(),
                     QString::fromLatin1(d.mac), d.address, ModelName(d.model), d.versionBefore,
                     d.versionAfter, outcome(d), reason(d)});
    }
    return WriteCsv(rows);
}

// SameVersion and skips for any reason other than AlreadyCurrent do not count as success.
bool CampaignDeviceOk(const CampaignDevice &device) {
    return device.outcome == CampaignOutcome::Upgraded ||
           (device.outcome == CampaignOutcome::Skipped &&
            device.reason == CampaignReason::AlreadyCurrent);
}
