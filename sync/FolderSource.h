#pragma once

#include "SalesSource.h"

// A mounted share holding the sales files, read as a local folder.
class FolderSource : public SalesSource
{
public:
    explicit FolderSource(const QString& folder);

    QList<Entry> list() override;
    void download(const QString& name, QIODevice& out) override;
    void remove(const QString& name) override;

private:
    QString m_folder;
};
