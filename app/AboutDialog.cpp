/*
 * Builds the about box: the product title in bold at 1.3 times the label's font size, the version
 * line, a line pointing to the user's guide, and a button row with the update button on the left
 * and the default OK button on the right. guidePath() decides whether the guide line is a
 * clickable link to the installed file or plain text naming the guide in the sources. The update
 * button only calls the function the caller passes in, so what starting an update means is left to
 * that caller.
 */
#include "AboutDialog.h"

#include "core/Version.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

QString AboutDialog::guidePath()
{
    // cleanPath folds the "/.." so a program in <prefix>/bin finds the guide under <prefix>/share;
    // e.g. /opt/x/bin gives /opt/x/share/doc/automat/guide/index.md.
    const QString path = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                         QStringLiteral("/../share/doc/automat/guide/index.md"));
    return QFileInfo::exists(path) ? path : QString();
}

AboutDialog::AboutDialog(std::function<bool()> startUpdater, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutDialog"));
    setWindowTitle(QStringLiteral("A propos de ") + QString::fromUtf8(AUTOMAT_PRODUCT_TITLE));
    auto* title = new QLabel(QString::fromUtf8(AUTOMAT_PRODUCT_TITLE), this);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.3);
    title->setFont(f);
    auto* version =
        new QLabel(QStringLiteral("Version ") + QString::fromLatin1(AUTOMAT_VERSION), this);
    version->setObjectName(QStringLiteral("versionLabel"));
    // No vendor site to point at: the guide that came with the program.
    const QString guide = guidePath();
    // The href is a file URL that the desktop can open, while the visible text is the escaped
    // path, so a path holding < or & is not read as markup.
    auto* web =
        new QLabel(guide.isEmpty()
                       ? QStringLiteral("Guide de l'utilisateur : docs/guide/index.md des sources.")
                       : QStringLiteral("Guide de l'utilisateur : <a href=\"%1\">%2</a>")
                             .arg(QUrl::fromLocalFile(guide).toString(), guide.toHtmlEscaped()),
                   this);
    web->setObjectName(QStringLiteral("webLabel"));
    // Without link interaction the label never emits linkActivated, and the link could not be
    // clicked.
    web->setTextInteractionFlags(Qt::TextBrowserInteraction);
    connect(web, &QLabel::linkActivated, this,
            [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("okPushButton"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* update = new QPushButton(QStringLiteral("Téléchargement de mise à jour"), this);
    update->setObjectName(QStringLiteral("miseAJourPushButton"));
    // The bool that the function returns is dropped; the dialog stays open unless that function
    // ends the program.
    connect(update, &QPushButton::clicked, this, [startUpdater] { startUpdater(); });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(update);
    buttons->addStretch();
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(version);
    layout->addWidget(web);
    layout->addSpacing(12);
    layout->addLayout(buttons);
}
