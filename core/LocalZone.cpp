/*
 * Points TZ at the system zone file once, unless TZ is already set.
 */
#include "LocalZone.h"

#include <QFileInfo>
#include <QtGlobal>
#include <ctime>

void pinLocalTimeZone()
{
    if (qEnvironmentVariableIsSet("TZ") || !QFileInfo::exists(QStringLiteral("/etc/localtime")))
        return;
    qputenv("TZ", ":/etc/localtime");
    tzset();
}
