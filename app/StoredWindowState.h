#pragma once

// The arrangements of docks and tool bars that the project view keeps in
// the key store. Qt's reader of a window state trusts its bytes (malformed
// ones crash it), so a stored state is sealed with its SHA-256 behind a
// magic and a version, and only a state that opens whole reaches Qt.

#include <QByteArray>
#include <QtGlobal>

QByteArray SealWindowState(quint32 magic, qint32 version, const QByteArray &state);
// False, leaving `state` alone, unless `sealed` is a whole sealed state of
// that magic and version.
bool OpenWindowState(const QByteArray &sealed, quint32 magic, qint32 version, QByteArray &state);
