#pragma once
// The mappings kept in Cfg.ini between runs (section "Mappings"), so that they can be started
// again at the next start when the System key MapRestore says so (Unit_Ini.h):
//
//   Count            int    the number of entries; then for each n from 1:
//   Link<n>          text   the local device's path
//   Device<n>        text   how the user knows the device
//   Host<n>, Port<n> text, int   the device's TCP server
//   Rfc2217<n>       bool   line settings follow the application
//   DataBits<n>, Parity<n>  int  what the local device cannot carry (5..8; 1 none, 3 even)
//   Baud<n>          int    the local device's rate until an application sets one
//
// An entry without a link, host or port is skipped when read.

#include <MappingList.h>

#include <QList>
#include <QString>

QList<MapEntry> ReadMappings(const QString &path);
// Replaces the section with `entries`; failure as WriteSettings.
bool WriteMappings(const QString &path, const QList<MapEntry> &entries, QString *error = nullptr);
