#pragma once

#include "CommandPages.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

// The arguments of one command, read by QCommandLineParser. A usage error prints its
// reason in French, then the command's usage line; the command returns 64.
class CommandLine
{
public:
    explicit CommandLine(QString usage);
    // The usage of the command's page; parse() refuses options that the page does not
    // describe, and a page that describes options the command does not take.
    explicit CommandLine(const CommandPages::Page& page);

    // An option followed by its value ("--du JJ/MM/AAAA").
    CommandLine& option(const QString& name, const QString& valueName);
    // An option without a value ("--force").
    CommandLine& flag(const QString& name);
    // --dossier DOSSIER: the application folder.
    CommandLine& folderOption();

    // False after printing why on standard error: the caller returns usageError().
    bool parse(const QStringList& args);

    bool isSet(const QString& name) const { return m_parser.isSet(name); }
    QString value(const QString& name) const { return m_parser.value(name); }
    QStringList values(const QString& name) const { return m_parser.values(name); }
    QStringList positional() const { return m_parser.positionalArguments(); }

    // The folder of --dossier, otherwise the usual rule (AUTOMAT_HOME, ...). The error
    // log of the run goes into it as well.
    QString applicationFolder() const;

    // Prints the usage on standard error; answers the usage status 64.
    int usageError() const;

private:
    QString parseFailure(const QStringList& args) const;

    QString undocumentedOption() const;

    QCommandLineParser m_parser;
    const CommandPages::Page* m_page = nullptr;
    QString m_usage;
    QStringList m_valueOptions;
    QStringList m_flags;
};
