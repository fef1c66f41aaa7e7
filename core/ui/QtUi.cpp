#include "QtUi.h"

#include "core/db/DatabaseFiles.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QInputDialog>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSortFilterProxyModel>

namespace
{

// Icons and types from the name alone. Qt's own provider asks the MIME database, which
// opens any file whose name does not settle its type (a -shm, a -wal) to read its first
// bytes, and that close drops SQLite's locks on it.
class NameOnlyIcons : public QFileIconProvider
{
public:
    QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }
    QIcon icon(const QFileInfo& info) const override
    {
        return QFileIconProvider::icon(info.isDir() ? Folder : File);
    }
    QString type(const QFileInfo& info) const override
    {
        if (info.isDir())
            return QStringLiteral("Dossier");
        const QString suffix = info.suffix();
        return suffix.isEmpty() ? QStringLiteral("Fichier")
                                : QStringLiteral("Fichier %1").arg(suffix.toUpper());
    }
};

// The open database and its companions are neither shown nor offered.
class WithoutDatabaseFiles : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        return !files || !DatabaseFiles::isHeld(files->filePath(files->index(row, 0, parent)));
    }
};

// A run without blanks longer than any path shown (a number typed with a key held, a
// pasted text): its start only, so that the box stays within the screen.
QString shortRuns(const QString& text)
{
    static const QRegularExpression longRun(QStringLiteral("\\S{121,}"));
    QString out;
    qsizetype from = 0;
    for (const auto& m : longRun.globalMatch(text)) {
        out += text.mid(from, m.capturedStart() - from) + m.captured().left(60) + u'…';
        from = m.capturedEnd();
    }
    return from == 0 ? text : out + text.mid(from);
}

} // namespace

QString QtUi::chooseFile(const QString& title, const QString& folder, const QString& filter,
                         int mode)
{
    const auto fileMode = QFileDialog::FileMode(mode);
    for (;;) {
        // Qt's own dialog, never the desktop's: only here are the two guards above in force.
        QFileDialog dialog(parentWidget(), title, folder, filter);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        NameOnlyIcons icons;
        dialog.setIconProvider(&icons);
        dialog.setProxyModel(new WithoutDatabaseFiles(&dialog));
        dialog.setFileMode(fileMode);
        if (fileMode == QFileDialog::Directory)
            dialog.setOption(QFileDialog::ShowDirsOnly);
        if (mode == SaveMode) {
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
        }
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        const QString chosen = dialog.selectedFiles().constFirst();
        // Typed by name: reading or replacing it would take the base from under SQLite.
        if (!DatabaseFiles::isHeld(chosen))
            return chosen;
        message(QStringLiteral("« %1 » est la base de données du programme : choisissez un "
                               "autre fichier.")
                    .arg(QDir::toNativeSeparators(chosen)),
                QStringLiteral("Erreur"), Icon::Warning, Buttons::Ok);
    }
}

QWidget* QtUi::parentWidget() const
{
    if (m_parent)
        return m_parent;
    return QApplication::activeWindow();
}

Ui::Answer QtUi::message(const QString& text, const QString& title, Icon icon, Buttons buttons)
{
    QMessageBox box(parentWidget());
    box.setText(shortRuns(text));
    // An empty title shows the application name on some desktops: keep it truly empty.
    box.setWindowTitle(title.isEmpty() ? QStringLiteral(" ") : title);
    switch (icon) {
    case Icon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case Icon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case Icon::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case Icon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    }
    switch (buttons) {
    case Buttons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case Buttons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case Buttons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case Buttons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    case Buttons::RetryCancel:
        box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    case QMessageBox::Cancel:
        return Answer::Cancel;
    case QMessageBox::Retry:
        return Answer::Retry;
    default:
        return Answer::Ok;
    }
}

std::optional<QString> QtUi::prompt(const QString& text, const QString& title,
                                    const QString& defaultText)
{
    bool ok = false;
    const QString value =
        QInputDialog::getText(parentWidget(), title, text, QLineEdit::Normal, defaultText, &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

QString QtUi::openFileName(const QString& title, const QString& folder, const QString& filter)
{
    return chooseFile(title, folder, filter, QFileDialog::ExistingFile);
}

QString QtUi::saveFileName(const QString& title, const QString& folder, const QString& filter)
{
    return chooseFile(title, folder, filter, SaveMode);
}

QString QtUi::folderName(const QString& title, const QString& folder)
{
    return chooseFile(title, folder, QString(), QFileDialog::Directory);
}
