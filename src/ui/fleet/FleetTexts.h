#pragma once
// The words of the fleet engines' stages and outcomes: one table from the typed values to keys
// of the text table, in the current language.

#include <FleetApply.h>

#include <QString>

QString FleetStageKey(FleetStage stage);
QString FleetStageText(FleetStage stage);
// Empty for FleetOutcome::None (not done yet).
QString FleetOutcomeKey(FleetOutcome outcome);
QString FleetOutcomeText(FleetOutcome outcome);
