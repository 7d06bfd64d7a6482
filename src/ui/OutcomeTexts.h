#pragma once
// The words of the sessions' outcomes: the one table that turns the statuses and reasons of the
// upgrade session, the test connections and the cycle sender into texts of the text table, in
// the current language. Names, ports and the system's own error texts are put in as they are;
// the words around them come from the table (and so from Lang.txt).

#include <CampaignTypes.h>
#include <CmdListFile.h>
#include <CycleSender.h>
#include <TestConnection.h>
#include <UpgradeReason.h>

#include <QString>

// The key of the status line of an upgrade status.
QString UpgradeStatusKey(UpgradeStatus status);
// The whole status line: the status's text, the percentage of a Progress, and the reason in
// brackets.
QString UpgradeStatusText(UpgradeStatus status, const UpgradeReason &reason);

// A firmware campaign's device: its stage ("loading 40%"), its outcome, and why it ended so
// (empty where nothing needs saying).
QString CampaignStageText(const CampaignDevice &device);
QString CampaignOutcomeText(CampaignOutcome outcome);
QString CampaignReasonText(const CampaignDevice &device);

// The key of the status text of a test connection's event (the text a detail follows).
QString TestConnStatusKey(TTestConnection::Event event);
// The whole status text of the event.
QString TestConnStatusText(TTestConnection::Event event, const TestConnReason &reason);

// The status text of an interval the cycle sender refused.
QString CycleIntervalText(const QString &interval);

// The text of btnConnet.
QString ConnectCaptionText(ConnectCaption caption);

// Why a command list could not be read or written (empty for none).
QString CmdFileReasonText(const CmdFileReason &reason);

// The words of a missing right to bind a low port (empty for NotNeeded).
QString LowPortRightText(LowPortRight right);
