#pragma once
// The record of a firmware campaign: one CSV row per device, in the campaign's order (time,
// MAC, address, model, version before, version after, outcome, reason), UTF-8 with a byte order
// mark and CR LF like the tool's other sheets. The outcome and reason words are the caller's:
// the window's come from its text table, n6ctl's are fixed English words.

#include "CampaignTypes.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

using CampaignText = std::function<QString(const CampaignDevice &)>;

// The header row's column names (outside the text table: the columns of a file read by
// programs), then one row per device.
QByteArray CampaignRecordCsv(const QList<CampaignDevice> &devices, const CampaignText &outcome,
                             const CampaignText &reason);

// Whether a device ended as a campaign wants it: upgraded, or skipped as already current.
bool CampaignDeviceOk(const CampaignDevice &device);
