/*
 * Talks to a badge reader on a serial port. A setting becomes a device path, one reader per device
 * is shared through a table of weak pointers, and LireNumeroBadge opens the port on first use and
 * runs a three-step exchange. Each step sends one byte and waits up to its own time from m_waits,
 * which setWaits sets.
 */
#include "EuroKey.h"

#include "core/AppException.h"
#include "core/ErrorNumbers.h"
#include "core/Refusal.h"

#include <QElapsedTimer>
#include <QHash>

EuroKey::EuroKey(const QString& portSetting) : m_device(deviceOfSetting(portSetting)) {}

QString EuroKey::deviceOfSetting(const QString& portSetting)
{
    // A number n of 1 or more gives "/dev/ttyS" with n-1, so "1" gives "/dev/ttyS0"; zero or less
    // gives an empty path, meaning not configured; any other text is used as the path.
    const QString s = portSetting.trimmed();
    bool isNumber = false;
    const int n = s.toInt(&isNumber);
    if (isNumber)
        return n >= 1 ? QStringLiteral("/dev/ttyS%1").arg(n - 1) : QString();
    return s;
}

std::shared_ptr<EuroKey> EuroKey::shared(const QString& portSetting)
{
    // Held by the windows that use it; gone, and the port closed, when none does.
    static QHash<QString, std::weak_ptr<EuroKey>> readers;
    const QString device = deviceOfSetting(portSetting);
    std::shared_ptr<EuroKey> reader = readers.value(device).lock();
    if (!reader) {
        reader = std::make_shared<EuroKey>(portSetting);
        readers.insert(device, reader);
    }
    return reader;
}

void EuroKey::setWaits(int first, int second, int third)
{
    m_waits[0] = first;
    m_waits[1] = second;
    m_waits[2] = third;
}

void EuroKey::OuvrirPortLecteur()
{
    // A failed open or configuration leaves the port closed without an error; LireNumeroBadge
    // checks for that.
    if (m_port.isOpen() || m_device.isEmpty())
        return;
    m_port.setPortName(m_device);
    if (!m_port.open(QIODevice::ReadWrite))
        return;
    const bool configured =
        m_port.setBaudRate(QSerialPort::Baud9600) && m_port.setParity(QSerialPort::NoParity) &&
        m_port.setDataBits(QSerialPort::Data8) && m_port.setStopBits(QSerialPort::OneStop) &&
        m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!configured) {
        m_port.close();
        return;
    }
    // Old input is discarded so a stale byte is not taken as the first reply.
    m_port.clear(QSerialPort::Input);
    m_port.readAll();
}

void EuroKey::send(char byte)
{
    if (!m_port.isOpen())
        throw AppException(
            ErrorNumbers::PortNotOpen,
            QStringLiteral("Opération valide uniquement lorsque le port est ouvert"));
    if (m_port.write(&byte, 1) != 1 || !m_port.waitForBytesWritten(500))
        throw AppException(
            ErrorNumbers::PortNotOpen,
            QStringLiteral("Le lecteur de badge ne répond plus : %1").arg(m_port.errorString()));
}

QByteArray EuroKey::waitFor(int count, int milliseconds)
{
    // Returns what arrived by the deadline, which may be fewer than count bytes or none.
    QElapsedTimer timer;
    timer.start();
    m_port.clearError();
    while (m_port.bytesAvailable() < count) {
        const qint64 left = milliseconds - timer.elapsed();
        if (left <= 0)
            break;
        if (!m_port.waitForReadyRead(static_cast<int>(left)) &&
            m_port.error() != QSerialPort::TimeoutError && m_port.error() != QSerialPort::NoError)
            break; // the device went away: take what came
    }
    return m_port.readAll();
}

QString EuroKey::LireNumeroBadge()
{
    if (m_device.isEmpty())
        throw Refusal(QStringLiteral("Lecteur de badge non configuré (BadgeReaderPort)"));
    OuvrirPortLecteur();
    if (!m_port.isOpen())
        throw AppException(ErrorNumbers::PortNotOpen,
                           QStringLiteral("Le lecteur de badge (%1) ne peut pas être ouvert : %2")
                               .arg(m_device, m_port.errorString()));
    send('\x00');
    // No reply to the first byte gives "ERREUR", which the callers ignore.
    if (waitFor(1, m_waits[0]).isEmpty())
        return QStringLiteral("ERREUR");
    send('\x04');
    waitFor(1, m_waits[1]);
    send('\x00');
    const QByteArray answer = waitFor(17, m_waits[2]);
    // Fewer than 13 bytes, or an answer starting with two 0xFF bytes, gives an empty number.
    if (answer.size() < 13)
        return QString();
    if (static_cast<unsigned char>(answer[0]) == 0xFF &&
        static_cast<unsigned char>(answer[1]) == 0xFF)
        return QString();
    quint32 id = 0;
    // Bytes 9 to 12 are read big-endian, so 00 00 01 02 gives 258; a set top bit gives a negative
    // number through qint32.
    for (int i = 9; i <= 12; ++i)
        id = (id << 8) | static_cast<unsigned char>(answer[i]);
    return QString::number(static_cast<qint32>(id));
}
