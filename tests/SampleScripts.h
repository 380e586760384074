#pragma once

// The public sample-database scripts that tests may read when present.

#include <QDir>
#include <QFile>
#include <QString>

// The text of one sample script (UTF-8), or an empty string when the samples
// are not there; the caller skips then. KV_SAMPLES_DIR in the environment
// points the tests at another copy of the samples.
inline QString ReadSampleScript(const char *name)
{
    const QString dir = qEnvironmentVariable("KV_SAMPLES_DIR", QStringLiteral(KV_SAMPLES_DIR));
    QFile f(QDir(dir).filePath(QString::fromLatin1(name)));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}
