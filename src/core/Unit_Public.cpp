/*
 * Turns a model code into its short printed name; unknown codes give an empty string.
 */
#include "Unit_Public.h"


QString ModelName(int model) {
    switch (model) {
    case ModelZ1:
        return QStringLiteral("Z1");
    case ModelZ2:
        return QStringLiteral("Z2");
    case ModelZ3:
        return QStringLiteral("Z3");
    default:
        return {};
    }
}
