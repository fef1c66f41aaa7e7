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
    // parse(), then between minArguments and maxArguments (-1: any) arguments beside the
    // options.
    bool parse(const QStringList& args, qsizetype minArguments, qsizetype maxArguments);
    // False after printing that the option, which this run needs, is missing or empty.
    bool required(const QString& name) const;
    // Always false, after printing the reason: a check of the caller's own that joins
    // those of parse() before usageError().
    bool refuse(const QString& reason) const;

    bool isSet(const QString& name) const { return m_parser.isSet(name); }
    QString value(const QString& name) const { return m_parser.value(name); }
    QStringList values(const QString& name) const { return m_parser.values(name); }
    QStringList positional() const { return m_parser.positionalArguments(); }

    // The folder of --dossier, otherwise the usual rule (AUTOMAT_HOME, ...). The error
    // log of the run goes into it as well.
    QString applicationFolder() const;

    // After parse() failed: its reason is printed; prints the usage on standard error and
    // answers the usage status 64.
    int usageError() const;
    // The reason in French ("il manque --au"), then the usage; answers 64.
    int usageError(const QString& reason) const;

private:
    QString parseFailure(const QStringList& args) const;

    QString undocumentedOption() const;

    QCommandLineParser m_parser;
    const CommandPages::Page* m_page = nullptr;
    QString m_usage;
    QStringList m_valueOptions;
    QStringList m_flags;
    // Whether parse() has printed why it failed.
    mutable bool m_reasonPrinted = false;
};
