#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Another workstation on the same embedded base, as a real second process: it takes the
// write lock (BEGIN IMMEDIATE) and holds it for holdMs, or until release() when holdMs is
// negative. The static helpers are a third process that reads or tries to write.
struct OtherWorkstation {
    QProcess process;

    // The schema's collation, as a Python connection needs it to read or write the base.
    static inline const QString kCollation =
        QStringLiteral("fold = lambda t: t.casefold()\n"
                       "con.create_collation('French_CI_AS', lambda a, b: "
                       "(fold(a) > fold(b)) - (fold(a) < fold(b)))\n");

    explicit OtherWorkstation(const QString& database, int holdMs = -1)
    {
        process.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-c"),
                       QStringLiteral("import sqlite3, sys, time\n"
                                      "con = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                      "con.execute('BEGIN IMMEDIATE')\n"
                                      "print('verrou', flush=True)\n"
                                      "hold = int(sys.argv[2])\n"
                                      "if hold < 0:\n"
                                      "    sys.stdin.read()\n"
                                      "else:\n"
                                      "    time.sleep(hold / 1000)\n"
                                      "con.execute('ROLLBACK')\n"),
                       database, QString::number(holdMs)});
        process.waitForReadyRead(30000);
    }
    bool holdsTheLock() { return process.readAll().startsWith("verrou"); }
    void release()
    {
        process.closeWriteChannel();
        process.waitForFinished(30000);
    }
    ~OtherWorkstation()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    // What a third process reads: the first column of each row, as text.
    static QStringList read(const QString& database, const QString& sql)
    {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import sqlite3, sys\n"
                                "con = sqlite3.connect(sys.argv[1], timeout=10)\n") +
                     kCollation +
                     QStringLiteral("for row in con.execute(sys.argv[2]):\n"
                                    "    print(row[0])\n"
                                    "con.close()\n"),
                 database, sql});
        p.waitForFinished(30000);
        // A failure reads as its message, so that a comparison shows it.
        if (p.exitCode() != 0)
            return {QString::fromUtf8(p.readAllStandardError().trimmed().split('\n').last())};
        return QString::fromUtf8(p.readAllStandardOutput())
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // A change made and committed by another workstation; false when it failed.
    static bool write(const QString& database, const QString& sql)
    {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import sqlite3, sys\n"
                                "con = sqlite3.connect(sys.argv[1], timeout=10, "
                                "isolation_level=None)\n") +
                     kCollation +
                     QStringLiteral("con.execute('PRAGMA foreign_keys = ON')\n"
                                    "con.executescript(sys.argv[2])\n"
                                    "con.close()\n"),
                 database, sql});
        p.waitForFinished(30000);
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    // Whether a third process takes the write lock at once (no wait at all).
    static bool canWriteAtOnce(const QString& database)
    {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import sqlite3, sys\n"
                                "con = sqlite3.connect(sys.argv[1], timeout=0, "
                                "isolation_level=None)\n"
                                "con.execute('BEGIN IMMEDIATE')\n"
                                "con.execute('ROLLBACK')\n"),
                 database});
        p.waitForFinished(30000);
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
};
