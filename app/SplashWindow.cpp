/*
 * Builds the frameless splash window as one vertical column: a 64-pixel standard computer icon,
 * the product title in large bold type, the version line and a description label that starts
 * empty.
 */
#include "SplashWindow.h"

#include "core/Version.h"

#include <QApplication>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

SplashWindow::SplashWindow(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::Tool)
{
    // The same text is the name Startup::lockFolder gives SingleInstance.
    setWindowTitle(QStringLiteral("Loading ZUR"));
    setObjectName(QStringLiteral("SplashWindow"));
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("pictureLabel"));
    picture->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(64, 64));
    picture->setAlignment(Qt::AlignCenter);
    auto* title = new QLabel(QString::fromUtf8(AUTOMAT_PRODUCT_TITLE), this);
    title->setObjectName(QStringLiteral("productLabel"));
    QFont big = title->font();
    // The title font is 1.6 times the default size, so a 10-point font becomes 16 points.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    title->setFont(big);
    title->setAlignment(Qt::AlignCenter);
    auto* version =
        new QLabel(QStringLiteral("Version ") + QString::fromLatin1(AUTOMAT_VERSION), this);
    version->setObjectName(QStringLiteral("versionLabel"));
    version->setAlignment(Qt::AlignCenter);
    // The label starts empty; its object name lets findChild reach it.
    auto* description = new QLabel(QString(), this);
    description->setObjectName(QStringLiteral("descriptionLabel"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 24);
    layout->addWidget(picture);
    layout->addWidget(title);
    layout->addWidget(version);
    layout->addWidget(description);
    setStyleSheet(QStringLiteral("SplashWindow { border: 1px solid palette(dark); }"));
    // Sizes the window to the layout, 32 by 24 margins included, so it can then be centred.
    adjustSize();
}
