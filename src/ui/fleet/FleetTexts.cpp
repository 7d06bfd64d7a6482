/*
 * Maps fleet stages and outcomes to text-table keys through two lookup tables, then to words in
 * the current language through LangText. The Key functions scan their table in order, and the Text
 * functions build on them.
 */
#include "FleetTexts.h"

#include <Unit_AppLang.h>

namespace {

// A new stage or outcome needs a row here and a matching key in the text table; without one, the
// value shows as a blank cell.
const struct {
    FleetStage stage;
    const char *key;
} StageRows[] = {
    {FleetStage::Waiting, "lang_Fleet_Stage_Waiting"},
    {FleetStage::Reading, "lang_Fleet_Stage_Reading"},
    {FleetStage::Writing, "lang_Fleet_Stage_Writing"},
    {FleetStage::Restarting, "lang_Fleet_Stage_Restarting"},
    {FleetStage::Verifying, "lang_Fleet_Stage_Verifying"},
    {FleetStage::Done, "lang_Fleet_Stage_Done"},
};

const struct {
    FleetOutcome outcome;
    const char *key;
} OutcomeRows[] = {
    {FleetOutcome::Unchanged, "lang_Fleet_Out_Unchanged"},
    {FleetOutcome::WouldChange, "lang_Fleet_Out_WouldChange"},
    {FleetOutcome::Verified, "lang_Fleet_Out_Verified"},
    {FleetOutcome::VerifyFailed, "lang_Fleet_Out_VerifyFailed"},
    {FleetOutcome::NotFound, "lang_Fleet_Out_NotFound"},
    {FleetOutcome::PasswordRefused, "lang_Fleet_Out_PasswordRefused"},
    {FleetOutcome::NoAnswer, "lang_Fleet_Out_NoAnswer"},
    {FleetOutcome::DeviceError, "lang_Fleet_Out_DeviceError"},
    {FleetOutcome::NotBackAfterRestart, "lang_Fleet_Out_NotBack"},
    {FleetOutcome::Rejected, "lang_Fleet_Out_Rejected"},
    {FleetOutcome::Cancelled, "lang_Fleet_Out_Cancelled"},
    {FleetOutcome::BindFailed, "lang_Fleet_Out_BindFailed"},
};

} // namespace

QString FleetStageKey(FleetStage stage) {
    for (const auto &row : StageRows)
        if (row.stage == stage)
            return QLatin1String(row.key);
    return {};
}

QString FleetStageText(FleetStage stage) {
    const QString key = FleetStageKey(stage);
    // An empty key gives empty text without asking the text table.
    return key.isEmpty() ? QString() : LangText(key);
}

// FleetOutcome::None has no row, so it, like any value missing from the table, gives an empty key.
QString FleetOutcomeKey(FleetOutcome outcome) {
    for (const auto &row : OutcomeRows)
        if (row.outcome == outcome)
            return QLatin1String(row.key);
    return {};
}

QString FleetOutcomeText(FleetOutcome outcome) {
    const QString key = FleetOutcomeKey(outcome);
    return key.isEmpty() ? QString() : LangText(key);
}
