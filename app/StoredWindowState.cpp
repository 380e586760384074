/*
 * Packs bytes as a header of magic and version, the length-prefixed payload and a trailing 32-byte
 * SHA-256 of everything before it. Opening compares the digest first and parses only bytes that
 * match.
 */
#include "app/StoredWindowState.h"

#include <QCryptographicHash>
#include <QDataStream>

namespace
{

constexpr qsizetype kWindowStateDigestSize = 32;

QByteArray WindowStateDigest(const QByteArray &body)
{
    return QCryptographicHash::hash(body, QCryptographicHash::Sha256);
}

} // namespace

QByteArray SealWindowState(quint32 magic, qint32 version, const QByteArray &state)
{
    QByteArray sealed;
    QDataStream out(&sealed, QIODevice::WriteOnly);
    // Writer and reader pin the same stream format, so stored bytes stay readable under a later
    // Qt.
    out.setVersion(QDataStream::Qt_6_0);
    out << magic << version << state;
    sealed += WindowStateDigest(sealed);
    return sealed;
}

bool OpenWindowState(const QByteArray &sealed, quint32 magic, qint32 version, QByteArray &state)
{
    if (sealed.size() <= kWindowStateDigestSize)
        return false;
    const QByteArray body = sealed.left(sealed.size() - kWindowStateDigestSize);
    if (WindowStateDigest(body) != sealed.right(kWindowStateDigestSize))
        return false;
    QDataStream in(body);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 storedMagic = 0;
    qint32 storedVersion = 0;
    QByteArray payload;
    in >> storedMagic >> storedVersion >> payload;
    // Bytes left over after the payload are refused even when the digest matches.
    if (in.status() != QDataStream::Ok || !in.atEnd() || storedMagic != magic || storedVersion != version)
        return false;
    state = payload;
    return true;
}
