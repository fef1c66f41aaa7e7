#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

// A real SMTP server on loopback (Python's aiosmtpd), by default keeping what it receives
// in a Maildir of its own; stopped with the object.
class SmtpPeer
{
public:
    ~SmtpPeer() { stop(); }

    // Started and answering. `handler`: aiosmtpd's -c arguments (none: the Maildir);
    // `pythonPath`: where a handler of the test's own is.
    bool start(const QStringList& handler = {}, const QString& pythonPath = {})
    {
        // automat.ini's numbers are 16-bit: a port below 32768.
        for (int p = 20000 + int(QCoreApplication::applicationPid() % 10000); m_port == 0; ++p) {
            QTcpServer probe;
            if (probe.listen(QHostAddress::LocalHost, quint16(p)))
                m_port = p;
        }
        if (!pythonPath.isEmpty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("PYTHONPATH"), pythonPath);
            m_process.setProcessEnvironment(env);
        }
        m_process.start(
            QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral("-m"), QStringLiteral("aiosmtpd"), QStringLiteral("-n"),
                        QStringLiteral("-l"), QStringLiteral("127.0.0.1:%1").arg(m_port),
                        QStringLiteral("-c")} +
                (handler.isEmpty()
                     ? QStringList{QStringLiteral("aiosmtpd.handlers.Mailbox"), mailbox()}
                     : handler));
        if (!m_process.waitForStarted())
            return false;
        for (QDeadlineTimer deadline(10000); !deadline.hasExpired(); QThread::msleep(50)) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, quint16(m_port));
            if (s.waitForConnected(200))
                return true;
        }
        return false;
    }
    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    int port() const { return m_port; }
    // The [Messagerie] section of an automat.ini that sends through this server.
    QString iniSection(const QString& sender) const
    {
        return QStringLiteral("[Messagerie]\nServeur=127.0.0.1\nPort=%1\nExpediteur=%2\n")
            .arg(m_port)
            .arg(sender);
    }
    // The Maildir of the messages received.
    QString mailbox() const { return m_dir.filePath(QStringLiteral("boite")); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};
