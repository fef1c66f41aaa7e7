#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// The warnings Qt gives when a view loses track of its editors ("closeEditor called with
// an editor that does not belong to this view", "edit: editing failed"): the crash is
// often only one turn of the event loop away, so a test fails on the warning itself.
// One at a time; the previous handler is put back when it goes.
class EditorWarnings
{
public:
    EditorWarnings() { s_previous = qInstallMessageHandler(&EditorWarnings::handle); }
    ~EditorWarnings() { qInstallMessageHandler(s_previous); }
    EditorWarnings(const EditorWarnings&) = delete;
    EditorWarnings& operator=(const EditorWarnings&) = delete;

    static bool isEditorWarning(const QString& text)
    {
        for (const char* w :
             {"closeEditor", "editor that does not belong", "QAbstractItemView", "commitData",
              "editing failed", "QItemDelegate", "QTableWidget", "QTreeWidget", "QListWidget"})
            if (text.contains(QLatin1String(w)))
                return true;
        return false;
    }
    QStringList seen() const
    {
        QMutexLocker lock(&s_mutex);
        return s_seen;
    }
    void clear()
    {
        QMutexLocker lock(&s_mutex);
        s_seen.clear();
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (type != QtDebugMsg && type != QtInfoMsg && isEditorWarning(text)) {
            QMutexLocker lock(&s_mutex);
            s_seen << text;
        }
        if (s_previous)
            s_previous(type, context, text);
    }

    static inline QtMessageHandler s_previous = nullptr;
    static inline QMutex s_mutex;
    static inline QStringList s_seen;
};
