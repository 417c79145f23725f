#pragma once

#include "fixtures/telemetry/telemetry_writer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

// The test clips with the camera's telemetry added, copied into a folder of the test.
inline QString fixtureClip(const QString& name)
{
    return QDir(qEnvironmentVariable("QB731_FIXTURES")).filePath(QStringLiteral("clips/") + name);
}

// Copies a fixture clip to dir/as and appends a steady drive of `seconds`.
inline QString clipWithTelemetry(const QDir& dir, const QString& fixture, const QString& as, qint64 startWallMs,
                                 int seconds)
{
    const QString to = dir.filePath(as);
    QFile::remove(to);
    if (!QFile::copy(fixtureClip(fixture), to))
        qFatal("missing clip %s", qPrintable(fixture));
    QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
    if (!TelemetryWriter::appendToFile(to, TelemetryWriter::telemetryBox(TelemetryWriter::steadyDrive(startWallMs, seconds))))
        qFatal("cannot write %s", qPrintable(to));
    return to;
}

// Runs a tool; its standard output, or a null array when it failed (or
// did not end within timeoutMs: then *exitCode is -1).
inline QByteArray runTool(const QString& program, const QStringList& arguments, int* exitCode = nullptr,
                          QByteArray* errors = nullptr, int timeoutMs = 120000)
{
    QProcess p;
    p.start(program, arguments);
    if (exitCode)
        *exitCode = -1;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return QByteArray();
    }
    if (exitCode)
        *exitCode = p.exitCode();
    if (errors)
        *errors = p.readAllStandardError();
    const QByteArray out = p.readAllStandardOutput();
    if (!exitCode && (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0))
        return QByteArray();
    return out.isNull() ? QByteArray("") : out;
}
